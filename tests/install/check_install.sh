#!/bin/sh
# Installs the build to a fresh prefix and, where cpack and dpkg-deb exist,
# builds the Debian package and unpacks it; then uses each as a user would:
# the program restores the shipped sample, and the man page renders.
#   check_install.sh BUILD_FOLDER SOURCE_FOLDER
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Compresses and restores the shipped sample with the program at $1, in a
# folder of its own, and checks every byte.
try_program() {
  mkdir "$work/try"
  cp "$source/samples/tesserine_notes.txt" "$work/try/"
  (cd "$work/try" && "$1" tesserine_notes.txt >/dev/null)
  cmp "$work/try/tesserine_notes.txt.QQ" "$source/samples/tesserine_notes.txt.QQ"
  rm "$work/try/tesserine_notes.txt"
  status=0
  (cd "$work/try" && "$1" tesserine_notes.txt.QQ >/dev/null) || status=$?
  [ "$status" -eq 255 ] || { echo "$1: restore ended with status $status"; exit 1; }
  cmp "$work/try/tesserine_notes.txt" "$source/samples/tesserine_notes.txt"
  rm -rf "$work/try"
}

# Every installed file lies under the prefix given at install time.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/tesserine share/doc/tesserine/README.md share/doc/tesserine/format.md; do
  [ -f "$work/prefix/$file" ] || { echo "cmake --install: no $file"; exit 1; }
done
man_page=$(ls "$work/prefix/share/man/man1/"tesserine.1*)
try_program "$work/prefix/bin/tesserine"
if command -v man >/dev/null 2>&1; then
  sh "$source/tests/install/check_man_page.sh" "$man_page" >/dev/null
fi
echo "cmake --install: the program and its pages work from $work/prefix"

if ! command -v cpack >/dev/null 2>&1 || ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "no cpack or dpkg-deb: the Debian package is not tried"
  exit 0
fi
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >/dev/null
deb=$(ls "$work/package/"tesserine_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = tesserine ]
dpkg-deb -c "$deb" | grep -q ' ./usr/bin/tesserine$'
dpkg-deb -c "$deb" | grep -q ' ./usr/share/man/man1/tesserine\.1'
dpkg-deb -x "$deb" "$work/root"
try_program "$work/root/usr/bin/tesserine"
echo "cpack -G DEB: $(basename "$deb") holds a working program and its man page"
