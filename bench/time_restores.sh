#!/bin/sh
# Times the restore of one container by two builds of the program, in
# turns (A B A B ...), each in a folder of its own, and prints each one's
# median wall time and the median of the pair-by-pair ratios A/B: pairing
# keeps the ratio meaningful while a shared machine's speed drifts.
#
#   sh bench/time_restores.sh [-n RUNS] [-c] [-u USER] A B CONTAINER
#
# -c drops the container's pages from the page cache before each run
#    (POSIX_FADV_DONTNEED, through Debian's /usr/bin/python3): a cold
#    restore. A virtual machine's host may still hold the disk's blocks.
# -u runs both as USER (root only, through setpriv), on a copy of the
#    container that stays root's: a restore that is granted no lease.
# Needs GNU date (%N) and awk.
set -eu
runs=10
cold=
user=
while getopts n:cu: option; do
  case $option in
    n) runs=$OPTARG ;;
    c) cold=yes ;;
    u) user=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-c] [-u USER] A B CONTAINER" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 3 ] || { echo "usage: $0 [-n RUNS] [-c] [-u USER] A B CONTAINER" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-restores.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
for side in a b; do
  mkdir "$work/$side"
  [ -z "$user" ] || chmod 777 "$work/$side"
  cp "$3" "$work/$side/c.QQ"
  chmod 644 "$work/$side/c.QQ"
done
cp "$1" "$work/a/tesserine"
cp "$2" "$work/b/tesserine"

evict() {
  /usr/bin/python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$1"
}

# Prints the wall time of one restore in folder $1, in nanoseconds.
restore() {
  rm -f "$1/c"
  [ -z "$cold" ] || evict "$1/c.QQ"
  start=$(date +%s%N)
  if [ -n "$user" ]; then
    (cd "$1" && setpriv --reuid="$user" --regid="$user" --clear-groups ./tesserine c.QQ >/dev/null 2>&1) || true
  else
    (cd "$1" && ./tesserine c.QQ >/dev/null 2>&1) || true
  fi
  end=$(date +%s%N)
  [ -s "$1/c" ] || { echo "$0: the restore in $1 wrote no text" >&2; exit 1; }
  echo $((end - start))
}

restore "$work/a" >/dev/null  # one warm-up each
restore "$work/b" >/dev/null
i=0
while [ "$i" -lt "$runs" ]; do
  echo "$(restore "$work/a") $(restore "$work/b")"
  i=$((i + 1))
done | awk '
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j > 0 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { n++; a[n] = $1; b[n] = $2; r[n] = $1 / $2 }
  END {
    printf "A median %.1f ms, B median %.1f ms, A/B median %.3f (%d pairs)\n",
           median(a, n) / 1e6, median(b, n) / 1e6, median(r, n), n
  }'
