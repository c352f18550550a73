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
# The floor: the same files read, decoded, encoded and written once on the
# same number of threads, with nothing between (tallowen_archive_floor); the
# archive run's ratio to it is the figure to hold (goal: 2 at most on tmpfs).
# Then DISK files once more on the real disk (a folder in build/), where the
# tool flushes every page and its folder before going on, and the floor does
# not. The run and the floor are measured in turns, three rounds on tmpfs, and
# the fastest of each counts: on a shared machine a slow spell only adds.
# Builds the tool in Release first, in build/bench-native.
#
#   bench/archive_bench.sh [FILES] [JOBS] [SINGLE] [DISK]   (10000, all processors, 1000, 2000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
samples=$(realpath -m "${root}/../shared/samples/dat")
files=${1:-10000}
jobs=${2:-$(nproc)}
single_files=${3:-1000}
disk_files=${4:-2000}
dir=${root}/build/bench-native
mkdir -p "${root}/build"
work=$(mktemp -d -p /dev/shm tallowen-archive-bench.XXXXXX)
disk=$(mktemp -d -p "${root}/build" archive-bench-disk.XXXXXX)
trap 'rm -rf "${work}" "${disk}"' EXIT

cmake -S "${root}" -B "${dir}" -DCMAKE_BUILD_TYPE=Release -DTALLOWEN_TESTS=OFF >/dev/null
cmake --build "${dir}" -j2 --target tallowen tallowen_archive_floor >/dev/null
tool=${dir}/tool/tallowen
floor_tool=${dir}/bench/tallowen_archive_floor
board=http://news.board.example.jp/poem/

mapfile -t dats < <(ls "${samples}"/*.dat)
if [[ ${#dats[@]} -eq 0 ]]; then
  echo "archive_bench.sh: no sample dat files in ${samples}" >&2
  exit 1
fi

fresh_copies() {  # fresh_copies COUNT [WORK]: the archive, as downloaded
  local base=${2:-${work}}
  rm -rf "${base:?}/archive" "${base:?}/home"
  mkdir "${base}/archive"
  python3 - "${base}/archive" "$1" "${dats[@]}" <<'PY'
import shutil, sys
folder, count, samples = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
for i in range(count):
    shutil.copyfile(samples[i % len(samples)], f"{folder}/{1200000000 + i}.dat")
PY
  chmod u+w "${base}/archive/"*.dat
}

seconds() { echo "${EPOCHREALTIME}"; }  # bash's clock: no process to start

# board COUNT [WORK]: seconds for convert --board on COUNT fresh files.
board() {
  local base=${2:-${work}}
  fresh_copies "$1" "${base}"
  sync
  local start end
  start=$(seconds)
  "${tool}" convert --home "${base}/home" --offline --board "${board}" -j "${jobs}" \
    "${base}/archive" >"${work}/summary"
  end=$(seconds)
  sed 's/^/   /' "${work}/summary" >&2
  python3 -c "print(${end} - ${start})"
}

# floor COUNT [WORK]: seconds for the floor on COUNT fresh files.
floor() {
  local base=${2:-${work}}
  fresh_copies "$1" "${base}"
  sync
  "${floor_tool}" "${base}/archive" "${jobs}"
}

fresh_copies "${files}"
bytes=$(du -sb "${work}/archive" | cut -f1)
echo "== ${files} dat files, $((bytes / 1024 / 1024)) MiB, ${#dats[@]} samples in turn, ${jobs} jobs, $(nproc) processors"
archive=
floor_seconds=
for _ in 1 2 3; do
  archive=$(python3 -c "print(min(float(x) for x in '${archive} $(board "${files}")'.split()))")
  floor_seconds=$(python3 -c "print(min(float(x) for x in '${floor_seconds} $(floor "${files}")'.split()))")
done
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

disk_archive=$(board "${disk_files}" "${disk}")
disk_floor=$(floor "${disk_files}" "${disk}")
rm -rf "${disk:?}/archive" "${disk:?}/home"

python3 - "${files}" "${archive}" "${single_files}" "${archive_single}" "${single}" \
  "${floor_seconds}" "${disk_files}" "${disk_archive}" "${disk_floor}" <<'PY'
import sys
files, archive = int(sys.argv[1]), float(sys.argv[2])
count, archive_count, single = int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
floor = float(sys.argv[6])
disk_files, disk_archive, disk_floor = int(sys.argv[7]), float(sys.argv[8]), float(sys.argv[9])
ratio = archive / floor
print(f"convert --board, {files} files:       {archive:8.1f} s  {files / archive:7.0f} files/s  (fastest of 3)")
print(f"floor, the same {files} files:        {floor:8.1f} s  {files / floor:7.0f} files/s  (fastest of 3)")
print(f"ratio to the floor (tmpfs):           {ratio:8.2f}        goal 2  {'ok' if ratio <= 2 else 'OVER'}")
print(f"convert --board, first {count} files:  {archive_count:8.1f} s  {count / archive_count:7.0f} files/s")
print(f"one process per file, first {count}:   {single:8.1f} s  {count / single:7.0f} files/s")
print(f"speed-up on the same {count} files:    {single / archive_count:8.1f} times")
print(f"on the disk, convert --board, {disk_files}: {disk_archive:8.1f} s  {disk_files / disk_archive:7.0f} files/s"
      f"  (floor {disk_floor:.1f} s, ratio {disk_archive / disk_floor:.1f}: every page flushed)")
PY
