#!/usr/bin/env bash
# Throughput of a whole archive: FILES dat files of the real samples' sizes
# (the samples in turn, copied under /dev/shm and named KEY.dat) converted in
# place, without downloads, by one `tallowen convert --board` on every
# processor, against one `tallowen convert` process per file, one after the
# other (the only way before). Each way starts from fresh copies and a fresh
# home folder. One process per file rewrites the settings file, which grows
# by a line per thread, for every file, and slows down as it goes: it is
# measured on the first SINGLE files only (and --board on the same files
# beside it), which flatters it.
# Builds the tool in Release first, in build/bench-native.
#
#   bench/archive_bench.sh [FILES] [JOBS] [SINGLE]   (10000, all processors, 1000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
samples=$(realpath -m "${root}/../shared/samples/dat")
files=${1:-10000}
jobs=${2:-$(nproc)}
single_files=${3:-1000}
dir=${root}/build/bench-native
work=$(mktemp -d -p /dev/shm tallowen-archive-bench.XXXXXX)
trap 'rm -rf "${work}"' EXIT

cmake -S "${root}" -B "${dir}" -DCMAKE_BUILD_TYPE=Release -DTALLOWEN_TESTS=OFF >/dev/null
cmake --build "${dir}" -j2 --target tallowen >/dev/null
tool=${dir}/tool/tallowen
board=http://news.board.example.jp/poem/

mapfile -t dats < <(ls "${samples}"/*.dat)
if [[ ${#dats[@]} -eq 0 ]]; then
  echo "archive_bench.sh: no sample dat files in ${samples}" >&2
  exit 1
fi

fresh_copies() {  # fresh_copies COUNT: the archive, as downloaded
  rm -rf "${work}/archive" "${work}/home"
  mkdir "${work}/archive"
  python3 - "${work}/archive" "$1" "${dats[@]}" <<'PY'
import shutil, sys
folder, count, samples = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
for i in range(count):
    shutil.copyfile(samples[i % len(samples)], f"{folder}/{1200000000 + i}.dat")
PY
  chmod u+w "${work}/archive/"*.dat
}

seconds() { echo "${EPOCHREALTIME}"; }  # bash's clock: no process to start

# board COUNT: seconds for convert --board on COUNT fresh files.
board() {
  fresh_copies "$1"
  local start end
  start=$(seconds)
  "${tool}" convert --home "${work}/home" --offline --board "${board}" -j "${jobs}" \
    "${work}/archive" >"${work}/summary"
  end=$(seconds)
  sed 's/^/   /' "${work}/summary" >&2
  python3 -c "print(${end} - ${start})"
}

fresh_copies "${files}"
bytes=$(du -sb "${work}/archive" | cut -f1)
echo "== ${files} dat files, $((bytes / 1024 / 1024)) MiB, ${#dats[@]} samples in turn, ${jobs} jobs, $(nproc) processors"
archive=$(board "${files}")
archive_single=$(board "${single_files}")

fresh_copies "${single_files}"
start=$(seconds)
for ((i = 0; i < single_files; i++)); do
  key=$((1200000000 + i))
  "${tool}" convert --home "${work}/home" --offline \
    --url "http://news.board.example.jp/test/read.cgi/poem/${key}/" \
    --get-url "http://news.board.example.jp/poem/dat/${key}.dat" "${work}/archive/${key}.dat" \
    >/dev/null
done
end=$(seconds)
single=$(python3 -c "print(${end} - ${start})")

python3 - "${files}" "${archive}" "${single_files}" "${archive_single}" "${single}" <<'PY'
import sys
files, archive = int(sys.argv[1]), float(sys.argv[2])
count, archive_count, single = int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
print(f"convert --board, {files} files:       {archive:8.1f} s  {files / archive:7.0f} files/s")
print(f"convert --board, first {count} files:  {archive_count:8.1f} s  {count / archive_count:7.0f} files/s")
print(f"one process per file, first {count}:   {single:8.1f} s  {count / single:7.0f} files/s")
print(f"speed-up on the same {count} files:    {single / archive_count:8.1f} times")
PY
