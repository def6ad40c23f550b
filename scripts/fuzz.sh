#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a short while
# on a scratch copy of its kept corpus. The whole run shares one time budget
# (FUZZ_TOTAL_SECONDS, default 210), so adding a target never lengthens CI:
# every target gets a floor of a few seconds and the rest is split by shares,
# the larger ones going to the targets that still run tens of inputs a second
# (the menus walk, the saved-game restore, the saves, skin, screens and
# configuration readers) and to the readers whose inputs have the most
# structure (those still found new paths at the end of long runs); the demo
# target runs thousands a second now and needs no more. FUZZ_SECONDS fixes
# the time of each target instead.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=$(nproc)
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
cmake --build build/fuzz -j "$JOBS"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
shopt -s nullglob
targets=(fuzz/*_fuzz.cpp)
declare -A SHARES=(
  [gui_menus_fuzz]=10 [logic_savedgame_fuzz]=5 [app_demo_fuzz]=2
  [core_saves_fuzz]=3 [gui_autosave_fuzz]=3 [base_objstream_fuzz]=3 [base_xml_fuzz]=3
  [graphics_images_fuzz]=3 [adapter_skin_fuzz]=2 [adapter_screens_fuzz]=2 [core_levelfiles_fuzz]=2
  [base_config_fuzz]=2
)
FLOOR=3
TOTAL=${FUZZ_TOTAL_SECONDS:-210}
share_sum=0
for src in "${targets[@]}"; do
  share_sum=$(( share_sum + ${SHARES[$(basename "$src" .cpp)]:-1} ))
done
spare=$(( TOTAL - FLOOR * ${#targets[@]} ))
[ "$spare" -ge 0 ] || spare=0
status=0
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  if [ -n "${FUZZ_SECONDS:-}" ]; then
    SECONDS_EACH=$FUZZ_SECONDS
  else
    SECONDS_EACH=$(( FLOOR + spare * ${SHARES[$name]:-1} / share_sum ))
  fi
  bin=build/fuzz/fuzz/$name
  scratch=build/fuzz/scratch/$name
  rm -rf "$scratch"; mkdir -p "$scratch" "fuzz/corpus/$name"
  echo "fuzz: $name for ${SECONDS_EACH}s"
  if ! (cd build/fuzz && "../../$bin" -max_total_time="$SECONDS_EACH" -timeout=10 \
          -rss_limit_mb=2048 "../../$scratch" "../../fuzz/corpus/$name" >"scratch/$name.log" 2>&1); then
    echo "fuzz: $name FAILED"; tail -n 60 "build/fuzz/scratch/$name.log"; status=1
  else
    grep -E "^Done|#[0-9]+.*DONE" "build/fuzz/scratch/$name.log" | tail -n 1 || true
  fi
done
exit $status
