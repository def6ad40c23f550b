#!/usr/bin/env bash
# Builds the tests under ThreadSanitizer (build/tsan) and runs those of the
# layers that start threads (the application's loading and cursor threads,
# the audio and display services, the adapter's screens) and the game's own
# programs, which run its cursor and audio threads: whole games played
# in-process and in child processes, and in a real window under Xvfb with
# custom cursors, 3D switched and a demo played back. Run it after touching anything a second thread reads; it
# should report nothing. Not part of scripts/test.sh. Builds only what it
# runs; JOBS sets the parallel jobs of the build and the run (all cores by
# default). Arguments go to ctest (e.g. -R app_display).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

JOBS=${JOBS:-$(nproc)}
# Every budget is three times the sanitized tree's: a real-window case's, a
# program's, and the many a whole-game program gets (tests/CMakeLists.txt);
# the threads' checks slow the whole games most. The waits end just before.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_TSAN=ON \
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZELKOR_TEST_PROGRAMS=ON -DZELKOR_BENCH=OFF \
      -DZELKOR_WINDOW_TEST_TIMEOUT=1800

# Every test of those layers (and the replays of their fuzz corpora); of
# the game's, the programs that start its threads.
layers='base|platform|graphics|app|adapter'
games='scripted_game|zelkor_(play|cursors|replay|starved_replay)_window|zelkor_(first_player_|error_box_)?window|medals_window|run_game|startup'
selection="^(replay_)?($layers)_|^gui_($games)_test\$"

# Each test program is a target of the same name; a test that runs another
# program depends on it.
tests=$(ctest --test-dir build/tsan -N -R "$selection" | sed -n 's/^ *Test *#[0-9]*: //p')
targets=()
for t in $tests; do
  if ninja -C build/tsan -t query "$t" >/dev/null 2>&1; then targets+=("$t"); fi
done
cmake --build build/tsan -j "$JOBS" --target "${targets[@]}"

# Only the system's software GL driver is let off (SDL's renderer under Xvfb).
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
# The twenty games killed at random moments take most of the time and can
# report nothing (a killed process says nothing); the played, won, saved and
# restored games of the same program stay.
export GTEST_FILTER='-ScriptedGame.AKilledGameAlwaysLeavesItsLastSafePoint'
ctest --test-dir build/tsan --output-on-failure -j "$JOBS" --timeout 1800 -R "$selection" "$@"
