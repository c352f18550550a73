#!/usr/bin/env bash
# End-to-end runs of `tallowen convert` on the bundled Shift_JIS downloads, with
# the thread list for the title lookup served by a loopback HTTP server.
set -u
tool=$1
demo=$2
work=$(mktemp -d)
server=
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=tests/tool/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
export NO_PROXY='*' no_proxy='*'

# run NAME EXPECTED-EXIT EXPECTED-STDOUT EXPECTED-STDERR-LINE -- ARGS...
run() {
  local name=$1 code=$2 out=$3 err=$4
  shift 5
  local got_out got_code got_err
  got_out=$("$tool" convert --home "$work/home" "$@" 2>"$work/err")
  got_code=$?
  got_err=$(head -n 1 "$work/err")
  if [[ $got_code == "$code" && $got_out == "$out" && $got_err == "$err" ]]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    printf 'FAIL %s: exit %s, stdout [%s], stderr [%s]\n' "$name" "$got_code" "$got_out" "$got_err"
  fi
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$demo/server" >/dev/null 2>&1 &
server=$!
for _ in $(seq 600); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done

host=pc11.board.example.jp
url="http://$host/test/read.cgi/news/1200000002/"
dat_url="http://$host/news/dat/1200000002.dat"
list_url="http://$host/news/subback.html"
connect=(--connect-to "$host:80:127.0.0.1:$port")
title=$(printf '\x83\x78\x83\x89\x83\x93\x83\x5f\x8d\xd8\x89\x80\x82\xcc\x82\xb7\x82\xb7\x82\xdf')
title_utf8=$(printf '%s' "$title" | iconv -f CP932 -t UTF-8)

cp "$demo/1200000002.dat" "$work/a.dat"
run dat-first 0 "result=1
PageTitle=$title_utf8
ContentType=text/html
Charset=1
ReturnURL=$url" "" -- "${connect[@]}" --url "$url" --get-url "$dat_url" "$work/a.dat"
head -c 19 "$work/a.dat" | cmp -s - <(printf '<HTML><HEAD><TITLE>')
check dat-page-start $?
grep -q -F "<TITLE>$title</TITLE>" "$work/a.dat"
check dat-page-title-bytes $?
tail -c 18 "$work/a.dat" | cmp -s - <(printf '</BODY></HTML>\r\n\r\n')
check dat-page-end $?

cp "$demo/1200000002.dat" "$work/b.dat"
run dat-second-offline 0 "result=1
PageTitle=$title_utf8
ContentType=text/html
Charset=1
ReturnURL=$url#3" "" -- --offline --url "$url" --get-url "$dat_url" "$work/b.dat"

cp "$demo/thread.html" "$work/thread.html"
run thread-page 0 "result=0
PageTitle=$title_utf8
ContentType=
Charset=1
ReturnURL=$url#3" "" -- --url "$url" --get-url "${url}l50" "$work/thread.html"

cp "$demo/server/news/subback.html" "$work/subback.html"
run thread-list 0 "result=0
PageTitle=$(printf '\x83\x6a\x83\x85\x81\x5b\x83\x58\x91\xac\x95\xf1\x81\x97\x8c\x66\x8e\xa6\x94\xc2' | iconv -f CP932 -t UTF-8)
ContentType=
Charset=1
ReturnURL=" "" -- --url "$list_url" --get-url "$list_url" --ref-url x --context-type y "$work/subback.html"

cp "$demo/thread.html" "$work/other.html"
run other-download 0 "result=1
PageTitle=
ContentType=
Charset=0
ReturnURL=" "" -- --url "$url" --get-url "http://$host/test/bbs.cgi" "$work/other.html"
cmp -s "$demo/thread.html" "$work/other.html"
check other-download-unchanged $?

cp "$demo/1200000002.dat" "$work/readonly.dat"
chmod 0444 "$work/readonly.dat"
run read-only 1 "" "tallowen: error 70: Permission denied" -- --offline --url "$url" \
  --get-url "$dat_url" "$work/readonly.dat"
cmp -s "$demo/1200000002.dat" "$work/readonly.dat"
check read-only-unchanged $?

run missing-file 1 "" "tallowen: error 53: File not found" -- --offline --url "$url" \
  --get-url "$dat_url" "$work/missing.dat"
run missing-url 2 "" "tallowen convert: option '--url' is required" -- --get-url "$dat_url" "$work/a.dat"

finish
