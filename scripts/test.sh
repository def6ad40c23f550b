#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, runs the lower layers' tests
# again in the optimised build, then runs each fuzz target briefly on its kept
# corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

JOBS=${JOBS:-$(nproc)}
# Line tables are all a sanitizer report needs, and they take minutes off a
# CI run.
# Each test program runs whole, once; a failure's output names its cases.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_SANITIZE=ON \
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZELKOR_TEST_PROGRAMS=ON
cmake --build build/asan -j "$JOBS"

# The optimised build players run and the benchmarks measure: the layers whose
# tests check numbers and pixels, built and run without the sanitizers, whose
# allocator places and fills memory as no player's does. The logic's pinned
# replay digest is checked here too.
OPT_LABELS='^(base|raster|platform|graphics|logic|core)$'
cmake -S . -B build/release-tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELKOR_TEST_PROGRAMS=ON -DZELKOR_BENCH=OFF
targets=$(ninja -C build/release-tests -t targets all \
          | grep -oE '^tests/(base|raster|platform|graphics|logic|core)_[a-z0-9_]+' | sort -u)

# The optimised and the fuzz builds go on at the lowest priority while the
# sanitized tests run, which wait on their processes and the X server for
# part of the time.
mkdir -p build
# shellcheck disable=SC2086
(nice -n 19 cmake --build build/release-tests -j "$JOBS" --target $targets &&
 nice -n 19 scripts/fuzz.sh build) >build/background.log 2>&1 &
background=$!

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tested=0
ctest --test-dir build/asan --output-on-failure -j "$JOBS" --timeout 600 || tested=$?
built=0
wait "$background" || built=$?
if [ "$built" -ne 0 ]; then
  echo "the optimised or the fuzz build failed:"; tail -n 80 build/background.log
fi
[ "$tested" -eq 0 ] && [ "$built" -eq 0 ] || exit 1

ctest --test-dir build/release-tests --output-on-failure -j "$JOBS" --timeout 600 -L "$OPT_LABELS" -E '^replay_'

scripts/fuzz.sh run
