#!/usr/bin/env bash
# What an archive run replaces: only a dat file whose page holds every post
# of it whole. Each kind of file that is no such dat (a table below) is left
# byte for byte in place, written nowhere with --output, named with its reason
# and counted failed; the single-file convert makes the component's page of it
# and says why on standard error. No false alarm: the real samples and
# thousands of generated dat files of every kind of code page 932 text all
# convert.
set -u
tool=$1
samples=$2
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'if [[ $BASHPID == "$$" ]]; then rm -rf "$work"; fi' EXIT
# shellcheck source=tests/tool/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
host=news.board.example.jp
board=http://$host/poem/
summary() { sed -E 's/in [0-9.]+ s \([0-9]+ files\/s\)/in S/' "$1"; }
grouped() { python3 -c 'import sys; print(f"{int(sys.argv[1]):,}")' "$1"; }

# The kinds: KEY|what the file is|the reason the run gives|whether the
# single-file convert warns. The files are made below by KEY.
mkdir "$work/kinds"
python3 - "$work/kinds" <<'PY'
import sys
folder = sys.argv[1]
post = "名無し<>sage<>2009/04/01<> 本文 <>"
def dat(key, data):
    with open(f"{folder}/{key}.dat", "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("cp932"))
dat(1, b"<!DOCTYPE html>\n<html><head><title>403</title></head><body>Forbidden</body></html>\n")
dat(2, b"Forbidden\n")
dat(3, b"\r\n")
dat(4, b"<html><head><title>404 Not Found</title></head><body>Not Found</body></html>\n")
dat(5, b"")
dat(6, post + "題名\n" + "太郎<><>2009/04/02<> " + "長" * 15000 + " <>\n")
dat(7, (post + "題名\n" + post + "\n").encode("utf-8"))
dat(8, post + "題名\n" + post + "\n<html><head><title>x</title></head>\n<body>x</body></html>\n")
dat(9, post + "題名\n" + post)
dat(10, post + "題名\n名無し<>sage<>2009/04/01<> 三つしかない\n")
dat(11, "".join(post + ("題名" if n == 0 else "") + "\n" for n in range(1100))
    + "太郎<><>2009/04/02<> " + "あ" * 10300 + " <>\n")
dat(12, post.encode("cp932") + b"\x83<>\n")
PY
# An own page with dat lines appended after its end, made by a run.
printf '名無し<>sage<>2009/04/01<> 本文 <>題名\n' | iconv -f UTF-8 -t CP932 >"$work/kinds/13.dat"
"$tool" convert --home "$work/h0" --offline --board "$board" "$work/kinds/13.dat" >/dev/null
printf '名無し<>sage<>2009/04/01<> 後から <>\n' | iconv -f UTF-8 -t CP932 >>"$work/kinds/13.dat"
# Larger than any page can hold: refused unread (a sparse file).
truncate -s 90193921 "$work/kinds/14.dat"
declare -a kinds=()
declare -A reasons=() whats=() warned=()
while IFS='|' read -r key what reason warns; do
  kinds+=("$key")
  reasons[$key]=$reason
  whats[$key]=$what
  warned[$key]=$warns
done <<'EOF2'
1|an HTML page of a server|an HTML page (what a server sends instead of a dat file), no dat file|yes
2|a plain message|no dat file: its first line is not name<>mail<>date<>body<>title (a message a server sent instead of a dat file?)|yes
3|only a CR LF|no dat file: its first line is not name<>mail<>date<>body<>title (a message a server sent instead of a dat file?)|yes
4|a 404 page|an HTML page (what a server sends instead of a dat file), no dat file|yes
5|an empty file|an empty file, no dat file|no
6|a post over its slot|post 2 is longer than its slot on the page (10,240 characters, its markup included), and the page would cut it there|yes
7|UTF-8|UTF-8 text, not code page 932 (Shift_JIS): the page would lose its posts|yes
8|HTML after a dat line|no dat file past line 2: line 3 is not name<>mail<>date<>body<>, and the page would not hold it whole|yes
9|no LF at the end|its last line has no line break (a download cut short, or one still being written?), and the page would leave that post out|yes
10|a line of three fields|no dat file past line 1: line 2 is not name<>mail<>date<>body<>, and the page would not hold it whole|yes
11|1,101 posts, the last over its slot|post 1,101 is longer than its slot on the page (10,240 characters, its markup included), and the page would cut it there|yes
12|a lead byte before "<"|not code page 932 (Shift_JIS) text: the bytes 0x83 0x3C at offset 34 are no character, and the page would lose the second|yes
13|a page with dat lines after its end|a page of this tool with other bytes after its end (appended to after it was converted?), no dat file|yes
14|larger than any page holds|90,193,921 bytes, more than a page can hold of any dat (at most 90,193,920 bytes); nothing was read|no
EOF2

cp -r "$work/kinds" "$work/copy"
for where in in-place output; do
  rm -rf "${work:?}/in" "${work:?}/out" "${work:?}/home" && cp -r "$work/copy" "$work/in"
  options=()
  [[ $where == output ]] && options=(-o "$work/out")
  "$tool" convert --home "$work/home" --offline --board "$board" "${options[@]}" "$work/in" \
    >"$work/stdout" 2>"$work/stderr"
  code=$?
  check "$where-exit" "$([[ $code == 1 && $(summary "$work/stdout") == \
    "tallowen: converted 0 of ${#kinds[@]} files in S; ${#kinds[@]} failed" ]]; echo $?)" \
    "exit $code $(cat "$work/stdout")"
  for key in "${kinds[@]}"; do
    name="$where-$key (${whats[$key]})"
    check "$name-message" "$(grep -qxF "tallowen: $work/in/$key.dat: ${reasons[$key]}$(
      [[ $key == 14 ]] || echo "; left as it was")" "$work/stderr"; echo $?)" \
      "$(grep -F "/$key.dat:" "$work/stderr")"
    check "$name-unchanged" "$(cmp -s "$work/copy/$key.dat" "$work/in/$key.dat"; echo $?)"
    check "$name-not-written" "$([[ ! -e $work/out/$key.dat ]]; echo $?)"
  done
  check "$where-no-read-points" "$(! grep -qs '^http' "$work/home/tallowen.ini"; echo $?)"
done

# The single-file convert keeps the component's page and warns.
for key in "${kinds[@]}"; do
  [[ ${warned[$key]} == yes ]] || continue
  "$tool" convert --home "$work/home" --offline --url "http://$host/test/read.cgi/poem/$key/" \
    --get-url "http://$host/poem/dat/$key.dat" -o "$work/single.html" "$work/copy/$key.dat" \
    >/dev/null 2>"$work/stderr"
  code=$?
  check "single-$key (${whats[$key]})" "$([[ $code == 0 && -s $work/single.html && \
    $(cat "$work/stderr") == "tallowen: $work/copy/$key.dat: warning: ${reasons[$key]}" ]]; echo $?)" \
    "exit $code $(cat "$work/stderr")"
  rm -f "$work/single.html"
done

# No false alarm: the real samples, and generated dat files of every kind of
# code page 932 text (the characters of JIS X 0208 and NEC's and IBM's
# extensions, half-width kana, ASCII, stray NULs, CR LF line ends), of 1 to
# 1,101 posts, all convert.
mkdir "$work/real" "$work/generated"
n=0
for f in "$samples"/dat/*.dat; do
  n=$((n + 1))
  cp "$f" "$work/real/$((1600000000 + n)).dat" && chmod u+w "$work/real/$((1600000000 + n)).dat"
done
check samples-present "$([[ $n -gt 0 ]]; echo $?)" "(no samples in $samples)"
python3 - "$work/generated" <<'PY'
import random, sys
folder = sys.argv[1]
rng = random.Random(31)
chars = []
for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
    for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
        try:
            c = bytes([lead, trail]).decode("cp932")
        except UnicodeDecodeError:
            continue
        chars.append(c)
chars += [chr(c) for c in range(0xFF61, 0xFFA0)] + list("abcXYZ012 !?&;#/:.=()[]'\"")
def text(n):
    return "".join(rng.choices(chars, k=n)).replace("<>", "<!>")
for k in range(1500):
    posts = rng.choice([1, 2, 5, 30, 200, 1101]) if k % 50 else 1101
    end = "\r\n" if k % 7 == 0 else "\n"
    lines = []
    for p in range(posts):
        body = text(rng.randint(0, 40 if posts > 200 else 400))
        if k % 11 == 0 and p == 0:
            body += "\0" + text(3)
        lines.append(f"{text(rng.randint(0, 8))}<>{'sage' if p % 2 else ''}<>2009/04/01 ID:{text(4)}<> {body} <>"
                     + (text(rng.randint(0, 30)) if p == 0 else "") + end)
    with open(f"{folder}/{1700000000 + k}.dat", "wb") as f:
        f.write("".join(lines).encode("cp932"))
PY
for folder in real generated; do
  "$tool" convert --home "$work/home-$folder" --offline --board "$board" "$work/$folder" \
    >"$work/stdout" 2>"$work/stderr"
  code=$?
  total=$(find "$work/$folder" -name '*.dat' | wc -l)
  check "no-false-alarm-$folder" "$([[ $code == 0 && ! -s $work/stderr && \
    $(summary "$work/stdout") == "tallowen: converted $(grouped "$total") of $(grouped "$total") files in S; 0 failed" ]]; echo $?)" \
    "exit $code $(cat "$work/stdout") $(head -c 600 "$work/stderr")"
done

finish
