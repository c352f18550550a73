#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the demo need:
# native and mingw-w64 (x64 and i686) compilers, GoogleTest, Wine 64- and
# 32-bit, a virtual X server, Japanese fonts, the locale sources, and Python
# with its standard library (the demo's loopback HTTP server uses
# http.server, which python3-minimal lacks).
# Runs non-interactively as root (or through sudo when it is there) and does
# nothing when everything is already installed.
set -euo pipefail

amd64_packages=(
  cmake g++ make
  googletest libgtest-dev libbenchmark-dev
  libcurl4-openssl-dev
  clang-format
  g++-mingw-w64-x86-64-posix mingw-w64-tools libwine-dev
  wine64 fonts-wine xvfb locales fonts-ipafont-gothic imagemagick
  python3
)
# The i686 compiler is an amd64 package; only Wine's 32-bit half is i386.
i386_packages=(g++-mingw-w64-i686-posix wine32:i386)

if [[ ${EUID} -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "install-deps.sh: run as root (no sudo here)" >&2
  exit 1
fi

# True when the package (name or name:arch) is fully installed.
installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" == installed ]]
}

missing=()
for p in "${amd64_packages[@]}" "${i386_packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# g++-mingw-w64-x86-64-win32 switches the x86_64-w64-mingw32-g++ alternative
# to a compiler without std::thread; the toolchain files name the -posix
# compilers explicitly, so it does no harm when present, but never install it.

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps.sh: adding the i386 architecture"
  "${as_root[@]}" dpkg --add-architecture i386
fi

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps.sh: all packages present"
  exit 0
fi

apt_options=(-y -q --no-install-recommends -o Dpkg::Options::=--force-confdef
             -o Dpkg::Options::=--force-confold)
echo "install-deps.sh: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
# One transaction: wine32:i386 must match wine64's version exactly, and apt
# upgrades the shared amd64 libraries it needs alongside.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install "${apt_options[@]}" "${amd64_packages[@]}" "${i386_packages[@]}"

for p in "${amd64_packages[@]}" "${i386_packages[@]}"; do
  installed "$p" || { echo "install-deps.sh: $p did not install" >&2; exit 1; }
done
echo "install-deps.sh: done"
