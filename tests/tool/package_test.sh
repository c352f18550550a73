#!/usr/bin/env bash
# The tool's installation: `cmake --install` and the Debian package that CPack
# builds each put exactly the program, the manual page and the bash
# completion in place; the package's dependencies are met on this machine
# (checked without installing), it installs into a scratch root with dpkg and
# is removed again without a trace; the installed program runs, the manual
# page renders and the completion completes.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0
check() {  # check NAME STATUS [DETAIL]
  if [[ $2 == 0 ]]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    printf 'FAIL %s %s\n' "$1" "${3:-}"
  fi
}
expected_files='bin/tallowen
share/bash-completion/completions/tallowen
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

echo "$passed passed, $failures failed"
[[ $failures == 0 ]]
