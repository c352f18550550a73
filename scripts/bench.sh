#!/usr/bin/env bash
# Builds the benchmark in Release, natively and for 64-bit Windows, and runs
# both: the native one directly, the Windows one under Wine in its own prefix.
# Each prints the speed and memory figures with their targets ("ok" or
# "OVER"). Work files go to a tmpfs (/dev/shm), which leaves out the disk's
# flush time.
#
#   scripts/bench.sh [native|windows-x64]...   (both by default)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
samples=$(realpath -m "${root}/../shared/samples")
builds=("$@")
if [[ $# -eq 0 ]]; then builds=(native windows-x64); fi

for build in "${builds[@]}"; do
  case ${build} in
    native)
      dir=${root}/build/bench-native
      cmake -S "${root}" -B "${dir}" -DCMAKE_BUILD_TYPE=Release -DTALLOWEN_TESTS=OFF >/dev/null
      cmake --build "${dir}" -j2 --target tallowen_bench >/dev/null
      echo "== native (${dir})"
      "${dir}/bench/tallowen_bench" /dev/shm/tallowen-bench-native "${samples}"
      ;;
    windows-x64)
      dir=${root}/build/bench-windows-x64
      cmake -S "${root}" -B "${dir}" -DCMAKE_BUILD_TYPE=Release -DTALLOWEN_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE="${root}/cmake/mingw-w64-x86_64.cmake" >/dev/null
      cmake --build "${dir}" -j2 --target tallowen_bench >/dev/null
      echo "== windows-x64 under Wine (${dir})"
      "${root}/scripts/wine-run.sh" --prefix "${dir}/wineprefix" \
        "${dir}/bench/tallowen_bench.exe" 'Z:\dev\shm\tallowen-bench-wine' \
        "Z:$(tr / '\\' <<<"${samples}")"
      "${root}/scripts/wine-run.sh" --prefix "${dir}/wineprefix" --stop
      ;;
    *)
      echo "usage: scripts/bench.sh [native|windows-x64]..." >&2
      exit 2
      ;;
  esac
done
