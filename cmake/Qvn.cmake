# Shared build settings for the suite's libraries, programs and tests.

# Warnings for our own targets.
function(qvn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
endfunction()

# No precompiled headers: measured on this code base, a GCC precompiled Qt
# header (over 100 MB) costs more to load in every translation unit than it
# saves, and a per-target copy fills the disk. ccache keeps rebuilds quick.

# qvn_library(name SOURCES ... LIBS ...): a static library of the suite.
function(qvn_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_INCLUDE" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  qvn_warnings(${name})
endfunction()

# qvn_program(name SOURCES ... LIBS ...): one of the six programs.
function(qvn_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  # A shared library the program calls nothing of is not loaded at its start
  # (the static libraries it links name the libraries of all their parts).
  target_link_options(${name} PRIVATE -Wl,--as-needed)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  qvn_warnings(${name})
endfunction()

# qvn_gtest(name SOURCES ... LIBS ... [RESOURCE_LOCK lock] [PROPERTIES ...]):
# a GoogleTest executable whose cases ctest lists one by one.
function(qvn_gtest name)
  cmake_parse_arguments(A "" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} qvn_testsupport GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QVN_TEST_OUTPUT_DIRECTORY})
  qvn_warnings(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QVN_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QVN_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT ${A_TIMEOUT})
  if(A_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# qvn_umockdev_gtest(name SOURCES ... LIBS ... [TEST test]): a GoogleTest
# executable whose tests run under umockdev-run (${UMOCKDEV_RUN}), which
# hands them a sysfs and device nodes of their own: with TEST, one ctest of
# that name runs them all (within 100 s); without it the caller adds its own.
# Without umockdev it is not built and QVN_UMOCKDEV is false in the caller.
function(qvn_umockdev_gtest name)
  cmake_parse_arguments(A "" "TEST" "SOURCES;LIBS" ${ARGN})
  pkg_check_modules(UMOCKDEV IMPORTED_TARGET umockdev-1.0)
  find_program(UMOCKDEV_RUN umockdev-run)
  if(NOT UMOCKDEV_FOUND OR NOT UMOCKDEV_RUN)
    message(WARNING "umockdev not found: ${name} is not built")
    set(QVN_UMOCKDEV FALSE PARENT_SCOPE)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} PkgConfig::UMOCKDEV qvn_testsupport GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QVN_TEST_OUTPUT_DIRECTORY})
  qvn_warnings(${name})
  set(QVN_UMOCKDEV TRUE PARENT_SCOPE)
  if(A_TEST)
    add_test(NAME ${A_TEST} COMMAND timeout 100 ${UMOCKDEV_RUN} -- $<TARGET_FILE:${name}>)
    set_tests_properties(${A_TEST} PROPERTIES
      TIMEOUT 120
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QVN_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QVN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

# qvn_benchmark(name SOURCES ... LIBS ...): a benchmark program in
# build/benchmarks/, not a test. Its name must differ from its folder's.
function(qvn_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
  qvn_warnings(${name})
endfunction()
