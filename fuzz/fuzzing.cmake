# QVN_FUZZ: the parsers' libFuzzer targets (fuzz/). Only clang brings
# libFuzzer; there every target is built with the fuzzer's coverage
# instrumentation, so the parsers' libraries feed the fuzzer. Other compilers
# leave the build as it is (the option stays off).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles([=[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
  ]=] QVN_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
endif()
option(QVN_FUZZ "Build the parsers' fuzz targets (clang with libFuzzer)" ${QVN_HAVE_LIBFUZZER})
if(QVN_FUZZ AND NOT QVN_HAVE_LIBFUZZER)
  message(WARNING "QVN_FUZZ needs clang with libFuzzer: the fuzz targets are not built")
  set(QVN_FUZZ OFF CACHE BOOL "Build the parsers' fuzz targets (clang with libFuzzer)" FORCE)
endif()
if(QVN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
