#!/usr/bin/env bash
# The tool's installation: `cmake --install` and the Debian package that CPack
# builds each put exactly the program, the manual page, the bash completion,
# the copyright file and the changelog in place; lintian finds no error and
# no warning in the package; its program is stripped and names the build's
# tool/tallowen.debug, which holds the symbols; the package's dependencies are
# met on this machine (checked without installing), it installs into a
# scratch root with dpkg and is removed again without a trace; the installed
# program runs, the manual page renders and the completion completes.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/tool/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
expected_files='bin/tallowen
share/bash-completion/completions/tallowen
share/doc/tallowen/changelog.gz
share/doc/tallowen/copyright
share/man/man1/tallowen.1.gz'

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1
check cmake-install $? "$(tail -3 "$work/install.log")"
got=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)
check cmake-install-files "$([[ $got == "$expected_files" ]]; echo $?)" "[$got]"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1
check cpack $? "$(tail -3 "$work/cpack.log")"
deb=$(ls "$work/package/"*.deb 2>/dev/null | head -1)
check deb-made "$([[ -f $deb ]]; echo $?)"
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)
check deb-files "$([[ $got == "$expected_files" ]]; echo $?)" "[$got]"
check deb-name "$([[ $(dpkg-deb -f "$deb" Package Version) == $'Package: tallowen\nVersion: '* ]]; echo $?)"
# Errors and warnings fail; informational and pedantic tags may stay.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>"$work/lintian.err"
status=$?
check lintian "$([[ $status == 0 && -z $(grep -E '^[EW]: ' "$work/lintian.log") ]]; echo $?)" \
  "$(cat "$work/lintian.log" "$work/lintian.err" | head -20)"
dpkg-deb -x "$deb" "$work/unpacked"
packaged=$work/unpacked/usr/bin/tallowen
debug=$build/tool/tallowen.debug
check deb-stripped "$([[ -z $(readelf -S -W "$packaged" | grep -E ' \.(symtab|debug_)') ]]; echo $?)" \
  "$(readelf -S -W "$packaged" | grep -E ' \.(symtab|debug_)' | head -3)"
check debug-file-has-symbols "$([[ $(readelf -s -W "$debug" 2>/dev/null | grep -c ' main$') == 1 ]]; echo $?)"
objcopy --dump-section .gnu_debuglink="$work/link" "$packaged" "$work/discard" 2>/dev/null
got=$(od -An -tx1 -v "$work/link" 2>/dev/null | tr -d ' \n')
# The name, NULs up to a multiple of four bytes, the CRC-32 of the file.
want=$(printf 'tallowen.debug\0\0' | od -An -tx1 | tr -d ' \n')$(python3 -c \
  'import sys, zlib; print(zlib.crc32(open(sys.argv[1], "rb").read()).to_bytes(4, "little").hex())' "$debug")
check deb-names-debug-file "$([[ $got == "$want" ]]; echo $?)" "[$got] [$want]"

# The copyright file whole: LICENSE's notice and terms in Debian's form.
source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
maintainer=$(dpkg-deb -f "$deb" Maintainer)
notice=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
terms=$(sed '1,/^Copyright (c) /d' "$source/LICENSE" | sed '1d; s/^$/./; s/^/ /')
want="Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tallowen
Upstream-Contact: $maintainer

Files: *
Copyright: $notice
License: Expat

License: Expat
$terms"
got=$(cat "$work/unpacked/usr/share/doc/tallowen/copyright")
check copyright "$([[ $got == "$want" ]]; echo $?)" "$(diff <(echo "$want") <(echo "$got") | head -5)"
gzip -dc "$work/unpacked/usr/share/doc/tallowen/changelog.gz" >"$work/changelog"
got=$(dpkg-parsechangelog -l "$work/changelog" -S Version; dpkg-parsechangelog -l "$work/changelog" -S Maintainer)
check changelog "$([[ $got == "$(dpkg-deb -f "$deb" Version)"$'\n'"$maintainer" ]]; echo $?)" "[$got]"
dpkg --dry-run -i "$deb" >"$work/dry.log" 2>&1
check deb-dependencies-met $? "$(grep -i depend "$work/dry.log" | head -3)"

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root has no other packages: the libraries are this machine's.
dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1
check dpkg-install $? "$(tail -3 "$work/dpkg.log")"
check dpkg-status "$([[ $(dpkg --root="$root" -s tallowen 2>/dev/null | sed -n 's/^Status: //p') == 'install ok installed' ]]; echo $?)"
check installed-runs "$([[ $("$root/usr/bin/tallowen" --version | head -1) == "tallowen $(dpkg-deb -f "$deb" Version)" ]]; echo $?)"
MANWIDTH=80 man -l "$root/usr/share/man/man1/tallowen.1.gz" >"$work/man.txt" 2>"$work/man.err"
check man-renders "$([[ $(head -1 "$work/man.txt") == TALLOWEN\(1\)* && ! -s $work/man.err ]]; echo $?)" "$(head -2 "$work/man.err")"
# Every option that --help shows is in the manual page.
missing=
for option in $("$root/usr/bin/tallowen" convert --help | grep -o -- '--[a-z-]*' | sort -u); do
  grep -q -F -- "$option" "$work/man.txt" || missing+=" $option"
done
check man-has-every-option "$([[ -z $missing ]]; echo $?)" "missing:$missing"
completions() {  # completions WORD...: what the completion offers for the last word
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tallowen; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$root/usr/share/bash-completion/completions/tallowen" "$@" | sort | tr '\n' ' '
}
check complete-command "$([[ $(completions tallowen con) == 'convert ' ]]; echo $?)" "[$(completions tallowen con)]"
check complete-option "$([[ $(completions tallowen convert --o) == '--offline --output ' ]]; echo $?)" "[$(completions tallowen convert --o)]"
mkdir "$work/dats" && touch "$work/dats/1.dat"
check complete-file "$([[ $(completions tallowen convert "$work/dats/") == "$work/dats/1.dat " ]]; echo $?)"
dpkg --root="$root" -r tallowen >"$work/remove.log" 2>&1
check dpkg-remove $? "$(tail -3 "$work/remove.log")"
check removed-whole "$([[ -z $(find "$root/usr" -type f 2>/dev/null) ]]; echo $?)"

finish
