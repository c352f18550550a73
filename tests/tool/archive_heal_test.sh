#!/usr/bin/env bash
# What an archive run leaves when it is cut short or its files change under
# it, checked whole afterwards; every wait is on what the run has done (pages
# counted, lines written), never on a fixed delay, so that a loaded machine
# only makes the test slower:
# - SIGKILL in the middle of a run, then a rerun: every page converted before
#   gets its read point back (its number of posts), and the summary says how
#   many;
# - a dat file that a downloader appends to during the run is never replaced
#   by a page of its older bytes: no line the downloader wrote is lost.
set -u
tool=$1
demo=$2
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'if [[ $BASHPID == "$$" ]]; then rm -rf "$work"; fi' EXIT
# shellcheck source=tests/tool/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
host=news.board.example.jp
board=http://$host/poem/
pages() { grep -l '^<HTML>' "$1"/*.dat 2>/dev/null | wc -l; }
# lost FOLDER HOME: the pages whose thread has no read point, or another than
# its number of posts.
lost() {
  python3 - "$1" "$2/tallowen.ini" <<'PY'
import pathlib, re, sys
points = {}
try:
    for line in pathlib.Path(sys.argv[2]).read_bytes().decode("cp932").splitlines():
        m = re.match(r"http://[^/]+/test/read\.cgi/poem/(\d+)/=(\d+)$", line)
        if m:
            points[m.group(1)] = int(m.group(2))
except FileNotFoundError:
    pass
lost = 0
for f in pathlib.Path(sys.argv[1]).glob("*.dat"):
    data = f.read_bytes()
    if data.startswith(b"<HTML>"):
        posts = len(re.findall(rb"<A NAME=#\d+>\x81\x40</A><BR>\d+:", data))
        lost += points.get(f.stem) != posts
print(lost)
PY
}

# ---------------------------------------------------------------------------
# SIGKILL, then a rerun. The read points wait up to 2 s in a batch, so the
# kill comes while pages are being written, before the batch is stored.
mkdir "$work/in"
for k in $(seq 1000 2999); do cp "$demo/1200000002.dat" "$work/in/$k.dat"; done
chmod u+w "$work/in"/*.dat
"$tool" convert --home "$work/home" --offline --board "$board" -j 2 "$work/in" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 6000); do [[ $(pages "$work/in") -ge 100 ]] && break; sleep 0.05; done
kill -KILL "$pid"
wait "$pid" 2>/dev/null
converted=$(pages "$work/in")
before=$(lost "$work/in" "$work/home")
echo "killed: $converted pages, $before without their read point"
check kill-left-pages "$([[ $converted -ge 100 ]]; echo $?)" "($converted pages)"
"$tool" convert --home "$work/home" --offline --board "$board" -j 2 "$work/in" >"$work/stdout" 2>"$work/stderr"
code=$?
after=$(lost "$work/in" "$work/home")
pattern="; ([0-9,]+) already converted( \(([0-9,]+) of them given back their read points\))?; 0 failed$"
[[ $(cat "$work/stdout") =~ $pattern ]]
found=${BASH_REMATCH[1]//,/} given=${BASH_REMATCH[3]//,/}
check kill-rerun "$([[ $code == 0 && ! -s $work/stderr && $after == 0 && $found == "$converted" &&
  ${given:-0} == "$before" ]]; echo $?)" \
  "(exit $code, $after lost after, $before before; $(cat "$work/stdout" "$work/stderr"))"
all=$(pages "$work/in")
check kill-rerun-all-pages "$([[ $all == 2000 ]]; echo $?)" "($all pages)"

# ---------------------------------------------------------------------------
# A downloader appending lines to a dat file during the run, opening it anew
# for each line (as a download resumed by its name does), a line every 20 ms
# while the run lasts. A thread of 500 long posts takes the run longer than
# that to convert, so the file changes between its reading and its
# replacement: it is left as it is and named. Whatever the timing, every
# line written is in the dat file left, or in the page or after it.
python3 - "$work/grow.dat" <<'PY'
import sys
line = "名無し<>sage<>2009/04/01<> " + "本文" * 4000 + " <>"
with open(sys.argv[1], "wb") as f:
    f.write(("".join(line + ("題名" if n == 0 else "") + "\n" for n in range(500))).encode("cp932"))
PY
mkdir "$work/growing"
cp "$work/grow.dat" "$work/growing/1800000001.dat"
python3 - "$work/growing/1800000001.dat" "$work/appended" "$work/stop-appending" <<'PY' &
import os, sys, time
path, count, stop = sys.argv[1:]
n = 0
while not os.path.exists(stop) and n < 590:
    with open(path, "ab") as f:
        f.write(f"追記<><>2009/04/02<> 追記 {n} <>\n".encode("cp932"))
    n += 1
    with open(count, "w") as f:
        f.write(str(n))
    time.sleep(0.02)
PY
writer=$!
for _ in $(seq 6000); do [[ -s $work/appended ]] && break; sleep 0.01; done
"$tool" convert --home "$work/home2" --offline --board "$board" "$work/growing" \
  >"$work/stdout" 2>"$work/stderr"
code=$?
touch "$work/stop-appending"
wait "$writer"
appended=$(cat "$work/appended")
left=$(python3 - "$work/growing/1800000001.dat" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
if data.startswith(b"<HTML>"):
    end = data.rfind(b"</BODY></HTML>\r\n\r\n") + 18
    posts = len(re.findall(rb"<A NAME=#\d+>\x81\x40</A><BR>\d+:", data[:end]))
    print("page", posts + data[end:].count(b"\n"))
else:
    print("dat", data.count(b"\n"))
PY
)
echo "growing: $appended lines appended; the file: $left"
check growing-no-line-lost "$([[ $left == "dat $((500 + appended))" || $left == "page $((500 + appended))" ]]; echo $?)" \
  "($left, $appended appended)"
check growing-left-and-named "$([[ $code == 1 && $left == dat* && $(cat "$work/stderr") == \
  "tallowen: $work/growing/1800000001.dat: changed while it was converted (a download still writing it?); left as it is, convert it again" ]]; echo $?)" \
  "(exit $code, $(cat "$work/stdout" "$work/stderr"))"
check growing-no-read-point "$(! grep -qs '^http' "$work/home2/tallowen.ini"; echo $?)"

finish
