#!/bin/sh
# Makes the benchmark texts from Debian packages, in the folder given
# (default: bench-data beside the build folder):
#   gcide.txt        the GCIDE English dictionary, unpacked (about 40 MB)
#   linux-c-100M.txt the C sources and headers of linux-source-6.1, in name
#                    order, cut to 104,857,600 bytes
#   linux-c-207M.txt the same cut to 206,908,949 bytes
# Needs apt-get download (no root), dpkg-deb, xz and zcat.
set -eu
out=${1:-bench-data}
mkdir -p "$out"
cd "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-texts.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ ! -s gcide.txt ]; then
  (cd "$work" && apt-get download dict-gcide >/dev/null)
  dpkg-deb -x "$work"/dict-gcide_*.deb "$work/gcide"
  zcat "$work/gcide/usr/share/dictd/gcide.dict.dz" > gcide.txt
fi

if [ ! -s linux-c-207M.txt ] || [ ! -s linux-c-100M.txt ]; then
  (cd "$work" && apt-get download linux-source-6.1 >/dev/null)
  dpkg-deb -x "$work"/linux-source-6.1_*.deb "$work/linux"
  mkdir "$work/src"
  tar -xJf "$work"/linux/usr/src/linux-source-6.1.tar.xz -C "$work/src" --wildcards '*.c' '*.h'
  (cd "$work/src" && find . -type f \( -name '*.c' -o -name '*.h' \) | LC_ALL=C sort |
     xargs cat) > "$work/all-c.txt"
  head -c 206908949 "$work/all-c.txt" > linux-c-207M.txt
  head -c 104857600 "$work/all-c.txt" > linux-c-100M.txt
fi
ls -l gcide.txt linux-c-100M.txt linux-c-207M.txt
