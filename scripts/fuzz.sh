#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs them side
# by side for SECONDS (default 60), the cores shared between them. Each
# target starts from its seeds (tests/fuzz/seeds/<target>) with its
# dictionary (tests/fuzz/<target>.dict). Findings (crash-*, leak-*,
# timeout-*, oom-*) land in build-fuzz/findings/<target>/. Naming targets
# after SECONDS builds and runs those alone (image_png_fuzz image_gif_fuzz, say).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
TARGETS=(text_fuzz json_fuzz router_fuzz regex_fuzz archive_fuzz settings_fuzz calls_fuzz catalogue_fuzz translation_fuzz
  window_fuzz image_bmp_fuzz image_dds_fuzz image_gif_fuzz image_hdr_fuzz image_ico_fuzz image_exr_fuzz image_png_fuzz
  image_pnm_fuzz image_qoi_fuzz image_tga_fuzz image_jpeg_fuzz image_tiff_fuzz image_webp_fuzz image_farbfeld_fuzz
  deflate64_fuzz png_optimize_fuzz bzip2_fuzz exif_fuzz font_fuzz)
(( $# > 1 )) && TARGETS=("${@:2}")
ORT_DIR=$(scripts/setup.sh)
if ! command -v clang++ >/dev/null || ! dpkg -s libclang-rt-14-dev >/dev/null 2>&1; then
  apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
if [[ ! -f build-fuzz/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_BUILD_TESTS=OFF \
    -DQM_FUZZ=ON -DQM_ORT_DIR="$ORT_DIR" >/dev/null
fi
cmake --build build-fuzz -j"$(nproc)" --target "${TARGETS[@]}"
# The targets reach the data folders: give them a home of their own.
export HOME="$PWD/build-fuzz/home" XDG_DATA_HOME="$PWD/build-fuzz/home/data"
mkdir -p "$HOME"
workers=$(( $(nproc) / ${#TARGETS[@]} ))
(( workers >= 1 )) || workers=1
pids=()
for target in "${TARGETS[@]}"; do
  dir="build-fuzz/findings/$target"
  mkdir -p "$dir/corpus"
  args=(-max_total_time="$SECONDS_EACH" -jobs="$workers" -workers="$workers" -timeout=10 -print_final_stats=1)
  # Long enough for texts nested past the JSON limit, for whole catalogue entries
  # and for small pictures and fonts.
  case $target in
    catalogue_fuzz|translation_fuzz|image_*|exif_fuzz|font_fuzz) args+=(-max_len=16384) ;;
    *) args+=(-max_len=4096) ;;
  esac
  [[ -f tests/fuzz/$target.dict ]] && args+=(-dict="$PWD/tests/fuzz/$target.dict")
  seeds=()
  [[ -d tests/fuzz/seeds/$target ]] && seeds=("$PWD/tests/fuzz/seeds/$target")
  (cd "$dir" && "../../tests/fuzz/$target" "${args[@]}" corpus "${seeds[@]}" >/dev/null 2>&1) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
for target in "${TARGETS[@]}"; do
  dir="build-fuzz/findings/$target"
  found=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  runs=$( (grep -ho 'stat::number_of_executed_units: *[0-9]*' "$dir"/fuzz-*.log 2>/dev/null || true) | awk '{s += $2} END {print s + 0}')
  echo "$target: $runs runs, $found findings in $dir"
done
