#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, runs every test again in the
# optimised build players run, then runs each fuzz target briefly on its kept
# corpus. JOBS sets the parallel jobs (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

JOBS=${JOBS:-$(nproc)}
# A full disk shows up later as a linker's bus error: say it first.
mkdir -p build
free_kb=$(df -Pk build | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt $((6 * 1024 * 1024)) ]; then
  echo "warning: $(df -Ph build | awk 'NR == 2 { print $4 }') free under $(pwd)/build;" \
       "a first build of the test trees takes about 6 GB" >&2
fi
# Line tables are all a sanitizer report needs, and they take minutes off a
# CI run.
# Each test program runs whole, once; a failure's output names its cases.
# The layers are shared libraries here: the tree takes about 2.5 GB rather
# than 14, and its links are quick (the optimised tree links as players'
# programs do).
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_SANITIZE=ON \
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZELKOR_TEST_PROGRAMS=ON \
      -DZELKOR_SHARED_LAYERS=ON
cmake --build build/asan -j "$JOBS"

# The optimised build players run and the benchmarks measure, every test and
# corpus replay again: without the sanitizers the allocator places and fills
# memory as a player's does, and timing faults show that the slower
# sanitized programs hide. The logic's pinned replay digest is checked here too.
cmake -S . -B build/release-tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELKOR_TEST_PROGRAMS=ON -DZELKOR_BENCH=OFF

# The optimised and the fuzz builds go on at the lowest priority while the
# sanitized tests run, which wait on their processes and the X server for
# part of the time. The optimised tests start as soon as their tree is
# built, with the fuzz build going on beside them, and the fuzz targets run
# as soon as they are built, still at the lowest priority: the optimised
# real-window tests leave the processors idle for most of their time.
# After a failure build/stop ends it at the next stage.
rm -f build/release-built build/fuzz-built build/stop
(if nice -n 19 cmake --build build/release-tests -j "$JOBS" >build/release-build.log 2>&1; then
   echo 0 >build/release-built
 else
   echo 1 >build/release-built; exit 1
 fi
 [ ! -e build/stop ] || exit 1
 if nice -n 19 scripts/fuzz.sh build >build/fuzz-build.log 2>&1; then
   echo 0 >build/fuzz-built
 else
   echo 1 >build/fuzz-built; exit 1
 fi
 [ ! -e build/stop ] || exit 1
 nice -n 19 scripts/fuzz.sh run >build/fuzz-run.log 2>&1) &
background=$!
stop() { touch build/stop; wait "$background" || true; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tested=0
ctest --test-dir build/asan --output-on-failure -j "$JOBS" --timeout 600 || tested=$?
while [ ! -s build/release-built ] && kill -0 "$background" 2>/dev/null; do sleep 2; done
if [ "$(cat build/release-built 2>/dev/null)" != 0 ]; then
  echo "the optimised build failed:"; tail -n 80 build/release-build.log
  tested=1
fi
# No build is left running behind a failure.
[ "$tested" -eq 0 ] || stop

ctest --test-dir build/release-tests --output-on-failure -j "$JOBS" --timeout 600 || stop

fuzzed=0
wait "$background" || fuzzed=$?
if [ "$(cat build/fuzz-built 2>/dev/null)" != 0 ]; then
  echo "the fuzz build failed:"; tail -n 80 build/fuzz-build.log
  exit 1
fi
cat build/fuzz-run.log
[ "$fuzzed" -eq 0 ]
