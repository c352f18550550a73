#!/usr/bin/env bash
# Runs a command with 32-bit x86 Linux programs enabled, so that Wine's
# 32-bit half, and with it every 32-bit Windows program, runs:
#  - where the kernel runs 32-bit programs, the command runs as it is;
#  - elsewhere (some virtual machines), inside private user, mount and PID
#    namespaces whose own binfmt_misc hands every i386 ELF program to
#    qemu-i386 in user mode; the 64-bit side (wineserver, wine64) stays
#    native. Nothing outside changes, and when the command ends everything
#    started inside is stopped (wineserver saves its registry on SIGTERM) and
#    the namespaces, the mount and the interpreter go with them.
#
#   with-32bit.sh COMMAND [ARGS...]    exit status: the command's
#   with-32bit.sh --check              0 when 32-bit programs can be run
#
# The command sees TALLOWEN_32BIT=native or qemu (wine-run.sh then knows that
# 32-bit programs run without trying one itself).
# Exit status 125: neither way runs 32-bit programs here.
# Needs: libc6:i386 (comes with wine32:i386), and where the kernel refuses,
# qemu-user (Debian backports' build; the release's is some 50 times slower)
# and Linux 6.7 or later (binfmt_misc per user namespace). install-deps.sh
# installs the packages.
set -euo pipefail

# Any 32-bit program will do: the i386 dynamic loader is there with wine32.
probe=(/lib/ld-linux.so.2 --help)
qemu=/usr/bin/qemu-i386
# i386 ELF executables and shared objects (e_machine 3), as qemu registers them.
i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

runs_32bit() { "${probe[@]}" >/dev/null 2>&1; }

fail() {
  echo "with-32bit.sh: $*" >&2
  exit 125
}

# Inside the namespaces, as their first process: register qemu, run the
# command, then stop whatever it left running.
if [[ ${1:-} == --inside ]]; then
  shift
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
    fail "cannot mount a private binfmt_misc (Linux 6.7 or later is needed)"
  # F: qemu is opened now, so it is found from any mount namespace.
  printf '%s' ":qemu-i386:M::${i386_magic}:${i386_mask}:${qemu}:F" \
    >/proc/sys/fs/binfmt_misc/register ||
    fail "cannot register ${qemu} in the private binfmt_misc"
  runs_32bit || fail "32-bit programs do not run even through ${qemu}"
  # Wine's loader cannot re-execute itself through qemu.
  export WINELOADERNOEXEC=1
  export TALLOWEN_32BIT=qemu
  [[ ${1:-} == --check ]] && exit 0

  # As PID 1 this shell gets only the signals it handles: pass them on.
  child=0
  trap 'kill -TERM "${child}" 2>/dev/null || true' INT TERM HUP
  "$@" &
  child=$!
  status=0
  while true; do
    wait "${child}" && status=0 || status=$?
    kill -0 "${child}" 2>/dev/null || break
  done
  # Every other process here (persistent wineservers, their services, a
  # private Xvfb): ask first, so that registries are saved and X sockets
  # removed, then make sure.
  kill -TERM -1 2>/dev/null || true
  for _ in $(seq 50); do
    running=(/proc/[0-9]*)
    [[ ${#running[@]} -le 1 ]] && break # this shell alone
    sleep 0.1
  done
  kill -KILL -1 2>/dev/null || true
  exit "${status}"
fi

if [[ $# -eq 0 ]]; then
  echo "usage: with-32bit.sh COMMAND [ARGS...] | --check" >&2
  exit 2
fi

if runs_32bit; then
  [[ $1 == --check ]] && exit 0
  export TALLOWEN_32BIT=native
  exec "$@"
fi

[[ -x ${qemu} ]] ||
  fail "this machine cannot run 32-bit programs and ${qemu} is missing (scripts/install-deps.sh installs it)"
# --kill-child: should this script be killed, the namespaces end with it.
exec unshare --user --map-root-user --mount --pid --fork --mount-proc --kill-child \
  -- bash "${BASH_SOURCE[0]}" --inside "$@"
