#!/usr/bin/env bash
# The test command: installs what is missing, then configures, builds and
# tests every configuration in turn (CMake presets), stopping at the first
# failure:
#   native       Linux, g++
#   native-asan  Linux, g++ with AddressSanitizer and UndefinedBehaviorSanitizer
#   windows-x64  64-bit Windows build, tests under Wine
#   windows-x86  32-bit Windows build, tests under Wine
# and, after the native ones, "fuzz": the libFuzzer targets built with clang
# and each run for a few seconds from its corpus (scripts/fuzz.sh), so that
# they keep building and their corpus keeps passing.
#
#   bash scripts/test.sh [preset...]     (default: all four and fuzz)
#
# Build trees go to build/<preset>; each preset's full CTest output is kept in
# build/<preset>/ctest.log; when a test fails, the run prints that log and
# then the end of each failed test's own output. The Windows tests share one
# Wine prefix, build/wineprefix (or $TALLOWEN_WINEPREFIX), whose wineserver
# and virtual display are stopped at the end.
# The Windows tests run with 32-bit programs enabled (scripts/with-32bit.sh):
# natively where the kernel runs them, through qemu-i386 where it does not. A
# machine where neither works fails the run, unless TALLOWEN_SKIP_X86=1, which
# leaves out the windows-x86 preset and every other test that needs 32-bit
# programs (the x86 DLL, the one most hosts load, then goes untested).
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${repo_root}"

presets=("$@")
if [[ ${#presets[@]} -eq 0 ]]; then
  presets=(native native-asan fuzz windows-x64 windows-x86)
fi
skip_x86=${TALLOWEN_SKIP_X86:-0}
[[ ${skip_x86} == 0 ]] || skip_x86=1

started=${SECONDS}
elapsed() { printf '%dm%02ds' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)); }
step() { echo; echo "=== [$(elapsed)] $*"; }

step "install-deps"
bash scripts/install-deps.sh

if [[ ! -d ../shared/samples ]]; then
  echo "test.sh: note: ${repo_root}/../shared/samples is missing; tests of the real samples will fail" >&2
fi

# Both Windows builds share one prefix: a 64-bit prefix runs 32-bit programs
# too (with wine32 installed), and it is created only once.
export TALLOWEN_WINEPREFIX="${TALLOWEN_WINEPREFIX:-${repo_root}/build/wineprefix}"
wine_used=0
stop_wine() {
  if [[ ${wine_used} -eq 1 ]]; then
    bash scripts/wine-run.sh --stop || true
  fi
}
trap stop_wine EXIT

# CTest options that leave out what needs 32-bit programs, when asked to.
skip_options=()
if [[ ${skip_x86} -eq 1 ]]; then
  echo "test.sh: WARNING: TALLOWEN_SKIP_X86=1: the windows-x86 preset and every test" \
       "that needs 32-bit programs are left out; the x86 DLL is not tested." >&2
  kept=()
  for preset in "${presets[@]}"; do
    [[ ${preset} == windows-x86 ]] || kept+=("${preset}")
  done
  presets=("${kept[@]}")
  skip_options=(--label-exclude needs-32bit)
fi

# Runs CTest for a preset; the Windows ones through scripts/windows-tests.sh,
# with 32-bit programs enabled, in a prefix created there (a prefix made
# without them lacks its 32-bit half).
run_ctest() {
  local preset=$1 log=$2
  if [[ ${preset} != windows-* ]]; then
    ctest --preset "${preset}" >"${log}" 2>&1
    return
  fi
  # A folder of another user for the sandbox (test-sandbox.sh), made out here,
  # where root may give a file away.
  install -d -m 0755 -o 65534 -g 65534 "build/${preset}/small-disks/of-another-user"
  if [[ ${skip_x86} -eq 1 ]]; then
    bash scripts/windows-tests.sh "${preset}" "${log}" "${skip_options[@]}"
  else
    bash scripts/with-32bit.sh bash scripts/windows-tests.sh "${preset}" "${log}"
  fi
}

for preset in "${presets[@]}"; do
  if [[ ${preset} == windows-* && ${skip_x86} -eq 0 ]] && ! bash scripts/with-32bit.sh --check; then
    echo "test.sh: this machine cannot run 32-bit programs, natively or through qemu-i386" \
         "(see above). Set TALLOWEN_SKIP_X86=1 to test without the 32-bit side." >&2
    exit 1
  fi
done

for preset in "${presets[@]}"; do
  if [[ ${preset} == fuzz ]]; then
    step "fuzz: build, and ${TALLOWEN_FUZZ_SECONDS:-10} s a target"
    bash scripts/fuzz.sh "${TALLOWEN_FUZZ_SECONDS:-10}"
    continue
  fi
  build_dir="build/${preset}"
  step "${preset}: configure"
  cmake --preset "${preset}"
  step "${preset}: build"
  cmake --build --preset "${preset}"
  [[ ${preset} == windows-* ]] && wine_used=1

  step "${preset}: test"
  log="${build_dir}/ctest.log"
  if run_ctest "${preset}" "${log}"; then
    # The summary: "100% tests passed, ..." and the total time.
    sed -n '/tests passed/,$p' "${log}"
  else
    status=$?
    cat "${log}"
    python3 scripts/failed-output.py "${build_dir}" || true
    echo "test.sh: ${preset}: tests FAILED (exit ${status}; log: ${repo_root}/${log})" >&2
    exit "${status}"
  fi
done

step "all done: ${presets[*]}"
