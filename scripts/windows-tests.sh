#!/usr/bin/env bash
# Runs the tests of a Windows preset as scripts/test.sh does (which starts it
# inside scripts/with-32bit.sh where 32-bit programs are wanted), writing
# CTest's output to LOG: in the sandbox of test-sandbox.sh (small disks, file
# permissions that hold), against a wineserver started there and stopped at
# the end. A wineserver started outside would not see the sandbox's disks: it
# is stopped first.
#
#   windows-tests.sh PRESET LOG [CTEST-OPTIONS...]    exit status: CTest's
set -uo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${repo_root}"
preset=$1
log=$2
shift 2

bash scripts/wine-run.sh --stop || true
exec bash scripts/test-sandbox.sh "build/${preset}/small-disks" bash -c '
  status=0
  bash scripts/wine-run.sh --setup && ctest --preset "$1" "${@:3}" >"$2" 2>&1 || status=$?
  bash scripts/wine-run.sh --stop || true
  exit "${status}"' _ "${preset}" "${log}" "$@"
