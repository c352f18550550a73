#!/usr/bin/env bash
# The limits an archive run meets, each failing what it must and no more:
# - a full disk (a small tmpfs in a mount namespace of the test's own) stops
#   the run between files with one message and a summary; the pages written
#   so far are kept, each with its read point, and no other;
# - a memory limit too small for one dat fails that file, named, and the run
#   goes on (not under AddressSanitizer, which cannot run under one);
# - in place, a page keeps its dat's owner, group and mode (as root, with a
#   file of another user); a KEY.dat that is a symbolic link stays one and
#   the file it leads to becomes the page;
# - the progress line fits a terminal of 30 columns; a run waiting for the
#   settings file's lock names its holder, and acknowledges Ctrl-C at once;
# - the forms --board takes, and the outputs it refuses (the folder of any
#   input however named); files of a folder not named *.dat are left out and
#   counted, not failed.
set -u
tool=$1
demo=$2
work=$(mktemp -d)
trap 'if [[ $BASHPID == "$$" ]]; then rm -rf "$work"; fi' EXIT
# shellcheck source=tests/tool/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
host=news.board.example.jp
board=http://$host/poem/
summary() { sed -E 's/in [0-9.]+ s \([0-9]+ files\/s\)/in S/' "$1"; }
points() { grep -c '^http' "$1/tallowen.ini" 2>/dev/null || echo 0; }

# ---------------------------------------------------------------------------
# A full disk: 200 pages of about 4 KB into 256 KB.
mkdir -p "$work/in" "$work/out"
for k in $(seq 1000 1199); do cp "$demo/1200000002.dat" "$work/in/$k.dat"; done
chmod u+w "$work/in"/*.dat
cp -r "$work/in" "$work/copy"
if unshare --mount --propagation private true 2>/dev/null || unshare --user --map-root-user --mount true 2>/dev/null; then
  as=(unshare --mount --propagation private)
  unshare --mount --propagation private true 2>/dev/null || as=(unshare --user --map-root-user --mount)
  "${as[@]}" bash -c 'mount -t tmpfs -o size=256k tmpfs "$1" || exit 99
    "${@:2}" >"$1.stdout" 2>"$1.stderr"; echo $? >"$1.code"; ls "$1" >"$1.pages"' \
    full "$work/out" "$tool" convert --home "$work/home" --offline --board "$board" -j 2 \
    -o "$work/out" "$work/in"
  code=$(cat "$work/out.code" 2>/dev/null)
  pages=$(grep -c . "$work/out.pages" 2>/dev/null)
  pattern="^tallowen: converted ([0-9]+) of 200 files in S; ([0-9]+) failed; stopped by a full disk: ([0-9]+) not started, the first of them $work/in/[0-9]+\.dat$"
  [[ $(summary "$work/out.stdout") =~ $pattern ]]
  matched=$?
  converted=${BASH_REMATCH[1]:-0} failed=${BASH_REMATCH[2]:-0} not_started=${BASH_REMATCH[3]:-0}
  check full-disk-summary "$([[ $code == 1 && $matched == 0 && $converted == "$pages" &&
    $failed -ge 1 && $failed -le 2 && $((converted + failed + not_started)) == 200 ]]; echo $?)" \
    "(exit $code, $pages pages; $(cat "$work/out.stdout"))"
  check full-disk-one-message "$([[ $(grep -c . "$work/out.stderr") == 1 ]] && grep -q \
    "^tallowen: $work/in/[0-9]*\.dat: not converted, left as it was: $work/out/[0-9]*\.dat: could not be written (the disk is full); the run stops after the files in progress, keeping the pages written$" \
    "$work/out.stderr"; echo $?)" "($(head -c 400 "$work/out.stderr"))"
  check full-disk-read-points "$([[ $(points "$work/home") == "$pages" ]]; echo $?)" \
    "($(points "$work/home") read points, $pages pages)"
  diff -r "$work/copy" "$work/in" >/dev/null
  check full-disk-inputs-unchanged $?
else
  echo "note: no mount namespace here; the full disk is not tested"
fi

# ---------------------------------------------------------------------------
# A memory limit: a dat of 1,101 posts of 9,000 characters (20 MB) needs more
# than 60 MB of address space beside the tool's own; five small ones do not.
if ldd "$tool" 2>/dev/null | grep -q libasan; then
  echo "note: AddressSanitizer: the memory limit is not tested"
else
  rm -rf "$work/mem" && mkdir "$work/mem"
  python3 - "$work/mem" <<'PY'
import sys
folder = sys.argv[1]
line = "名無し<>sage<>2009/04/01<> " + "あ" * 9000 + " <>"
with open(f"{folder}/1100000000.dat", "wb") as f:
    f.write("".join(line + ("題名" if n == 0 else "") + "\n" for n in range(1101)).encode("cp932"))
for k in range(1, 6):
    with open(f"{folder}/{1200000000 + k}.dat", "wb") as f:
        f.write("名無し<>sage<>2009/04/01<> 本文 <>題名\n".encode("cp932"))
PY
  cp "$work/mem/1100000000.dat" "$work/big.dat"
  (ulimit -v $((60 * 1024)) && exec "$tool" convert --home "$work/home-mem" --offline \
    --board "$board" -j 1 "$work/mem") >"$work/stdout" 2>"$work/stderr"
  code=$?
  check memory-one-file "$([[ $code == 1 && $(summary "$work/stdout") == \
    "tallowen: converted 5 of 6 files in S; 1 failed" && $(cat "$work/stderr") == \
    "tallowen: $work/mem/1100000000.dat: not enough memory to convert it; left as it was" ]] &&
    cmp -s "$work/big.dat" "$work/mem/1100000000.dat" && [[ $(points "$work/home-mem") == 5 ]]; echo $?)" \
    "(exit $code; $(cat "$work/stdout" "$work/stderr"))"
fi

# ---------------------------------------------------------------------------
# Owners and links, in place.
rm -rf "$work/own" "$work/elsewhere" && mkdir -p "$work/own" "$work/elsewhere"
cp "$demo/1200000002.dat" "$work/own/1300000001.dat"
cp "$demo/1200000002.dat" "$work/elsewhere/target.dat"
ln -s "$work/elsewhere/target.dat" "$work/own/1300000002.dat"
chmod 0640 "$work/own/1300000001.dat" "$work/elsewhere/target.dat"
if [[ $(id -u) == 0 ]]; then
  chown 65534:65534 "$work/own/1300000001.dat"
  owner=65534:65534
else
  owner=$(id -u):$(id -g)
fi
"$tool" convert --home "$work/home-own" --offline --board "$board" "$work/own" >"$work/stdout" 2>"$work/stderr"
code=$?
check owner-run "$([[ $code == 0 && ! -s $work/stderr ]]; echo $?)" "(exit $code $(cat "$work/stderr"))"
check owner-kept "$([[ $(stat -c '%u:%g %a' "$work/own/1300000001.dat") == "$owner 640" &&
  $(head -c 6 "$work/own/1300000001.dat") == '<HTML>' ]]; echo $?)" \
  "($(stat -c '%u:%g %a' "$work/own/1300000001.dat"))"
check link-kept "$([[ -L $work/own/1300000002.dat && $(readlink "$work/own/1300000002.dat") == \
  "$work/elsewhere/target.dat" && $(head -c 6 "$work/elsewhere/target.dat") == '<HTML>' &&
  $(stat -c '%a' "$work/elsewhere/target.dat") == 640 ]]; echo $?)"

# ---------------------------------------------------------------------------
# The progress line on a terminal of 30 columns: each redraw fits.
rm -rf "$work/wide" && mkdir "$work/wide"
for k in $(seq 1000 2999); do cp "$demo/1200000002.dat" "$work/wide/$k.dat"; done
chmod u+w "$work/wide"/*.dat
python3 - "$tool" "$work/home-wide" "$board" "$work/wide" >"$work/progress" <<'PY'
import fcntl, os, pty, struct, sys, termios
tool, home, board, folder = sys.argv[1:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(tool, [tool, "convert", "--home", home, "--offline", "--board", board, "-j", "2", folder])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 30, 0, 0))
out = b""
while True:
    try:
        data = os.read(fd, 65536)
    except OSError:
        break
    if not data:
        break
    out += data
os.waitpid(pid, 0)
sys.stdout.write(out.decode("utf-8", "replace"))
PY
python3 - "$work/progress" >"$work/widest" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8", newline="").read()
# Each redraw starts with CR and the erase of the line; the last erase is
# the line's clearing before the summary.
draws = [d.split(chr(13) + chr(10))[0] for d in text.split(chr(13) + chr(27) + "[K")[1:-1]]
print(max((len(d) for d in draws if "files" in d or "/" in d), default=0), len(draws))
PY
widest=$(cat "$work/widest")
check progress-fits "$([[ ${widest% *} -gt 0 && ${widest% *} -lt 30 ]]; echo $?)" "(widest, draws: $widest)"

# ---------------------------------------------------------------------------
# A run that waits for the settings file's lock, held by a process that runs:
# the holder is named, and Ctrl-C is acknowledged while the wait goes on.
rm -rf "$work/wait" "$work/home-wait" && mkdir -p "$work/wait" "$work/home-wait"
for k in $(seq 1000 1019); do cp "$demo/1200000002.dat" "$work/wait/$k.dat"; done
chmod u+w "$work/wait"/*.dat
python3 - "$tool" "$work/home-wait" "$board" "$work/wait" >"$work/waited" <<'PY'
import fcntl, os, pty, signal, subprocess, sys, time
tool, home, board, folder = sys.argv[1:]
holder = subprocess.Popen([sys.executable, "-c", "import fcntl, sys, time\n"
                           "f = open(sys.argv[1], 'a'); fcntl.flock(f, fcntl.LOCK_EX)\n"
                           "print('held', flush=True); sys.stdin.read()",
                           home + "/tallowen.ini.lock"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
holder.stdout.readline()
pid, fd = pty.fork()
if pid == 0:
    os.execv(tool, [tool, "convert", "--home", home, "--offline", "--board", board, folder])
out = b""
def read_until(text, seconds):
    global out
    deadline = time.monotonic() + seconds
    while text not in out and time.monotonic() < deadline:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        out += data
    return text in out
waited = read_until("which holds the settings file's lock".encode(), 600)
os.kill(pid, signal.SIGINT)
told = read_until(b"Ctrl-C: stopping after the files in progress", 600)
holder.stdin.close()
holder.wait()
read_until(b"tallowen: converted", 600)
os.waitpid(pid, 0)
print("waited" if waited else "not-waited", "told" if told else "not-told")
sys.stdout.write(out.decode("utf-8", "replace"))
PY
check lock-holder-named "$(grep -qE "waiting for process [0-9]+ \(python3\), which holds the settings file's lock" "$work/waited"; echo $?)" \
  "($(head -c 600 "$work/waited"))"
check lock-wait-acknowledges-ctrl-c "$([[ $(head -1 "$work/waited") == "waited told" ]]; echo $?)" \
  "($(head -c 600 "$work/waited"))"

# ---------------------------------------------------------------------------
# --board: http://HOST/BBS/ or its subback.html only (exit 2 otherwise, the
# forms accepted said); an empty folder to convert.
mkdir -p "$work/empty"
while IFS='|' read -r url want; do
  "$tool" convert --home "$work/home-usage" --offline --board "$url" "$work/empty" \
    >"$work/stdout" 2>"$work/stderr"
  code=$?
  if [[ $want == ok ]]; then
    check "board-$url" "$([[ $code == 0 ]]; echo $?)" "(exit $code $(cat "$work/stderr"))"
  else
    check "board-$url" "$([[ $code == 2 ]] && grep -qF "option '--board' takes a board's URL, \
http://HOST/BBS/ or http://HOST/BBS/subback.html" "$work/stderr"; echo $?)" \
      "(exit $code $(cat "$work/stderr"))"
  fi
done <<'EOF2'
http://news.board.example.jp/poem/|ok
http://news.board.example.jp/poem/subback.html|ok
http://pc11.board.example.jp/news_2-x/|ok
https://news.board.example.jp/poem/|usage
ftp://news.board.example.jp/poem/|usage
//news.board.example.jp/poem/|usage
news.board.example.jp/poem/|usage
http://news.board.example.jp/a/b/c/|usage
http://news.board.example.jp/ü/|usage
http://user:pw@news.board.example.jp/poem/|usage
http://news.board.example.jp:8080/poem/|usage
http://news.board.example.jp/poem|usage
http://news.board.example.jp//|usage
http://news.board.example.jp/test/read.cgi/poem/1/|usage
http://news.board.example.jp/poem/index.html|usage
EOF2
check board-no-password-stored "$(! grep -rqs 'pw@' "$work/home-usage"; echo $?)"

# --output naming the folder of an input, however the input is named: refused
# before anything is converted.
rm -rf "$work/o" && mkdir -p "$work/o/in/sub" && cp "$demo/1200000002.dat" "$work/o/in/1300000001.dat"
chmod u+w "$work/o/in/1300000001.dat" && cp "$work/o/in/1300000001.dat" "$work/o/copy.dat"
ln -s "$work/o/in" "$work/o/link"
while IFS='|' read -r name out input; do
  (cd "$work/o" && "$tool" convert --home "$work/home-usage" --offline --board "$board" -o "$out" \
    "$input") >"$work/stdout" 2>"$work/stderr"
  code=$?
  check "output-$name" "$([[ $code == 2 ]] && cmp -s "$work/o/copy.dat" "$work/o/in/1300000001.dat" &&
    grep -qE "option '--output': .* (is the folder of|lies inside) " "$work/stderr"; echo $?)" \
    "(exit $code $(cat "$work/stderr"))"
done <<'EOF2'
the-files-folder|in|in/1300000001.dat
with-a-slash|in/|./in/1300000001.dat
through-a-link|link|in/1300000001.dat
dot-dot|in/sub/..|in/../in/1300000001.dat
inside-the-folder|in/sub|in
the-folder-itself|in|in
EOF2
(cd "$work/o/in" && "$tool" convert --home "$work/home-usage" --offline --board "$board" -o . \
  1300000001.dat) >"$work/stdout" 2>"$work/stderr"
check output-dot-in-the-folder "$([[ $? == 2 ]]; echo $?)" "($(cat "$work/stderr"))"

# Files of a folder not named *.dat: left out, counted, no failure.
rm -rf "$work/mixed" && mkdir "$work/mixed" && cp "$demo/1200000002.dat" "$work/mixed/1300000001.dat"
chmod u+w "$work/mixed/1300000001.dat"
echo notes >"$work/mixed/README.txt" && echo x >"$work/mixed/list.html"
"$tool" convert --home "$work/home-usage" --offline --board "$board" "$work/mixed" >"$work/stdout" 2>"$work/stderr"
code=$?
check left-out "$([[ $code == 0 && ! -s $work/stderr && $(summary "$work/stdout") == \
  "tallowen: converted 1 of 1 files in S; 0 failed; 2 other files left out (not named *.dat)" &&
  $(cat "$work/mixed/README.txt") == notes ]]; echo $?)" "(exit $code $(cat "$work/stdout" "$work/stderr"))"

finish
