#!/usr/bin/env bash
# The test command: installs what is missing, then configures, builds and
# tests every configuration in turn (CMake presets), stopping at the first
# failure:
#   native       Linux, g++
#   native-asan  Linux, g++ with AddressSanitizer and UndefinedBehaviorSanitizer
#   windows-x64  64-bit Windows build, tests under Wine
#   windows-x86  32-bit Windows build, tests under Wine
#
#   bash scripts/test.sh [preset...]     (default: all four)
#
# Build trees go to build/<preset>; each preset's full CTest output is kept in
# build/<preset>/ctest.log. The Windows tests share one Wine prefix,
# build/wineprefix (or $TALLOWEN_WINEPREFIX), whose wineserver and virtual
# display are stopped at the end.
# Where 32-bit Linux programs cannot run (some virtual machines), the
# windows-x86 tests are skipped with a warning, unless TALLOWEN_REQUIRE_X86=1.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${repo_root}"

presets=("$@")
if [[ ${#presets[@]} -eq 0 ]]; then
  presets=(native native-asan windows-x64 windows-x86)
fi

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

# Whether this machine runs 32-bit Linux programs (Wine's 32-bit half needs
# it; some virtual machines and containers lack it).
runs_32bit() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

for preset in "${presets[@]}"; do
  build_dir="build/${preset}"
  step "${preset}: configure"
  cmake --preset "${preset}"
  step "${preset}: build"
  cmake --build --preset "${preset}"

  if [[ ${preset} == windows-* ]]; then
    wine_used=1
    if [[ ${preset} == windows-x86 ]] && ! runs_32bit; then
      if [[ -n ${TALLOWEN_REQUIRE_X86:-} ]]; then
        echo "test.sh: this machine cannot run 32-bit programs (/usr/lib/wine/wine fails)" >&2
        exit 1
      fi
      echo "test.sh: WARNING: this machine cannot run 32-bit programs (/usr/lib/wine/wine" \
           "fails); the windows-x86 tests are skipped, only the imported DLLs are checked." >&2
      step "${preset}: DLL imports"
      # The build's own files: not CMake's probes, not a Wine prefix's DLLs.
      mapfile -t binaries < <(find "${build_dir}" \( -path "${build_dir}/CMakeFiles" \
                               -o -name 'wineprefix*' \) -prune -o \
                               -type f \( -name '*.exe' -o -name '*.dll' \) -print | sort)
      bash scripts/check-dll-deps.sh --objdump i686-w64-mingw32-objdump "${binaries[@]}"
      continue
    fi
    step "${preset}: Wine prefix"
    bash scripts/wine-run.sh --setup
  fi

  step "${preset}: test"
  log="${build_dir}/ctest.log"
  if ctest --preset "${preset}" >"${log}" 2>&1; then
    # The summary: "100% tests passed, ..." and the total time.
    sed -n '/tests passed/,$p' "${log}"
  else
    status=$?
    cat "${log}"
    echo "test.sh: ${preset}: tests FAILED (exit ${status}; log: ${repo_root}/${log})" >&2
    exit "${status}"
  fi
done

step "all done: ${presets[*]}"
