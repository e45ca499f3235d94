#!/usr/bin/env bash
# Builds the parsers' fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, then runs each target for
# SECONDS (default 60) over a corpus seeded from testing/regressions/<parser>/.
# Inputs that crash or trip a sanitizer land in build-fuzz/crashes/.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]    e.g. bash scripts/fuzz.sh 120 nmea ini
#
# QVN_JOBS sets the build's parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
BUILD_DIR=build-fuzz
TARGETS=("$@")

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  GENERATOR=()
  if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" "${GENERATOR[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVN_FUZZ=ON -DQVN_SANITIZE=ON
fi
if ! grep -q '^QVN_FUZZ:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
  echo "fuzz.sh: clang with libFuzzer is needed (QVN_FUZZ is off in $BUILD_DIR)" >&2
  exit 1
fi
# Without names: every target fuzz/CMakeLists.txt makes, then all of them run.
if [ ${#TARGETS[@]} -eq 0 ]; then
  cmake --build "$BUILD_DIR" --parallel "${QVN_JOBS:-$(nproc)}" --target qvn_fuzz_targets
  for f in "$BUILD_DIR"/fuzz/*_fuzz; do
    t=${f##*/}
    TARGETS+=("${t%_fuzz}")
  done
else
  cmake --build "$BUILD_DIR" --parallel "${QVN_JOBS:-$(nproc)}" \
    --target "${TARGETS[@]/%/_fuzz}"
fi

# Leaks are not looked for: Qt keeps objects for the life of the process.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# The entries that read files write each input to a temporary folder; on a
# memory file system the saves' fsync costs nothing.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=$(mktemp -d /dev/shm/qvnfuzz.XXXXXX)
  trap 'rm -rf "$TMPDIR"' EXIT
fi
mkdir -p "$BUILD_DIR/crashes"
status=0
for t in "${TARGETS[@]}"; do
  corpus="$BUILD_DIR/corpus/$t"
  mkdir -p "$corpus"
  cp -n testing/regressions/"$t"/* "$corpus"/ 2>/dev/null || true
  echo "== $t: ${SECONDS_EACH}s"
  if ! "$BUILD_DIR/fuzz/${t}_fuzz" "$corpus" -max_total_time="$SECONDS_EACH" \
      -max_len=8192 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$BUILD_DIR/crashes/$t-" 2>"$BUILD_DIR/$t.log"; then
    status=1
    echo "   found a failure: see $BUILD_DIR/$t.log and $BUILD_DIR/crashes/$t-*"
  fi
  grep -E '^#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|stat::average_exec_per_sec|cov:' \
    "$BUILD_DIR/$t.log" | tail -3 | sed 's/^/   /'
done
exit $status
