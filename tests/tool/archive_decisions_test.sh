#!/usr/bin/env bash
# What `tallowen convert` decides for each file, checked whole afterwards:
# - a page converted before is left as it is: the same run twice, two runs at
#   once, a folder half converted, the single-file convert twice (pages and
#   read points exactly as after one run), a run that waits for a file's turn
#   while another replaces it by its page;
# - the board's thread list is asked for once per run, counted by a loopback
#   server that lists some threads, fails, or never answers; titles come from
#   the cache, else the list, else the dat file's first line;
# - a dat with stray NULs converts as the component converts it, and
#   compressed files are refused.
set -u
tool=$1
work=$(mktemp -d)
servers=()
# Only the script itself cleans up: a background job that a signal ends
# before it has started the tool runs this trap too.
trap 'if [[ $BASHPID == "$$" ]]; then for p in "${servers[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"; fi' EXIT
export NO_PROXY='*' no_proxy='*'
# shellcheck source=tests/tool/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
host=news.board.example.jp
board=http://$host/poem/

html_refused="an HTML page (what a server sends instead of a dat file), no dat file; left as it was"
# The summary without its time and rate.
summary() { sed -E 's/in [0-9.]+ s \([0-9]+ files\/s\)/in S/' "$1"; }
# The form's time field is the clock's: pages of two runs differ there only.
untimed_copy() {  # untimed_copy FROM TO: the folder's files, their times blanked
  rm -rf "$2" && cp -r "$1" "$2" && sed -i 's/NAME=time VALUE=[0-9-]*>/NAME=time VALUE=T>/g' "$2"/*
}
# same_run NAME FOLDER HOME: pages and read points as the reference run left them.
same_run() {
  untimed_copy "$2" "$work/cmp"
  diff -r "$work/reference-pages" "$work/cmp" >"$work/diff" 2>&1
  check "$1-pages" $? "$(head -c 300 "$work/diff")"
  diff <(tr -d '\r' <"$3/tallowen.ini" | sort) "$work/reference-points" >"$work/diff" 2>&1
  check "$1-read-points" $? "$(head -c 300 "$work/diff")"
}

# The threads: 1 to 6 with a title in their first line, of which the list
# shows 1 to 3 under other titles; 7 with an empty title field; 8 with a title of
# 1,500 characters; 9 with stray NULs (mail, date and body); 1400000001 a page
# the board sent instead of a dat (its first line "<html>").
mkdir "$work/dats"
python3 - "$work/dats" <<'PY'
import sys
folder = sys.argv[1]
def dat(key, text):
    with open(f"{folder}/{key}.dat", "wb") as f:
        f.write(text.encode("cp932"))
for n in range(1, 7):
    dat(1300000000 + n, f"名無し<>sage<>2009/04/01<> 一つ目 {n} <>題名{n}\n太郎<><>2009/04/02<> 二つ目 <>\n")
dat(1300000007, "名無し<>sage<>2009/04/01<> 題のない一つ目 <>\n")
dat(1300000008, "名無し<>sage<>2009/04/01<> 長い題 <>" + "長" * 1500 + "\n")
dat(1300000009, "名無し<>sage<>2009/04/01<> 一つ目 <>題名9\n太郎<>x\0y<>2009/04/02<> 二つ目 <>\n"
    "三郎<><>2009/04\0/03<> 三つ目 <>\n四郎<><>2009/04/04<> 四つ\0目 <>\n")
dat(1400000001, "<html>\n<head><title>エラー</title></head><body>no such thread</body></html>\n")
PY
titles_of() {  # titles_of FOLDER: KEY=TITLE of every page, in UTF-8
  for f in "$1"/13*.dat; do
    name=${f##*/}
    printf '%s=' "${name%.dat}"
    LC_ALL=C sed -n 's/^<HTML><HEAD><TITLE>\(.*\)<\/TITLE>.*/\1/p' "$f" | iconv -f CP932 -t UTF-8
  done
}
long=$(python3 -c 'print("長" * 1023)')
dat_titles="1300000001=題名1
1300000002=題名2
1300000003=題名3
1300000004=題名4
1300000005=題名5
1300000006=題名6
1300000007=
1300000008=$long
1300000009=題名9"
list_titles="1300000001=一覧の題1
1300000002=一覧の題2
1300000003=一覧の題3
$(tail -n +4 <<<"$dat_titles")"

# ---------------------------------------------------------------------------
# Idempotent runs, offline. The reference: one run on fresh copies.
cp -r "$work/dats" "$work/ref"
"$tool" convert --home "$work/ref-home" --offline --board "$board" -j 4 "$work/ref" \
  >"$work/stdout" 2>"$work/stderr"
check reference-exit "$([[ $? == 1 ]]; echo $?)"
check reference-summary "$([[ $(summary "$work/stdout") == \
  "tallowen: converted 9 of 10 files in S; 1 failed" ]]; echo $?)" "$(cat "$work/stdout")"
check reference-declined "$([[ $(cat "$work/stderr") == "tallowen: $work/ref/1400000001.dat: $html_refused" ]]; echo $?)" \
  "$(cat "$work/stderr")"
check reference-titles "$([[ $(titles_of "$work/ref") == "$dat_titles" ]]; echo $?)" \
  "$(titles_of "$work/ref" | cut -c 1-40)"
untimed_copy "$work/ref" "$work/reference-pages"
cmp -s "$work/dats/1400000001.dat" "$work/ref/1400000001.dat"
check reference-html-unchanged $?
tr -d '\r' <"$work/ref-home/tallowen.ini" | sort >"$work/reference-points"
# Every thread's read point: its number of posts (1 to 9 less the page).
check reference-points "$([[ $(grep -c '^http' "$work/reference-points") == 9 &&
  $(grep -c '1300000009/=4$' "$work/reference-points") == 1 ]]; echo $?)"

run_archive() {  # run_archive HOME OPERANDS...
  "$tool" convert --home "$1" --offline --board "$board" -j 4 "${@:2}"
}
for case in twice at-once half; do
  rm -rf "${work:?}/in" "${work:?}/home" && cp -r "${work:?}/dats" "${work:?}/in"
  case $case in
  twice)
    run_archive "$work/home" "$work/in" >/dev/null 2>&1
    run_archive "$work/home" "$work/in" >"$work/stdout" 2>"$work/stderr"
    code=$? expected="tallowen: converted 0 of 10 files in S; 9 already converted; 1 failed"
    ;;
  at-once)
    run_archive "$work/home" "$work/in" >"$work/stdout1" 2>"$work/stderr1" &
    first=$!
    run_archive "$work/home" "$work/in" >"$work/stdout" 2>"$work/stderr"
    code=$?
    wait "$first"
    # Between them the runs converted each file once, and each found the
    # files the other converted.
    pattern='^tallowen: converted ([0-9]+) of 10 files in S; (([0-9]+) already converted( \([0-9]+ of them given back their read points\))?; )?1 failed$'
    converted=0 found=0
    for out in "$work/stdout1" "$work/stdout"; do
      [[ $(summary "$out") =~ $pattern ]] &&
        converted=$((converted + BASH_REMATCH[1])) found=$((found + ${BASH_REMATCH[3]:-0}))
    done
    check at-once-summaries "$([[ $converted == 9 && $found == 9 && $(cat "$work/stderr1") == \
      "tallowen: $work/in/1400000001.dat: $html_refused" ]]; echo $?)" "$(cat "$work/stdout1" "$work/stdout")"
    expected=$(summary "$work/stdout")
    ;;
  half)
    run_archive "$work/home" "$work/in/1300000001.dat" "$work/in/1300000005.dat" \
      "$work/in/1300000009.dat" >/dev/null 2>&1
    run_archive "$work/home" "$work/in" >"$work/stdout" 2>"$work/stderr"
    code=$? expected="tallowen: converted 6 of 10 files in S; 3 already converted; 1 failed"
    ;;
  esac
  check "$case-exit" "$([[ $code == 1 && $(summary "$work/stdout") == "$expected" ]]; echo $?)" \
    "exit $code $(cat "$work/stdout")"
  check "$case-messages" "$([[ $(cat "$work/stderr") == "tallowen: $work/in/1400000001.dat: $html_refused" ]]; echo $?)" \
    "$(cat "$work/stderr")"
  same_run "$case" "$work/in" "$work/home"
done

# The single-file convert twice: the second leaves page and read point.
url=http://$host/test/read.cgi/poem/1300000002/
get=http://$host/poem/dat/1300000002.dat
rm -rf "${work:?}/home" && cp "${work:?}/dats/1300000002.dat" "${work:?}/one.dat"
"$tool" convert --home "$work/home" --offline --url "$url" --get-url "$get" "$work/one.dat" >/dev/null
cp "$work/one.dat" "$work/one-first.dat" && cp "$work/home/tallowen.ini" "$work/ini-first"
"$tool" convert --home "$work/home" --offline --url "$url" --get-url "$get" "$work/one.dat" \
  >"$work/stdout" 2>"$work/stderr"
code=$?
check single-twice "$([[ $code == 0 && ! -s $work/stdout && $(cat "$work/stderr") == \
  "tallowen: $work/one.dat: already converted: a page of this tool, left as it was" ]]; echo $?)" \
  "exit $code $(cat "$work/stdout" "$work/stderr")"
cmp -s "$work/one.dat" "$work/one-first.dat" && cmp -s "$work/home/tallowen.ini" "$work/ini-first"
check single-twice-unchanged $?
# The same page in lower case is no page of this tool (whose opening is
# exact): the single-file convert makes the component's page of it, and says
# that it was no dat file.
tr 'A-Z' 'a-z' <"$work/one-first.dat" >"$work/lower.dat"
"$tool" convert --home "$work/home" --offline --url "$url" --get-url "$get" -o "$work/out.html" \
  "$work/lower.dat" >"$work/stdout" 2>"$work/stderr"
code=$?
check single-lower-case "$([[ $code == 0 && -e $work/out.html && $(cat "$work/stderr") == \
  "tallowen: $work/lower.dat: warning: an HTML page (what a server sends instead of a dat file), \
no dat file" ]]; echo $?)" "exit $code $(cat "$work/stderr")"
# A run that waits for the turn of a dat file while another replaces it by
# its page reads the page, not the dat file it opened: nothing is converted.
cp "$work/dats/1300000002.dat" "$work/awaited.dat"
python3 - "$tool" "$work/home" "$url" "$get" "$work/awaited.dat" "$work/one-first.dat" \
  >"$work/stdout" 2>"$work/stderr" <<'PY'
import fcntl, os, shutil, subprocess, sys, time
tool, home, url, get, path, page = sys.argv[1:]
held = open(path, "rb")
fcntl.flock(held, fcntl.LOCK_EX)
run = subprocess.Popen([tool, "convert", "--home", home, "--offline", "--url", url,
                        "--get-url", get, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
# The run has opened the file when one of its descriptors names it.
deadline = time.monotonic() + 5
def opened():
    try:
        return any(os.readlink(f"/proc/{run.pid}/fd/{fd}") == path
                   for fd in os.listdir(f"/proc/{run.pid}/fd"))
    except OSError:
        return False
while not opened():
    if time.monotonic() > deadline or run.poll() is not None:
        run.kill()
        sys.exit("the run never opened " + path)
shutil.copyfile(page, path + ".new")
os.rename(path + ".new", path)
held.close()
out, err = run.communicate(timeout=20)
sys.stdout.buffer.write(out)
sys.stderr.buffer.write(err)
sys.exit(run.returncode)
PY
code=$?
check awaited-turn-replaced "$([[ $code == 0 && ! -s $work/stdout && $(cat "$work/stderr") == \
  "tallowen: $work/awaited.dat: already converted: a page of this tool, left as it was" ]] &&
  cmp -s "$work/awaited.dat" "$work/one-first.dat"; echo $?)" \
  "exit $code $(cat "$work/stdout" "$work/stderr")"

# ---------------------------------------------------------------------------
# The thread list, from a loopback server that counts the requests: it lists
# threads 1 to 3 (and one that is not in the folder), answers 404, or never
# answers.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$port" "$work" <<'PY' >/dev/null 2>&1 &
import http.server, sys, threading
port, work = int(sys.argv[1]), sys.argv[2]
lines = [f'<a href="{1300000000 + n}/l50">{n}: 一覧の題{n} (2)</a><br>' for n in (1, 2, 3)]
lines.append('<a href="1200000000/l50">4: ほかの題 (9)</a><br>')
page = ("<html><head><title>板</title></head><body>\n" + "\n".join(lines) + "\n</body></html>\n").encode("cp932")
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(f"{work}/mode") as f:
            mode = f.read().strip()
        with open(f"{work}/requests", "a") as f:
            f.write(self.path + "\n")
        if mode == "hang":
            threading.Event().wait(600)
        elif mode == "list" and self.path == "/poem/subback.html":
            self.send_response(200)
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
        else:
            self.send_error(404)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
PY
servers+=($!)
for _ in $(seq 600); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done
connect=(--connect-to "$host:80:127.0.0.1:$port")
cache_of_list=$(printf '[poem]\r\n1300000001=一覧の題1\r\n1300000002=一覧の題2\r\n1300000003=一覧の題3\r\n1200000000=ほかの題\r\n')
old_cache=$(printf '[poem]\r\n1300000002=古い題\r\n[other]\r\n1=別の板\r\n')

# case: NAME, server mode, options, cache before ("folder": a folder stands
# there, so that it can be neither read nor written), requests, titles, cache
# after. One job where a cached title is replaced by the list's: the pages
# converted before the refill keep the old one.
while IFS='|' read -r name mode options before requests titles after; do
  rm -rf "${work:?}/in" "${work:?}/home" && cp -r "${work:?}/dats" "${work:?}/in" && rm "${work:?}/in/1400000001.dat"
  mkdir "$work/home" && : >"$work/requests" && echo "$mode" >"$work/mode"
  case $before in
  folder) mkdir "$work/home/$host.dat" ;;
  old) printf '%s' "$old_cache" | iconv -f UTF-8 -t CP932 >"$work/home/$host.dat" ;;
  esac
  # shellcheck disable=SC2086
  timeout 600 "$tool" convert --home "$work/home" "${connect[@]}" $options --board "$board" \
    "$work/in" >"$work/stdout" 2>"$work/stderr"
  code=$?
  # A cache that cannot be written loses the list's titles: said, and exit 1.
  want_code=0 want_stderr=""
  if [[ $before == folder ]]; then
    want_code=1
    want_stderr="tallowen: $work/home/$host.dat: could not be written (1 write failed); the titles it was to keep are lost"
  fi
  check "$name-exit" "$([[ $code == "$want_code" && $(cat "$work/stderr") == "$want_stderr" &&
    $(summary "$work/stdout") == "tallowen: converted 9 of 9 files in S; 0 failed" ]]; echo $?)" \
    "exit $code $(head -c 300 "$work/stdout" "$work/stderr")"
  got=$(grep -c . "$work/requests")
  check "$name-requests" "$([[ $got == "$requests" ]] &&
    { [[ $got == 0 ]] || [[ $(sort -u "$work/requests") == /poem/subback.html ]]; }; echo $?)" \
    "$got requests: $(head -3 "$work/requests")"
  case $titles in
  dat) want=$dat_titles ;;
  list) want=$list_titles ;;
  old) want=$(sed 's/^1300000002=.*/1300000002=古い題/' <<<"$dat_titles") ;;
  esac
  got=$(titles_of "$work/in")
  check "$name-titles" "$([[ $got == "$want" ]]; echo $?)" "$(diff <(echo "$want") <(echo "$got") | cut -c 1-60)"
  cache=$work/home/$host.dat
  case $after in
  none) check "$name-cache" "$([[ ! -e $cache ]]; echo $?)" ;;
  folder) check "$name-cache" "$([[ -d $cache ]]; echo $?)" ;;
  list) check "$name-cache" "$([[ $(iconv -f CP932 -t UTF-8 "$cache") == "$cache_of_list" ]]; echo $?)" ;;
  old) check "$name-cache" "$([[ $(iconv -f CP932 -t UTF-8 "$cache") == "$old_cache" ]]; echo $?)" ;;
  old+list)
    check "$name-cache" "$([[ $(iconv -f CP932 -t UTF-8 "$cache") == \
      "$(printf '[poem]\r\n1300000002=一覧の題2\r\n1300000001=一覧の題1\r\n1300000003=一覧の題3\r\n1200000000=ほかの題\r\n[other]\r\n1=別の板\r\n')" ]]; echo $?)" \
      "$(od -c "$cache" | head -5)"
    ;;
  esac
done <<'EOF'
list|list|-j 4|none|1|list|list
list-failing|404|-j 4|none|1|dat|none
list-hanging|hang|-j 4|none|1|dat|none
list-old-cache|list|-j 1|old|1|list|old+list
offline-old-cache|list|--offline -j 4|old|0|old|old
offline-no-cache|list|--offline -j 4|none|0|dat|none
list-cache-a-folder|list|-j 4|folder|1|list|folder
EOF

# Ctrl-C while the list's download hangs: the download is abandoned, not
# waited for (curl would give up by itself after 15 s without data).
rm -rf "${work:?}/in" "${work:?}/home" && cp -r "${work:?}/dats" "${work:?}/in" && rm "${work:?}/in/1400000001.dat"
mkdir "$work/home" && : >"$work/requests" && echo hang >"$work/mode"
python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
  "$tool" convert --home "$work/home" "${connect[@]}" --board "$board" -j 1 "$work/in" \
  >"$work/stdout" 2>"$work/stderr" &
pid=$!
for _ in $(seq 6000); do [[ -s $work/requests ]] && break; sleep 0.05; done
sent=$(date +%s%N)
kill -INT "$pid"
wait "$pid"
code=$?
waited_ms=$((($(date +%s%N) - sent) / 1000000))
check abandoned-download "$([[ $code == 130 || $code == 0 ]] && [[ $waited_ms -lt 15000 ]]; echo $?)" \
  "(exit $code after ${waited_ms} ms; $(cat "$work/stdout" "$work/stderr"))"

# The single-file convert keeps the component's rules: offline, a title the
# cache lacks deletes the cache and leaves the title empty.
rm -rf "${work:?}/home" && mkdir "${work:?}/home"
printf '%s' "$old_cache" | iconv -f UTF-8 -t CP932 >"$work/home/$host.dat"
cp "$work/dats/1300000004.dat" "$work/one.dat"
"$tool" convert --home "$work/home" --offline --url "http://$host/test/read.cgi/poem/1300000004/" \
  --get-url "http://$host/poem/dat/1300000004.dat" "$work/one.dat" >"$work/stdout"
check single-offline-miss "$([[ $(sed -n 2p "$work/stdout") == PageTitle= && ! -e $work/home/$host.dat ]]; echo $?)" \
  "$(cat "$work/stdout")"

# ---------------------------------------------------------------------------
# The dat with stray NULs, as the component converts it: a NUL in the mail
# field is written as a reference in the link; a post block is cut at its
# first NUL (the date of post 3, the body of post 4).
python3 - "$work/expected.html" <<'PY'
import sys
back = "<P><A HREF=http://news.board.example.jp/poem/>掲示板に戻る</A></P>\r\n"
form = ("<FORM METHOD=POST ACTION=../test/bbs.cgi>\r\n"
        "<INPUT TYPE=SUBMIT VALUE=\"書き込む\" NAME=SUBMIT>名前： <INPUT NAME=FROM SIZE=19>"
        "E-mail<FONT SIZE=1> (省略可) </FONT>: <INPUT NAME=mail SIZE=19><BR>\r\n"
        "<TEXTAREA ROWS=5 COLS=70 WRAP=OFF NAME=MESSAGE></TEXTAREA>"
        "<INPUT TYPE=HIDDEN NAME=bbs VALUE=poem>\r\n"
        "<INPUT TYPE=HIDDEN NAME=key VALUE=1300000009>\r\n"
        "<INPUT TYPE=HIDDEN NAME=time VALUE=T>\r\n</FORM>\r\n")
blocks = [
    "<A NAME=#1>\u3000</A><BR>1:名無し 2009/04/01<BR><BR>\r\n 一つ目 <>題<BR><BR>",
    "<A NAME=#2>\u3000</A><BR>2:<A HREF=mailto:x&#0;y>太郎</A> 2009/04/02<BR><BR>\r\n 二つ目 <BR><BR>",
    "<A NAME=#3>\u3000</A><BR>3:三郎 2009/04",
    "<A NAME=#4>\u3000</A><BR>4:四郎 2009/04/04<BR><BR>\r\n 四つ",
]
page = ("<HTML><HEAD><TITLE>題名9</TITLE><META HTTP-EQUIV=\"Content-type\" "
        "CONTENT=\"text/html;charset=x-sjis\"></HEAD>\r\n<BODY BGCOLOR=#FFFFFF TEXT=#000000>\r\n"
        + back + form + " ".join(blocks) + " " * (1101 - len(blocks)) + back + form
        + "</BODY></HTML>\r\n\r\n")
with open(sys.argv[1], "wb") as f:
    f.write(page.encode("cp932"))
PY
cmp -s "$work/expected.html" "$work/reference-pages/1300000009.dat"
check stray-nuls-page $? "$(cmp "$work/expected.html" "$work/reference-pages/1300000009.dat")"

# Compressed files, by their signatures: refused, left as they were.
mkdir "$work/packed"
python3 - "$work/packed" <<'PY'
import bz2, gzip, io, lzma, sys, zipfile
folder = sys.argv[1]
dat = "名無し<>sage<>2009/04/01<> 一つ目 <>題名\n".encode("cp932") * 50
zipped = io.BytesIO()
with zipfile.ZipFile(zipped, "w") as z:
    z.writestr("1.dat", dat)
files = {
    1: gzip.compress(dat), 2: bz2.compress(dat), 3: lzma.compress(dat),
    4: b"\x28\xb5\x2f\xfd" + dat, 5: zipped.getvalue(), 6: b"7z\xbc\xaf\x27\x1c" + dat,
}
for n, data in files.items():
    with open(f"{folder}/{1500000000 + n}.dat", "wb") as f:
        f.write(data)
PY
cp -r "$work/packed" "$work/packed-copy"
"$tool" convert --home "$work/home" --offline --board "$board" "$work/packed" \
  >"$work/stdout" 2>"$work/stderr"
code=$?
p=$work/packed
check compressed-refused "$([[ $code == 1 && $(summary "$work/stdout") == \
  "tallowen: converted 0 of 6 files in S; 6 failed" && $(sort "$work/stderr") == \
  "tallowen: $p/1500000001.dat: a gzip file (compressed), not a page; left as it was
tallowen: $p/1500000002.dat: a bzip2 file (compressed), not a page; left as it was
tallowen: $p/1500000003.dat: an xz file (compressed), not a page; left as it was
tallowen: $p/1500000004.dat: a zstd file (compressed), not a page; left as it was
tallowen: $p/1500000005.dat: a zip file (compressed), not a page; left as it was
tallowen: $p/1500000006.dat: a 7z file (compressed), not a page; left as it was" ]]; echo $?)" \
  "exit $code $(cat "$work/stdout" "$work/stderr")"
diff -r "$work/packed-copy" "$work/packed" >/dev/null
check compressed-unchanged $?
"$tool" convert --home "$work/home" --offline --url "http://$host/test/read.cgi/poem/1500000001/" \
  --get-url "http://$host/poem/dat/1500000001.dat" "$work/packed/1500000001.dat" >"$work/stdout" 2>"$work/stderr"
code=$?
check compressed-single "$([[ $code == 1 && ! -s $work/stdout && $(cat "$work/stderr") == \
  "tallowen: $p/1500000001.dat: a gzip file (compressed), not a page; left as it was" ]]; echo $?)" \
  "exit $code $(cat "$work/stderr")"

finish
