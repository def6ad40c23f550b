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
# The sanitized tree is built with clang, which builds the fuzz targets on
# the same layers: a third build of them took a fifth of a run on a busy
# machine, and clang compiles them a third faster. g++ builds the optimised
# tree, the one players run.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_SANITIZE=ON -DZELKOR_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZELKOR_TEST_PROGRAMS=ON \
      -DZELKOR_SHARED_LAYERS=ON

# The optimised build players run and the benchmarks measure, every test and
# corpus replay again: without the sanitizers the allocator places and fills
# memory as a player's does, and timing faults show that the slower
# sanitized programs hide. The logic's pinned replay digest is checked here too.
cmake -S . -B build/release-tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELKOR_TEST_PROGRAMS=ON -DZELKOR_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
rm -f build/release-built build/stop build/window-tests.log

# The real-window tests run one at a time (label window), and their chain,
# both trees' in turn, is the longest stretch of the run while they leave a
# processor idle for much of it: their programs are built first and the
# chain starts at once. It goes before the builds beside it where a priority
# may be raised (as root): each of its programs has one budget of time, and
# beside two compilers a game under the sanitizers ran out of it. After a
# failure build/stop ends the chain at its next stage.
cmake --build build/asan -j "$JOBS" --target window_tests
first=()
if [ "$(nice -n -5 nice 2>/dev/null)" -lt "$(nice)" ]; then first=(nice -n -5); fi
(status=0
 "${first[@]}" ctest --test-dir build/asan -L window --output-on-failure --timeout 600 || status=1
 while [ ! -s build/release-built ] && [ ! -e build/stop ]; do sleep 2; done
 if [ "$status" -eq 0 ] && [ ! -e build/stop ] && [ "$(cat build/release-built)" = 0 ]; then
   "${first[@]}" ctest --test-dir build/release-tests -L window --output-on-failure --timeout 600 || status=1
 fi
 exit "$status") >build/window-tests.log 2>&1 &
windows=$!
fuzzing=
stop() {
  touch build/stop
  wait "$windows" || true
  cat build/window-tests.log
  [ -z "$fuzzing" ] || wait "$fuzzing" || true
  exit 1
}

# Beside the chain, one build at a time, then the other tests, all at the
# chain's own priority: at a lower one a busy machine's other work left them
# almost no processor. The optimised build comes before the tests, for the
# chain to find it ready; the fuzz targets then run beside the tests at the
# lowest priority, each for its fixed wall-clock time (an input's limit is
# processor time, which a busy machine does not stretch).
cmake --build build/asan -j "$JOBS" || stop
cmake --build build/release-tests -j "$JOBS" || { echo 1 >build/release-built; stop; }
echo 0 >build/release-built
FUZZ_TREE=build/asan nice -n 19 scripts/fuzz.sh run >build/fuzz-run.log 2>&1 &
fuzzing=$!

ctest --test-dir build/asan -LE window --output-on-failure -j "$JOBS" --timeout 600 || stop
ctest --test-dir build/release-tests -LE window --output-on-failure -j "$JOBS" --timeout 600 || stop

windowed=0
wait "$windows" || windowed=$?
echo "the real-window tests, in the sanitized then the optimised tree:"
cat build/window-tests.log
[ "$windowed" -eq 0 ] || stop

fuzzed=0
wait "$fuzzing" || fuzzed=$?
cat build/fuzz-run.log
[ "$fuzzed" -eq 0 ]
