#!/bin/sh
# Makes the benchmark texts from Debian packages in the folder given
# (default: bench-data in the current folder):
#   gcide.txt        the GCIDE English dictionary, unpacked (39,952,321 bytes)
#   linux-c-100M.txt the C sources and headers of linux-source-6.1, in name
#                    order (C locale), cut to 104,857,600 bytes
#   linux-c-207M.txt the same cut to 206,908,949 bytes
#   python-doc-html.txt every .html file of python3.11-doc, in name order
#                    (C locale) (50,688,844 bytes)
# Needs apt-get download (no root), dpkg-deb, tar with xz, and zcat.
#
# The README's figures were measured on the texts of dict-gcide 0.48.5+nmu2
# and linux-source-6.1 6.1.195-1, and python-doc-html.txt checked here is
# the one of python3.11-doc 3.11.2-6+deb12u9; the script says whether the
# texts it made are those (other package versions make other texts).
set -eu
out=${1:-bench-data}
mkdir -p "$out"
cd "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/tesserine-texts.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Cuts the first $2 bytes of $1 into $3, whole or not at all.
cut_to() {
  head -c "$2" "$1" > "$3.part"
  [ "$(wc -c < "$3.part")" -eq "$2" ] || { echo "fetch_texts.sh: $1 is shorter than $2 bytes" >&2; exit 1; }
  mv "$3.part" "$3"
}

if [ ! -s gcide.txt ]; then
  (cd "$work" && apt-get download dict-gcide >/dev/null)
  dpkg-deb -x "$work"/dict-gcide_*.deb "$work/gcide"
  zcat "$work/gcide/usr/share/dictd/gcide.dict.dz" > gcide.txt.part
  mv gcide.txt.part gcide.txt
fi

if [ ! -s linux-c-207M.txt ] || [ ! -s linux-c-100M.txt ]; then
  (cd "$work" && apt-get download linux-source-6.1 >/dev/null)
  dpkg-deb -x "$work"/linux-source-6.1_*.deb "$work/linux"
  mkdir "$work/src"
  tar -xJf "$work"/linux/usr/src/linux-source-6.1.tar.xz -C "$work/src" --wildcards '*.c' '*.h'
  (cd "$work/src" && find . -type f \( -name '*.c' -o -name '*.h' \) -print0 | LC_ALL=C sort -z |
     xargs -0 cat) > "$work/all-c.txt"
  cut_to "$work/all-c.txt" 206908949 linux-c-207M.txt
  cut_to "$work/all-c.txt" 104857600 linux-c-100M.txt
fi

if [ ! -s python-doc-html.txt ]; then
  (cd "$work" && apt-get download python3.11-doc >/dev/null)
  dpkg-deb -x "$work"/python3.11-doc_*.deb "$work/pydoc"
  (cd "$work/pydoc" && find . -type f -name '*.html' -print0 | LC_ALL=C sort -z |
     xargs -0 cat) > python-doc-html.txt.part
  mv python-doc-html.txt.part python-doc-html.txt
fi

ls -l gcide.txt linux-c-100M.txt linux-c-207M.txt python-doc-html.txt
if printf '%s\n' \
  "802beb667e1fb666203e750f1faea60d5c202ac5430c2083c4180494609f10a7  gcide.txt" \
  "efaa6e23b52ca2b0aac42e8df8e55a67d7a6aa7eeaf0dabe8637107301f300cf  linux-c-100M.txt" \
  "106f361862c3e34d7eea9f62dd3ddb39b9fcda0800e8476f76e9b6e9090e4962  linux-c-207M.txt" \
  "4c4085ae469b7134666b5178ba73ba19a14ed3d5831af754176c681b4fb72a34  python-doc-html.txt" |
  sha256sum --check --quiet 2>/dev/null; then
  echo "fetch_texts.sh: these are the texts of the package versions named in this script"
else
  echo "fetch_texts.sh: these texts differ from the ones of the package versions named in this" \
       "script (other package versions?)" >&2
fi
