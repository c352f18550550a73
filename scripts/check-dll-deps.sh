#!/usr/bin/env bash
# Checks that Windows programs and DLLs import only Windows' own DLLs, so that
# they run on a bare Windows (and under Wine) without the compiler's runtime
# DLLs (libstdc++-6, libgcc_s_*, libwinpthread-1) or any other library beside
# them. Prints each file's imports; exits 1 when any file imports another DLL
# or is not a PE file.
#
#   check-dll-deps.sh [--objdump PROGRAM] FILE...
set -euo pipefail

objdump=""
if [[ ${1:-} == --objdump ]]; then
  objdump="$2"
  shift 2
fi
if [[ $# -eq 0 ]]; then
  echo "usage: check-dll-deps.sh [--objdump PROGRAM] FILE..." >&2
  exit 2
fi
if [[ -z ${objdump} ]]; then
  objdump=x86_64-w64-mingw32-objdump
fi

# Windows' own DLLs, lower case.
system_dlls=(
  kernel32 kernelbase ntdll msvcrt ucrtbase
  user32 gdi32 comctl32 comdlg32 shell32 shlwapi uxtheme imm32 winmm
  advapi32 ole32 oleaut32 rpcrt4 combase propsys urlmon
  version userenv psapi dbghelp secur32 crypt32 bcrypt ncrypt wintrust
  wininet winhttp ws2_32 iphlpapi dnsapi mswsock normaliz
)
is_system_dll() {
  local name="${1,,}"
  name="${name%.dll}"
  [[ ${name} == api-ms-win-* || ${name} == ext-ms-win-* ]] && return 0
  local d
  for d in "${system_dlls[@]}"; do
    [[ ${name} == "${d}" ]] && return 0
  done
  return 1
}

status=0
for file in "$@"; do
  if ! dump="$("${objdump}" -p "${file}" 2>&1)"; then
    echo "FAIL ${file}: ${dump}"
    status=1
    continue
  fi
  if ! grep -q '^Subsystem' <<<"${dump}"; then
    echo "FAIL ${file}: not a Windows program or DLL"
    status=1
    continue
  fi
  imports=()
  while read -r name; do
    imports+=("${name}")
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"${dump}")
  foreign=()
  for name in "${imports[@]}"; do
    is_system_dll "${name}" || foreign+=("${name}")
  done
  if [[ ${#foreign[@]} -gt 0 ]]; then
    echo "FAIL ${file}: imports ${foreign[*]} (all: ${imports[*]})"
    status=1
  else
    echo "ok   ${file}: ${imports[*]}"
  fi
done
exit "${status}"
