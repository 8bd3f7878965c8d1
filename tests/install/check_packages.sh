#!/bin/sh
# The Debian packages that dpkg-buildpackage made in FOLDER from debian/,
# each holding exactly its own files: tesserine the program and its pages,
# libtesserine0 the shared library, libtesserine-dev what a program is built
# against, depending on the libtesserine0 of its own version,
# python3-tesserine the Python module over libtesserine0, and the automatic
# -dbgsym packages of those with a binary. The libraries lie in the
# multiarch folder, such as usr/lib/x86_64-linux-gnu.
#   check_packages.sh FOLDER SOURCE_FOLDER
set -eu
folder=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "check_packages.sh: $*" >&2
  exit 1
}

# The calls the header declares, one a line: each has a manual page.
calls() {
  grep -o 'tesserine_[a-z_]*(' "$source/include/tesserine.h" | tr -d '(' | sort -u
}

# The one .deb of package $1 in the folder.
package_file() {
  set -- "$1" "$folder/$1"_*.deb
  [ -f "$2" ] || fail "no $1_*.deb in $folder"
  [ $# -eq 2 ] || fail "more than one $1_*.deb in $folder: $*"
  echo "$2"
}

for deb in "$folder"/*.deb; do
  [ -f "$deb" ] || fail "no .deb in $folder"
  case $(dpkg-deb -f "$deb" Package) in
    tesserine | libtesserine0 | libtesserine-dev | python3-tesserine) ;;
    tesserine-dbgsym | libtesserine0-dbgsym | python3-tesserine-dbgsym) ;;
    *) fail "$(basename "$deb"): a package outside the four and their -dbgsym" ;;
  esac
done
program=$(package_file tesserine)
library=$(package_file libtesserine0)
development=$(package_file libtesserine-dev)
python=$(package_file python3-tesserine)
for deb in "$program" "$library" "$development" "$python"; do
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Depends Section
  dpkg-deb -c "$deb"
done

# Checks that package $1 (named $2 for later checks) holds exactly the
# entries read from standard input,
# one a line: a type (- a file, l a link) and an extended regular
# expression for the path, each entry once; the folders are not counted.
check_contents() {
  name=$(basename "$1")
  sed 's/.*/^&$/' > "$work/patterns"
  dpkg-deb -c "$1" | awk 'substr($1, 1, 1) != "d" { print substr($1, 1, 1), $6 }' > "$work/entries"
  while read -r pattern; do
    count=$(grep -Ec "$pattern" "$work/entries" || true)
    [ "$count" -eq 1 ] || fail "$name: $count entries match $pattern, not one"
  done < "$work/patterns"
  cp "$work/entries" "$work/entries.$2"
  if grep -Ev -f "$work/patterns" "$work/entries" > "$work/extra"; then
    fail "$name holds what it should not: $(tr '\n' ' ' < "$work/extra")"
  fi
}

lib='\./usr/lib/[a-z0-9_]+-[a-z0-9_-]+'
check_contents "$library" library <<EOF
l $lib/libtesserine\.so\.0
- $lib/libtesserine\.so\.0\.[0-9.]+
- \./usr/share/doc/libtesserine0/copyright
- \./usr/share/doc/libtesserine0/changelog\.gz
EOF
check_contents "$development" development <<EOF
- \./usr/include/tesserine\.h
l $lib/libtesserine\.so
- $lib/libtesserine\.a
- $lib/pkgconfig/tesserine\.pc
- $lib/cmake/Tesserine/TesserineConfig\.cmake
- $lib/cmake/Tesserine/TesserineConfigVersion\.cmake
- $lib/cmake/Tesserine/TesserineTargets\.cmake
- $lib/cmake/Tesserine/TesserineTargets-[a-z]+\.cmake
- \./usr/share/doc/libtesserine-dev/library\.md(\.gz)?
- \./usr/share/doc/libtesserine-dev/format\.md(\.gz)?
- \./usr/share/doc/libtesserine-dev/copyright
- \./usr/share/doc/libtesserine-dev/changelog\.gz
- \./usr/share/man/man3/tesserine\.3\.gz
$(calls | sed 's/.*/[-l] \\.\/usr\/share\/man\/man3\/&\\.3\\.gz/')
EOF
check_contents "$program" program <<EOF
- \./usr/bin/tesserine
- \./usr/share/man/man1/tesserine\.1(\.gz)?
- \./usr/share/doc/tesserine/README\.md(\.gz)?
- \./usr/share/doc/tesserine/format\.md(\.gz)?
- \./usr/share/doc/tesserine/bench/compare\.png
- \./usr/share/doc/tesserine/bench/floors\.png
- \./usr/share/doc/tesserine/bench/threads\.png
- \./usr/share/doc/tesserine/bench/results\.md(\.gz)?
- \./usr/share/doc/tesserine/bench/partitioned_rebuild\.md(\.gz)?
- \./usr/share/doc/tesserine/copyright
- \./usr/share/doc/tesserine/changelog\.gz
EOF
module='\./usr/lib/python3/dist-packages/tesserine'
check_contents "$python" python <<EOF
- $module/__init__\.py
- $module/__init__\.pyi
- $module/_container\.py
- $module/_errors\.py
- $module/_fields\.py
- $module/py\.typed
- $module/_tesserine\.cpython-[0-9]+-[a-z0-9_-]+\.so
- \./usr/share/doc/python3-tesserine/python\.md(\.gz)?
- \./usr/share/doc/python3-tesserine/copyright
- \./usr/share/doc/python3-tesserine/changelog\.gz
EOF

# The installed README links only to files its own package holds.
# dh_compress gzips it, as every document over 4 KiB.
readme=$(awk '$2 ~ /README\.md/ { print $2 }' "$work/entries.program")
dpkg-deb --fsys-tarfile "$program" | tar -xOf - "$readme" > "$work/README.md"
case $readme in *.gz) gzip -dc < "$work/README.md" > "$work/README.plain" && mv "$work/README.plain" "$work/README.md" ;; esac
grep -o '](\([^)#][^)]*\))' "$work/README.md" | sed 's/^](//; s/)$//' | sort -u > "$work/links"
while read -r target; do
  case $target in *://*) continue ;; esac
  grep -Eq "^- \./usr/share/doc/tesserine/$target\$" "$work/entries.program" ||
    fail "the installed README links to $target, which the tesserine package does not hold"
done < "$work/links"

# The development link names a file of libtesserine0, beside it.
# shellcheck disable=SC2046  # a path and its link's target, no spaces in either
set -- $(dpkg-deb -c "$development" | awk '$6 ~ /\/libtesserine\.so$/ { print $6, $8 }')
dpkg-deb -c "$library" | awk '{ print $6 }' | grep -Fqx "$(dirname "$1")/$2" ||
  fail "$(basename "$development"): $1 points to $2, which libtesserine0 does not hold beside it"

# The control fields: sections, one version, and the one dependency among them.
version=$(dpkg-deb -f "$library" Version)
check_fields() {
  [ "$(dpkg-deb -f "$1" Package)" = "$2" ] || fail "$(basename "$1"): Package is not $2"
  [ "$(dpkg-deb -f "$1" Section)" = "$3" ] || fail "$(basename "$1"): Section is not $3"
  [ "$(dpkg-deb -f "$1" Version)" = "$version" ] ||
    fail "$(basename "$1"): Version is not libtesserine0's $version"
}
check_fields "$program" tesserine utils
check_fields "$library" libtesserine0 libs
check_fields "$development" libtesserine-dev libdevel
check_fields "$python" python3-tesserine python
for deb in "$library" "$development"; do
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$(basename "$deb") is not Multi-Arch: same"
done
for deb in "$program" "$library"; do
  case $(dpkg-deb -f "$deb" Depends) in
    *tesserine*) fail "$(basename "$deb") depends on a package of ours: $(dpkg-deb -f "$deb" Depends)" ;;
  esac
done
dpkg-deb -f "$development" Depends | tr ',' '\n' | sed 's/^ *//' |
  grep -Fqx "libtesserine0 (= $version)" ||
  fail "$(basename "$development") does not depend on libtesserine0 (= $version): $(dpkg-deb -f "$development" Depends)"
# The module loads the shared library of libtesserine0, and the Python 3
# that dh_python3 names.
for needed in libtesserine0 python3; do
  dpkg-deb -f "$python" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -Fqx "$needed" ||
    fail "$(basename "$python") does not depend on $needed: $(dpkg-deb -f "$python" Depends)"
done
echo "check_packages.sh: tesserine, libtesserine0, libtesserine-dev and python3-tesserine each hold their own files"
