#!/usr/bin/env python3
"""Prints the output of every failed test of CTest's last run, the last
LINES lines of each (default 80), from BUILD/Testing/Temporary/LastTest.log
and from those of CTest runs in BUILD's subfolders (scripts/windows-tests.sh
runs the setup's walks from their own folder, beside the other tests).

CTest's console log names a failed test but holds none of its output; a CI
page that shows only the end of the run then says nothing of why.

  failed-output.py BUILD [LINES]
"""
import sys
from pathlib import Path

build = Path(sys.argv[1])
keep = int(sys.argv[2]) if len(sys.argv) > 2 else 80
logs = sorted(build.glob("**/Testing/Temporary/LastTest.log"))
for log in logs:
    name, output, in_output = None, [], False
    for line in log.read_text(encoding="utf-8", errors="replace").splitlines():
        if in_output:
            if line == "<end of output>":
                in_output = False
            else:
                output.append(line)
        elif line.startswith("Output:"):
            in_output, output = True, []
        elif " Test: " in line and line.split(" Test: ", 1)[0].replace("/", "").isdigit():
            name = line.split(" Test: ", 1)[1]
        elif line.startswith("Test Failed"):
            # The first line after "Output:" is the rule of dashes.
            body = output[1:] if output and set(output[0]) == {"-"} else output
            shown = body[-keep:]
            print(f"\n=== output of the failed test {name}"
                  + (f" (its last {keep} lines)" if len(body) > keep else "") + ":")
            print("\n".join(shown))
