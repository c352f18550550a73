#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build/fuzz and runs each for a given number of seconds. Exits non-zero
# when a target finds anything; the input that did it is kept in
# build/fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS is per target (default 60: all seven targets within 10 minutes on
# two cores). JOBS (default 2) targets run side by side. The corpus grows in
# build/fuzz/corpus/<target>/, seeded from fuzz/corpus/<target>/ and, for the
# three converters, from long pages of the board's shapes that make_seeds
# generates into build/fuzz/seeds/<target>/ (inputs up to 128 KiB for them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
jobs=${JOBS:-2}
all_targets=(board_url dat_to_html thread_page thread_list title_lookup profile_file cp932)
targets=("$@")
if [[ $# -eq 0 ]]; then targets=("${all_targets[@]}"); fi
build=$root/build/fuzz

if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends clang libclang-rt-14-dev
fi

cmake -S "$root/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j2 --target make_seeds $(printf 'fuzz_%s ' "${targets[@]}")
rm -rf "$build/seeds"
"$build/make_seeds" "$build/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local name=$1
  local corpus=$build/corpus/$name findings=$build/findings/$name
  mkdir -p "$corpus" "$findings"
  local dict=() seeds=() max_len=16384
  [[ $name != cp932 ]] && dict=(-dict="$root/fuzz/markup.dict")
  if [[ -d $build/seeds/$name ]]; then
    seeds=("$build/seeds/$name")
    max_len=131072
  fi
  "$build/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
    "$corpus" "$root/fuzz/corpus/$name" "${seeds[@]}" >"$build/$name.log" 2>&1
}

status=0
pids=()
names=()
for name in "${targets[@]}"; do
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  echo "fuzzing $name for ${seconds}s"
  run_target "$name" &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/$name.log" | tail -1 | awk '{print $2}')
    echo "$name: clean, ${runs:-?} runs"
  else
    echo "$name: FINDING, see $build/$name.log and $build/findings/$name/" >&2
    grep -E 'ERROR|property violated|runtime error|SUMMARY' "$build/$name.log" | head -5 >&2 || true
    status=1
  fi
done
exit $status
