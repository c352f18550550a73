#!/usr/bin/env bash
# "tallowen convert --board" on a folder of generated dat files, many threads
# at once, with files that must fail among them; then --output into a folder,
# and --output of a single file (to a file and to standard output), with a
# file named in Shift_JIS bytes. Every file is checked afterwards, byte for
# byte: the pages against the single-file conversion of the same dat, the
# inputs that failed or were written elsewhere against their copies, and the
# read points written by the threads against the posts of each file.
set -u
tool=$1
demo=$2
# On a tmpfs where there is one: every page written is flushed to the disk.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
# Only the script itself cleans up: a background job that a signal ends
# before it has started the tool runs this trap too.
trap 'if [[ $BASHPID == "$$" ]]; then chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"; fi' EXIT
# shellcheck source=tests/tool/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
board=http://news.board.example.jp/poem/
count=60

# The form's time field is the clock's: pages of two runs differ there only.
untime() { sed -i 's/NAME=time VALUE=[0-9-]*>/NAME=time VALUE=T>/g' "$@"; }
# same-pages FOLDER-A FOLDER-B NAME...: the pages equal but for the time field.
same_pages() {
  local a=$1 b=$2
  shift 2
  rm -rf "$work/cmp" && mkdir -p "$work/cmp/a" "$work/cmp/b" &&
    (cd "$a" && cp -- "$@" "$work/cmp/a/") && (cd "$b" && cp -- "$@" "$work/cmp/b/") &&
    untime "$work/cmp/a/"* "$work/cmp/b/"* && diff -rq "$work/cmp/a" "$work/cmp/b"
}

mkdir "$work/in" "$work/copy" "$work/ref" "$work/out"
# Threads of 1 to 7 posts in the board's dat format, Shift_JIS.
python3 - "$work/in" "$count" <<'PY'
import sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(1, count + 1):
    lines = [f"名無し{p}<>sage<>2009/04/01 ID:id{p}<> 本文 {p} <br> "
             f"<a href=\"../test/read.cgi/poem/1/1\">&gt;&gt;1</a> <>{'題名' if p == 1 else ''}\n"
             for p in range(1, i % 7 + 2)]
    with open(f"{folder}/{1300000000 + i}.dat", "wb") as f:
        f.write("".join(lines).encode("cp932"))
PY
cp "$demo/1200000002.dat" "$work/in/1200000002.dat"
chmod u+w "$work/in/1200000002.dat"
# Files that fail, each in its own way, among the good ones.
: >"$work/in/1400000001.dat"                                 # empty
printf '\x1f\x8b\x08\0a<>b<>c<>e\n' >"$work/in/1400000002.dat"   # gzip
for ((p = 1; p <= 1102; p++)); do echo "n<>m<>d<>b<>"; done >"$work/in/1400000003.dat"  # too many posts
cp "$demo/thread.html" "$work/in/1400000004.dat"              # an HTML page
echo 'x<>y<>z<>w<>' >"$work/in/notes.dat"                    # a name that does not fit
mkdir "$work/in/old"                                          # a folder inside the folder
echo 'x<>y<>z<>w<>' >"$work/in/.hidden.dat"                  # left out
cp -p "$work/in/"*.dat "$work/in/.hidden.dat" "$work/copy/"
mkfifo "$work/in/1400000005.dat"                              # not a regular file
good=$((count + 1))

# The reference: each good file converted alone, with the URLs the rule gives.
# An archive run titles a page the title cache lacks from the dat file's first
# line; alone, the cache holds those titles.
mkdir "$work/refhome"
python3 - "$work/refhome/news.board.example.jp.dat" "$work/in/"1[23]*.dat <<'PY'
import os, sys
lines = [b"[poem]\r\n"]
for path in sys.argv[2:]:
    fields = open(path, "rb").read().split(b"\n")[0].rstrip(b"\r").split(b"<>")
    if len(fields) > 4 and fields[4]:
        lines.append(os.path.basename(path)[:-4].encode() + b"=" + fields[4] + b"\r\n")
open(sys.argv[1], "wb").write(b"".join(lines))
PY
for f in "$work/in/"1[23]*.dat; do
  name=${f##*/} key=${name%.dat}
  "$tool" convert --home "$work/refhome" --offline \
    --url "http://news.board.example.jp/test/read.cgi/poem/$key/" \
    --get-url "http://news.board.example.jp/poem/dat/$key.dat" -o "$work/ref/$name" "$f" >/dev/null
done

# In place, 4 at a time, the same file named a second time.
timeout 600 "$tool" convert --home "$work/home" --offline --board "$board" -j 4 \
  "$work/in" "$work/in/1300000007.dat" >"$work/stdout" 2>"$work/stderr"
code=$?
check archive-exit "$([[ $code == 1 ]]; echo $?)" "exit $code"
summary=$(sed -E 's/in [0-9.]+ s \([0-9]+ files\/s\)/in S/' "$work/stdout")
expected="tallowen: converted $good of $((good + 7)) files in S; 7 failed (2 refused before converting)"
check archive-summary "$([[ $summary == "$expected" ]]; echo $?)" "[$summary]"
sort "$work/stderr" >"$work/stderr.sorted"
in=$work/in
sort >"$work/expected.sorted" <<EOF
tallowen: $in/1300000007.dat: the same file as $in/1300000007.dat; converted once
tallowen: $in/1400000001.dat: an empty file, no dat file; left as it was
tallowen: $in/1400000002.dat: a gzip file (compressed), not a page; left as it was
tallowen: $in/1400000003.dat: error 9: Subscript out of range
tallowen: $in/1400000003.dat: the dat has more than 1,101 posts, the most a page holds
tallowen: $in/1400000004.dat: an HTML page (what a server sends instead of a dat file), no dat file; left as it was
tallowen: $in/1400000005.dat: not a regular file (a FIFO); nothing was read
tallowen: $in/notes.dat: not named KEY.dat with KEY in digits; not converted
tallowen: $in/old: a folder inside a folder; folders are not searched
EOF
cmp -s "$work/stderr.sorted" "$work/expected.sorted"
check archive-messages $? "$(diff "$work/expected.sorted" "$work/stderr.sorted")"

names=$(cd "$work/ref" && echo *.dat)
# shellcheck disable=SC2086
same_pages "$work/ref" "$work/in" $names >"$work/diff"
check archive-pages-as-alone $? "$(head -3 "$work/diff")"
bad=0
for name in 1400000001.dat 1400000002.dat 1400000003.dat 1400000004.dat notes.dat .hidden.dat; do
  cmp -s "$work/copy/$name" "$work/in/$name" || bad=$((bad + 1))
done
check archive-failed-unchanged "$bad" "$bad failed files changed"

# Every thread's read point, written by threads at once, is there: the number
# of its posts.
expected_points=$(
  for f in "$work/copy/"1[23]*.dat; do
    name=${f##*/} key=${name%.dat}
    printf 'http://news.board.example.jp/test/read.cgi/poem/%s/=%s\n' "$key" "$(grep -c '<>' "$f")"
  done | sort
)
got_points=$(grep '^http' "$work/home/tallowen.ini" | tr -d '\r' | sort)
check archive-read-points "$([[ $got_points == "$expected_points" ]]; echo $?)" \
  "$(diff <(echo "$expected_points") <(echo "$got_points") | head -5)"

# Into another folder: the inputs stay byte for byte, the pages are the same.
rm -rf "$work/in"
mkdir "$work/in"
cp -p "$work/copy/"1[23]*.dat "$work/in/"
timeout 600 "$tool" convert --home "$work/home2" --offline --board "$board" -o "$work/out" \
  "$work/in" >"$work/stdout" 2>"$work/stderr"
code=$?
check output-folder-exit "$([[ $code == 0 && ! -s $work/stderr ]]; echo $?)" "exit $code $(head -3 "$work/stderr")"
bad=0
for f in "$work/copy/"1[23]*.dat; do
  cmp -s "$f" "$work/in/${f##*/}" || bad=$((bad + 1))
done
check output-folder-inputs-unchanged "$bad" "$bad files changed"
# shellcheck disable=SC2086
same_pages "$work/ref" "$work/out" $names >"$work/diff"
check output-folder-pages $? "$(head -3 "$work/diff")"
"$tool" convert --home "$work/home2" --offline --board "$board" -o "$work/in/pages" "$work/in" \
  >/dev/null 2>"$work/stderr"
code=$?
check output-inside-input "$([[ $code == 2 && ! -e $work/in/pages ]] &&
  grep -q -F "lies inside $work/in, a folder being converted" "$work/stderr"; echo $?)" "exit $code"

# One file named in Shift_JIS bytes, written to another file and to standard
# output; the input stays byte for byte.
sjis=$(printf '\x83\x65\x83\x58\x83\x67')
cp "$demo/1200000002.dat" "$work/$sjis.dat"
chmod u+w "$work/$sjis.dat"
url=http://pc11.board.example.jp/test/read.cgi/news/1200000002/
get=http://pc11.board.example.jp/news/dat/1200000002.dat
"$tool" convert --home "$work/home3" --offline --url "$url" --get-url "$get" -o "$work/$sjis.html" \
  "$work/$sjis.dat" >"$work/stdout" 2>"$work/stderr"
code=$?
check sjis-output-exit "$([[ $code == 0 && ! -s $work/stderr ]]; echo $?)" "exit $code"
cmp -s "$demo/1200000002.dat" "$work/$sjis.dat"
check sjis-input-unchanged $?
"$tool" convert --home "$work/home4" --offline --url "$url" --get-url "$get" -o - \
  "$work/$sjis.dat" >"$work/page" 2>"$work/lines"
cp "$work/page" "$work/page.html"
same_pages "$work" "$work" page.html "$sjis.html" >/dev/null
check stdout-page "$(cmp -s "$work/cmp/a/page.html" "$work/cmp/a/$sjis.html"; echo $?)"
check stdout-lines "$([[ $(head -1 "$work/lines") == result=1 ]]; echo $?)"
cmp -s "$demo/1200000002.dat" "$work/$sjis.dat"
check stdout-input-unchanged $?
"$tool" convert --home "$work/home5" --offline --url "$url" --get-url "$get" "$work/$sjis.dat" >/dev/null
same_pages "$work" "$work" page.html "$sjis.dat" >/dev/null
check sjis-in-place "$(cmp -s "$work/cmp/a/page.html" "$work/cmp/a/$sjis.dat"; echo $?)"
"$tool" convert --home "$work/home5" --offline --url "$url" --get-url "$get" \
  "$work/$sjis-missing.dat" >/dev/null 2>"$work/stderr"
code=$?
check sjis-missing-shown "$([[ $code == 1 && $(sed -n 2p "$work/stderr") == \
  "tallowen: $work/\\x83e\\x83X\\x83g-missing.dat: could not be opened" ]]; echo $?)" \
  "exit $code $(cat "$work/stderr")"

# A FIFO and a folder given alone are refused before anything is read: no
# wait for a writer that never comes.
mkfifo "$work/pipe.dat"
for input in "$work/pipe.dat" "$work/out"; do
  timeout 10 "$tool" convert --home "$work/home5" --offline --url "$url" --get-url "$get" "$input" \
    >"$work/stdout" 2>"$work/stderr"
  code=$?
  kind=$([[ $input == *.dat ]] && echo FIFO || echo folder)
  check "refused-$kind" "$([[ $code == 1 && ! -s $work/stdout && $(cat "$work/stderr") == \
    "tallowen: $input: not a regular file (a $kind); nothing was read" ]]; echo $?)" \
    "exit $code $(cat "$work/stderr")"
done

# Ctrl-C in the middle of a run: the files being converted are finished, the
# others are left as they were, nothing half written, and the summary says
# where the run stopped. (SIGINT set back to its default for the tool: a
# background job of a script starts with it ignored.)
rm -rf "$work/in" && mkdir "$work/in"
python3 - "$demo/1200000002.dat" "$work/in" <<'PY'
import shutil, sys
for i in range(3000):
    shutil.copyfile(sys.argv[1], f"{sys.argv[2]}/{1500000000 + i}.dat")
PY
python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
  "$tool" convert --home "$work/home6" --offline --board "$board" -j 2 "$work/in" \
  >"$work/stdout" 2>"$work/stderr" &
pid=$!
for _ in $(seq 6000); do [[ -e $work/home6/tallowen.ini ]] && break; sleep 0.05; done
kill -INT "$pid"
for _ in $(seq 6000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  check interrupt-ends 1 "(still running 5 minutes after Ctrl-C)"
fi
wait "$pid"
code=$?
summary=$(cat "$work/stdout")
pattern='^tallowen: converted ([0-9,]+) of 3,000 files in [0-9.]+ s \([0-9]+ files/s\); 0 failed; stopped by Ctrl-C \(SIGINT\): ([0-9,]+) not started, the first of them (.*)$'
if [[ $code == 130 && $summary =~ $pattern && ! -s $work/stderr ]]; then
  converted=${BASH_REMATCH[1]//,/} not_started=${BASH_REMATCH[2]//,/} first=${BASH_REMATCH[3]}
  # pages, whole pages, files left as they were (one process: 3,000 files).
  read -r pages whole unchanged < <(python3 - "$demo/1200000002.dat" "$work/in" <<'PY'
import pathlib, sys
original = pathlib.Path(sys.argv[1]).read_bytes()
pages = whole = unchanged = 0
for f in pathlib.Path(sys.argv[2]).glob("*.dat"):
    data = f.read_bytes()
    if data.startswith(b"<HTML>"):
        pages += 1
        whole += data.endswith(b"</BODY></HTML>\r\n\r\n")
    elif data == original:
        unchanged += 1
print(pages, whole, unchanged)
PY
  )
  check interrupt-counts "$([[ $((converted + not_started)) == 3000 && $pages == "$converted" &&
    $whole == "$pages" && $unchanged == $((3000 - pages)) ]]; echo $?)" \
    "(summary $converted + $not_started; $pages pages, $whole whole, $unchanged unchanged)"
  # The read points gathered for a batch are written when the run stops.
  points=$(grep -c '^http' "$work/home6/tallowen.ini")
  check interrupt-read-points "$([[ $points == "$converted" ]]; echo $?)" "($points read points)"
  check interrupt-first-not-started "$(cmp -s "$demo/1200000002.dat" "$first"; echo $?)" "$first"
  check interrupt-no-temporary-files "$(find "$work/in" -name '*.tmp' | grep -q .; [[ $? == 1 ]]; echo $?)"
else
  check interrupt-summary 1 "(exit $code, [$summary], [$(head -c 300 "$work/stderr")])"
fi

finish
