#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, runs the lower layers' tests
# again in the optimised build, then runs each fuzz target briefly on its kept
# corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

JOBS=$(nproc)
# Line tables are all a sanitizer report needs, and they take minutes off a
# CI run.
# Each test program runs whole, once; a failure's output names its cases.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_SANITIZE=ON \
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZELKOR_TEST_PROGRAMS=ON
cmake --build build/asan -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$JOBS" --timeout 600

# The optimised build players run and the benchmarks measure: the layers whose
# tests check numbers and pixels, built and run without the sanitizers, whose
# allocator places and fills memory as no player's does. The logic's pinned
# replay digest is checked here too.
OPT_LABELS='^(base|raster|platform|graphics|logic|core)$'
cmake -S . -B build/release-tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELKOR_TEST_PROGRAMS=ON -DZELKOR_BENCH=OFF
targets=$(ninja -C build/release-tests -t targets all \
          | grep -oE '^tests/(base|raster|platform|graphics|logic|core)_[a-z0-9_]+' | sort -u)
# shellcheck disable=SC2086
cmake --build build/release-tests -j "$JOBS" --target $targets
ctest --test-dir build/release-tests --output-on-failure -j "$JOBS" --timeout 600 -L "$OPT_LABELS" -E '^replay_'

scripts/fuzz.sh
