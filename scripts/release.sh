#!/usr/bin/env bash
# Makes a release from a clean tree: both DLLs in Release and the setup
# program, stopping at the first part that cannot be built.
#
#   scripts/release.sh [--cert CERT --key KEY]
#
# With a certificate and its private key, both DLLs, the uninstaller and the
# setup program are Authenticode-signed (osslsigncode). The result:
# build/release-x86/installer/tallowen-setup-VERSION.exe. The DLLs it holds
# carry no symbol table; what was stripped is kept for reading crash reports
# in build/release-x86/installer/{x86,x64}/tallowen.dll.debug.
set -euo pipefail
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${repo_root}"

# Given empty unless asked for: the build folder's cache keeps them otherwise.
cert="" key=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cert) cert="$(realpath "$2")"; shift 2 ;;
    --key) key="$(realpath "$2")"; shift 2 ;;
    *) echo "usage: scripts/release.sh [--cert CERT --key KEY]" >&2; exit 2 ;;
  esac
done
if { [[ -z ${cert} ]] && [[ -n ${key} ]]; } || { [[ -n ${cert} ]] && [[ -z ${key} ]]; }; then
  echo "release.sh: signing needs both --cert and --key" >&2
  exit 2
fi

cmake --preset release-x64
cmake --build --preset release-x64 --target tallowen_dll
# The 32-bit build's configuration fails when it cannot make the setup.
cmake --preset release-x86 "-DTALLOWEN_SIGN_CERT=${cert}" "-DTALLOWEN_SIGN_KEY=${key}"
cmake --build --preset release-x86 --target tallowen_setup
version="$(sed -n 's/^project(tallowen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
setup="build/release-x86/installer/tallowen-setup-${version}.exe"
if [[ ! -f ${setup} ]]; then
  echo "release.sh: no setup program was made (${setup})" >&2
  exit 1
fi
# The DLLs the setup holds, as stripped: no symbol table, the debug files beside.
python3 tests/installer/check_stripped.py x86_64-w64-mingw32-objdump \
  build/release-x86/installer/x86/tallowen.dll build/release-x86/installer/x64/tallowen.dll
echo "release.sh: ${setup}"
echo "release.sh: keep with it build/release-x86/installer/x86/tallowen.dll.debug and" \
  "build/release-x86/installer/x64/tallowen.dll.debug"
