#!/usr/bin/env bash
# Runs the README's test command as a new sysop would meet it: on a fresh
# minimal Debian 12 (a chroot made with mmdebstrap's minbase variant: no git,
# no file, no sudo, only the C and C.UTF-8 locales), as root, from a clone of
# this checkout's HEAD in /root (mode 700), with LANG naming a locale that is
# not installed. Slow (a whole install and three builds), so it is no part of
# the test command.
#   scripts/fresh-debian-check.sh [--keep] [LANG]     (default LANG: de_DE.UTF-8)
# Needs root (it mounts /proc, /dev and /sys into the chroot) and Debian's
# package mirror through apt. Only committed work is tried. --keep keeps the
# chroot (its path is printed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[ "${1:-}" = "--keep" ] && { keep=1; shift; }
lang=${1:-de_DE.UTF-8}
[ "$(id -u)" -eq 0 ] || { echo "scripts/fresh-debian-check.sh needs root" >&2; exit 1; }
if ! command -v mmdebstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/kolva-fresh-XXXXXX")
root="$work/root"
cleanup() {
  # Unmount before anything is removed: the chroot's /dev is the host's.
  for m in sys dev proc; do
    if mountpoint -q "$root/$m"; then umount -R "$root/$m" || umount -lR "$root/$m"; fi
  done
  if [ "$keep" -eq 1 ]; then
    echo "Kept the chroot: $root"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT

echo "== mmdebstrap --variant=minbase bookworm"
mmdebstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
git -C "$top" bundle create "$root/root/kolva.bundle" HEAD 2>/dev/null

mount -t proc proc "$root/proc"
for m in dev sys; do
  mount --rbind "/$m" "$root/$m"
  mount --make-rslave "$root/$m"
done

echo "== in the chroot: apt-get install git, git clone, ./scripts/test.sh (LANG=$lang)"
chroot "$root" env -i HOME=/root TERM=xterm-256color LANG="$lang" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'set -euo pipefail
    locale -a | sed "s/^/  installed locale: /"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git >/dev/null
    cd /root
    git -c advice.detachedHead=false clone -q kolva.bundle kolva
    cd kolva
    ./scripts/test.sh'
