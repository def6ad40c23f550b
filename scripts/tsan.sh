#!/usr/bin/env bash
# Builds the tests under ThreadSanitizer (build/tsan) and runs those of the
# layers that start threads: the loading and cursor threads of the
# application, the audio and display services, the adapter's screens. Run it
# after touching anything a second thread reads; it should report nothing.
# Not part of scripts/test.sh. Arguments go to ctest (e.g. -R app_display).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

JOBS=${JOBS:-$(nproc)}
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_TSAN=ON \
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZELKOR_TEST_PROGRAMS=ON -DZELKOR_BENCH=OFF
cmake --build build/tsan -j "$JOBS"
# Only the system's software GL driver is let off (SDL's renderer under Xvfb).
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
ctest --test-dir build/tsan --output-on-failure -j "$JOBS" --timeout 1200 \
      -L '^(base|platform|graphics|app|adapter)$' "$@"
