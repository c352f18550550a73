#!/usr/bin/env bash
# Runs the tests of a Windows preset as scripts/test.sh does (which starts it
# inside scripts/with-32bit.sh where 32-bit programs are wanted), writing
# CTest's output to LOG:
#  - every test but one in the sandbox of test-sandbox.sh (small disks, file
#    permissions that hold), against a wineserver started there and stopped at
#    the end; a wineserver started outside would not see the sandbox's disks,
#    so it is stopped first;
#  - then the screenshots of the interactive setup outside it, as root: in the
#    sandbox, during a whole run, its clicks twice found the folder page never
#    settling (alone there it passes), which is not yet understood.
#
#   windows-tests.sh PRESET LOG [CTEST-OPTIONS...]    exit status: CTest's
set -uo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${repo_root}"
preset=$1
log=$2
shift 2
outside='^installer_screenshot$'

bash scripts/wine-run.sh --stop || true
status=0
bash scripts/test-sandbox.sh "build/${preset}/small-disks" bash -c '
  status=0
  bash scripts/wine-run.sh --setup &&
    ctest --preset "$1" --exclude-regex "$3" "${@:4}" >"$2" 2>&1 || status=$?
  bash scripts/wine-run.sh --stop || true
  exit "${status}"' _ "${preset}" "${log}" "${outside}" "$@" || status=$?
if [[ ${status} -eq 0 ]]; then
  bash scripts/wine-run.sh --setup &&
    ctest --preset "${preset}" --tests-regex "${outside}" --no-tests=ignore "$@" \
      >>"${log}" 2>&1 || status=$?
  bash scripts/wine-run.sh --stop || true
fi
exit "${status}"
