"""Compares what convert.vbs left in its work folder with the expected files.

The dat page carries the time of the conversion (the post form's time field,
local time in seconds); its expected file holds @STAMP@ there, and the page
must equal it for one second between the recorded start and end of the run.
"""
import calendar
import sys
import time
from pathlib import Path

work = Path(sys.argv[1])
expected = Path(sys.argv[2])
domain = sys.argv[3]
started, ended = int(sys.argv[4]), int(sys.argv[5])
temp = sys.argv[6]

failures = []


def local_stamps():
    return {calendar.timegm(time.localtime(t)) for t in range(started - 1, ended + 2)}


def check_page(name, expected_name, stamped=False):
    actual = (work / name).read_bytes()
    template = (expected / expected_name).read_bytes()
    if stamped:
        if not any(actual == template.replace(b"@STAMP@", str(s).encode()) for s in local_stamps()):
            failures.append(f"{name}: differs from {expected_name}")
    elif actual != template:
        failures.append(f"{name}: differs from {expected_name}")


check_page("thread.dat", "thread.dat.html", stamped=True)
check_page("thread2.dat", "thread.dat.html", stamped=True)
check_page("thread_page.html", "thread_page.txt")
check_page("subback.html", "subback.txt")
if (work / "other.txt").read_bytes() != b"not converted\n":
    failures.append("other.txt: changed")
if (work / "empty.dat").read_bytes() != b"":
    failures.append("empty.dat: changed")

host = f"http://news.{domain}"
thread = f"{host}/test/read.cgi/news/1100000000/"
title = "テストスレッド"
list_title = "ニュース速報＠スレッド一覧"
file_not_found = "error 53\tFile not found\ttallowen.extend"
rows = [
    ["dat", "1", "3", title, "text/html", "1", "2", thread],
    ["dat seen by a second object", "1", "3", title, "text/html", "1", "2", thread],
    ["dat again", "1", "3", title, "text/html", "1", "2", thread + "#3"],
    ["thread page", "0", "3", title, "text/html", "1", "2", thread + "#3"],
    ["thread list", "0", "3", list_title, "text/html", "1", "2", thread + "#3"],
    ["no kind", "1", "3", list_title, "text/html", "1", "2", thread + "#3"],
    ["missing file", *file_not_found.split("\t")],
    ["empty arguments", "error 52", "Bad file name or number", "tallowen.extend"],
    ["empty dat", "error 5", "Invalid procedure call or argument", "tallowen.extend"],
]
actual_rows = [line.split("\t") for line in
               (work / "results.txt").read_bytes().decode("utf-16").splitlines()]
for want, got in zip(rows, actual_rows):
    if want != got:
        failures.append(f"{want[0]}: {got} expected {want}")
if len(actual_rows) != len(rows):
    failures.append(f"{len(actual_rows)} results, expected {len(rows)}")

# The thread list was downloaded once, through RequestURL with the arguments
# the host's method takes, as the stand-in host recorded the call: the window,
# the URL and the file by reference ("&"), which the host insists on; the
# second dat found its title in the cache.
log = (work / "host.log").read_bytes().decode("utf-8").splitlines()
want_log = [f'RequestURL &4660 &"{host}/news/subback.html" "" "" &"{temp}\\bbslist.tmp" 0']
if log != want_log:
    failures.append(f"host log {log}, expected {want_log}")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
