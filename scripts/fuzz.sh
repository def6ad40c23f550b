#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a short while
# on a scratch copy of its kept corpus. The whole run shares one time budget
# (FUZZ_TOTAL_SECONDS, default 210), so adding a target never lengthens CI:
# every target gets a floor of a few seconds and the rest is split by shares,
# measured side by side: the largest go to the targets that run a few hundred
# inputs a second and still found new edges late in a 25 s run (the saved-game
# restore, the menus walk, the autosave reader, the skin reader), then to the
# fast ones still growing (the rasteriser strips, the draw calls); the readers
# that found nothing new in the last 40% of such a run keep only the floor.
# FUZZ_SECONDS fixes the time of each target instead. Targets run side by
# side, one a processor, each for its own seconds. "fuzz.sh build" only
# builds, "fuzz.sh run" only runs; with neither it does both. FUZZ_TREE
# names a tree whose targets the run takes instead (scripts/test.sh's
# sanitized tree builds them too). JOBS sets the parallel jobs of the build
# and the run (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."

PHASE=${1:-all}
JOBS=${JOBS:-$(nproc)}
TREE=${FUZZ_TREE:-build/fuzz}
ROOT=$PWD
if [ "$PHASE" != run ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
  cmake --build build/fuzz -j "$JOBS"
fi
[ "$PHASE" != build ] || exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
shopt -s nullglob
targets=(fuzz/*_fuzz.cpp)
declare -A SHARES=(
  [gui_menus_fuzz]=8 [logic_savedgame_fuzz]=7 [gui_autosave_fuzz]=6 [raster_strip_fuzz]=5
  [adapter_skin_fuzz]=4 [graphics_draw_fuzz]=4 [logic_bonuses_fuzz]=3 [app_sound_fuzz]=3 [core_saves_fuzz]=3
  [adapter_screens_fuzz]=2 [graphics_descriptor_fuzz]=2 [core_levelfiles_fuzz]=2 [base_config_fuzz]=2
  [base_xml_fuzz]=2 [base_objstream_fuzz]=2 [logic_shot_fuzz]=2 [app_crash_fuzz]=2
  [adapter_playlist_fuzz]=0 [app_commandline_fuzz]=0 [app_http_fuzz]=0 [base_logini_fuzz]=0
  [base_textfile_fuzz]=0 [gui_datapath_fuzz]=0 [gui_statistics_fuzz]=0 [gui_wayfile_fuzz]=0
  [logic_lift_fuzz]=0 [logic_way_fuzz]=0 [platform_mp3_fuzz]=0 [platform_settings_fuzz]=0
)
FLOOR=3
TOTAL=${FUZZ_TOTAL_SECONDS:-210}
share_sum=0
for src in "${targets[@]}"; do
  share_sum=$(( share_sum + ${SHARES[$(basename "$src" .cpp)]:-1} ))
done
spare=$(( TOTAL - FLOOR * ${#targets[@]} ))
[ "$spare" -ge 0 ] || spare=0
# One target's run; its log and, when it fails, a mark stay in its scratch.
run_one() {
  local name=$1 seconds=$2
  local bin=$TREE/fuzz/$name scratch=$TREE/fuzz-scratch/$name
  # libFuzzer's schedule keeps every feature on its list of rare ones until
  # the most frequent of them has been seen 255 times; until then each input
  # searches that list for every feature it touches, tens of milliseconds an
  # input for the targets with tens of thousands of features, which was most
  # of their seconds here. At 32 the list is trimmed after a few dozen inputs.
  # An input's budget is 10 s of processor time (fuzz/support/cpu_budget.cpp);
  # libFuzzer's own timeout counts the wall clock, which a busy machine
  # stretches many times over, and here catches only an input that waits.
  if ! (cd "$TREE" && "$ROOT/$bin" -max_total_time="$seconds" -timeout=300 \
          -rss_limit_mb=2048 -entropic_feature_frequency_threshold=32 \
          "$ROOT/$scratch/corpus" "$ROOT/fuzz/corpus/$name" >"$ROOT/$scratch/log" 2>&1); then
    touch "$scratch/failed"
  fi
}
running=0
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  if [ -n "${FUZZ_SECONDS:-}" ]; then
    SECONDS_EACH=$FUZZ_SECONDS
  else
    SECONDS_EACH=$(( FLOOR + spare * ${SHARES[$name]:-1} / share_sum ))
  fi
  scratch=$TREE/fuzz-scratch/$name
  rm -rf "$scratch"; mkdir -p "$scratch/corpus" "fuzz/corpus/$name"
  echo "$SECONDS_EACH" >"$scratch/seconds"
  run_one "$name" "$SECONDS_EACH" &
  running=$(( running + 1 ))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$(( running - 1 ))
  fi
done
wait
status=0
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  scratch=$TREE/fuzz-scratch/$name
  echo "fuzz: $name for $(cat "$scratch/seconds")s"
  if [ -e "$scratch/failed" ]; then
    echo "fuzz: $name FAILED"; tail -n 60 "$scratch/log"; status=1
  else
    grep -E "^Done|#[0-9]+.*DONE" "$scratch/log" | tail -n 1 || true
  fi
done
exit $status
