#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the demo need:
# native and mingw-w64 (x64 and i686) compilers, GoogleTest, Wine 64- and
# 32-bit, a virtual X server, Japanese fonts, the locale sources, NSIS and
# the help compiler (chmcmd-3.2.2 in fp-utils-3.2.2), osslsigncode and openssl
# (signing, and the certificate of its test), lintian (the Debian package's
# test), and Python
# with its standard library (the demo's loopback HTTP server uses
# http.server, which python3-minimal lacks), and qemu-user from the
# release's backports suite, which runs Wine's 32-bit half where the kernel
# cannot run 32-bit programs (scripts/with-32bit.sh).
# Runs non-interactively as root (or through sudo when it is there) and does
# nothing when everything is already installed.
set -euo pipefail

amd64_packages=(
  cmake g++ make
  googletest libgtest-dev libbenchmark-dev
  libcurl4-openssl-dev
  clang-format clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools libwine-dev
  wine64 fonts-wine xvfb locales fonts-ipafont-gothic imagemagick
  python3
  nsis fp-utils-3.2.2 osslsigncode openssl
  dpkg-dev man-db lintian
)
# The i686 compiler is an amd64 package; only Wine's 32-bit half is i386.
i386_packages=(g++-mingw-w64-i686-posix wine32:i386)
# The release's own qemu-user runs Wine some 50 times slower than the
# backports one; that one is taken alone, not the rest of its source package.
backports_packages=(qemu-user)
backports_minimum_version=1:9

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

# True when the package is installed at least at the backports version.
installed_from_backports() {
  installed "$1" &&
    dpkg --compare-versions "$(dpkg-query -W -f='${Version}' "$1")" ge "${backports_minimum_version}"
}

missing=()
for p in "${amd64_packages[@]}" "${i386_packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_backports=()
for p in "${backports_packages[@]}"; do
  installed_from_backports "$p" || missing_backports+=("$p")
done
# g++-mingw-w64-x86-64-win32 switches the x86_64-w64-mingw32-g++ alternative
# to a compiler without std::thread; the toolchain files name the -posix
# compilers explicitly, so it does no harm when present, but never install it.

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps.sh: adding the i386 architecture"
  "${as_root[@]}" dpkg --add-architecture i386
fi

if [[ ${#missing[@]} -eq 0 && ${#missing_backports[@]} -eq 0 ]]; then
  echo "install-deps.sh: all packages present"
  exit 0
fi

# Adds the release's backports suite to apt's sources, from the same archive
# and with the same key as the release itself, unless some source has it.
add_backports_suite() {
  local codename suite sources_file
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME}")"
  suite="${codename}-backports"
  if grep -rqsw -- "${suite}" /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
       /etc/apt/sources.list.d/*.sources; then
    return 0
  fi
  # The first deb822 stanza, or one-line entry, that serves the release.
  local uri="" signed_by=""
  read -r uri signed_by < <(awk -v suite="${codename}" '
    function flush() { if (deb && has_suite && uri != "" && !done) { print uri, key; done = 1 }
                       deb = has_suite = 0; uri = key = "" }
    FNR == 1 { flush() }
    FILENAME ~ /\.sources$/ {
      if ($0 ~ /^[ \t]*$/) { flush(); next }
      if ($1 == "Types:") { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      if ($1 == "Suites:") { for (i = 2; i <= NF; i++) if ($i == suite) has_suite = 1 }
      if ($1 == "URIs:") uri = $2
      if ($1 == "Signed-By:") key = $2
      next
    }
    $1 == "deb" && !done {
      i = 2
      if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) == suite) { print $i; done = 1 }
    }
    END { flush() }
  ' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null) || true
  if [[ -z "${uri}" ]]; then
    echo "install-deps.sh: no apt source serves ${codename}; add ${suite} to apt's sources by hand" >&2
    exit 1
  fi
  sources_file="/etc/apt/sources.list.d/${suite}.sources"
  echo "install-deps.sh: adding the ${suite} suite (${sources_file})"
  {
    echo "Types: deb"
    echo "URIs: ${uri}"
    echo "Suites: ${suite}"
    echo "Components: main"
    [[ -n "${signed_by}" ]] && echo "Signed-By: ${signed_by}"
  } | "${as_root[@]}" tee "${sources_file}" >/dev/null
}

apt_options=(-y -q --no-install-recommends -o Dpkg::Options::=--force-confdef
             -o Dpkg::Options::=--force-confold)
[[ ${#missing_backports[@]} -gt 0 ]] && add_backports_suite
echo "install-deps.sh: installing ${missing[*]} ${missing_backports[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
if [[ ${#missing[@]} -gt 0 ]]; then
  # One transaction: wine32:i386 must match wine64's version exactly, and apt
  # upgrades the shared amd64 libraries it needs alongside.
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install "${apt_options[@]}" "${amd64_packages[@]}" "${i386_packages[@]}"
fi
if [[ ${#missing_backports[@]} -gt 0 ]]; then
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME}")"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install "${apt_options[@]}" -t "${codename}-backports" \
    -o APT::Get::Upgrade-By-Source-Package=false "${backports_packages[@]}"
fi

for p in "${amd64_packages[@]}" "${i386_packages[@]}"; do
  installed "$p" || { echo "install-deps.sh: $p did not install" >&2; exit 1; }
done
for p in "${backports_packages[@]}"; do
  installed_from_backports "$p" ||
    { echo "install-deps.sh: $p did not install from backports" >&2; exit 1; }
done
echo "install-deps.sh: done"
