#!/usr/bin/env bash
# The main job on Linux: builds the tallowen tool and converts the bundled
# downloads of all three kinds (demo/: a dat file, a thread page and a thread
# list, in Shift_JIS) in place, as the browser host's Convert call would. The
# dat page's title is looked up in the board's thread list, which a loopback
# HTTP server started here serves in place of the board's server.
#
#   demo.sh [OUTPUT-FOLDER]     (default: a new folder under /tmp)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$(mktemp -d /tmp/tallowen-demo.XXXXXX)}"
build="${repo}/build/demo"

bash "${repo}/scripts/install-deps.sh"

echo "demo: building the tallowen tool in ${build}"
build_log="$(mktemp /tmp/tallowen-demo-build.XXXXXX)"
if ! { cmake -S "${repo}" -B "${build}" -DCMAKE_BUILD_TYPE=Release -DTALLOWEN_TESTS=OFF &&
  cmake --build "${build}" --target tallowen -j2; } >"${build_log}" 2>&1; then
  cat "${build_log}" >&2
  echo "demo: the build failed" >&2
  exit 1
fi
rm -f "${build_log}"
tool="${build}/tool/tallowen"

# The board server of the bundled pages, and the loopback server that stands
# in for it.
board_host="pc11.board.example.jp"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
server_log="$(mktemp /tmp/tallowen-demo-server.XXXXXX)"
python3 -m http.server "${port}" --bind 127.0.0.1 --directory "${repo}/demo/server" \
  >"${server_log}" 2>&1 &
server=$!
trap 'kill "${server}" 2>/dev/null || true; rm -f "${server_log}"' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', ${port}), 1)" 2>/dev/null && break
  sleep 0.1
done

mkdir -p "${out}"
cp "${repo}/demo/1200000002.dat" "${repo}/demo/thread.html" "${out}/"
cp "${repo}/demo/server/news/subback.html" "${out}/subback.html"
chmod u+w "${out}"/*
home="${out}/home"

# Downloads go to the loopback server, never through a proxy.
export NO_PROXY='*' no_proxy='*'
thread_url="http://${board_host}/test/read.cgi/news/1200000002/"
convert() {
  local file="$1"
  shift
  echo
  echo "== tallowen convert ${file}"
  "${tool}" convert --home "${home}" --connect-to "${board_host}:80:127.0.0.1:${port}" \
    "$@" "${out}/${file}"
}

# A dat file: the HTML page with the form and numbered posts, titled from the
# thread list that the title lookup downloads.
convert 1200000002.dat --url "${thread_url}" \
  --get-url "http://${board_host}/news/dat/1200000002.dat"
# The same thread as a thread page: link text, and ReturnURL now jumps to the
# read point the dat conversion stored.
convert thread.html --url "${thread_url}" --get-url "${thread_url}l50"
# The board's thread list: link text with a link per thread.
convert subback.html --url "http://${board_host}/news/subback.html" \
  --get-url "http://${board_host}/news/subback.html"

# UTF-8 copies to read the results in a terminal.
for file in 1200000002.dat thread.html subback.html; do
  iconv -f CP932 -t UTF-8 "${out}/${file}" >"${out}/${file}.utf8.txt"
done

echo
echo "demo: the converted files (code page 932) and their UTF-8 copies are in ${out}:"
ls -1 "${out}" | sed 's/^/  /'
echo "demo: settings file and title cache: ${home}"
ls -1A "${home}" | sed 's/^/  /'
