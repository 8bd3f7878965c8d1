#!/bin/sh
# Installs the build as a user would, then uses it: the program compresses
# the shipped sample to its shipped container and restores it, and the man
# page renders.
#   check_install.sh prefix  BUILD_FOLDER SOURCE_FOLDER   cmake --install to a fresh prefix
#   check_install.sh installed PROGRAM SOURCE_FOLDER      a program installed elsewhere
set -eu
mode=$1
build=$2
source=$3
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

# Where the build holds the Python package, the installed one imports from
# the prefix in a fresh interpreter outside the trees, finds the prefix's
# shared library, and makes the shipped container.
try_python_module() {
  [ -d "$build/python/tesserine" ] || return 0
  modules=$1/lib/python3/dist-packages
  [ -f "$modules/tesserine/__init__.py" ] || { echo "cmake --install: no tesserine module in $modules"; exit 1; }
  (cd / && PYTHONPATH=$modules PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, tesserine
assert tesserine.__file__ == sys.argv[1] + "/tesserine/__init__.py", tesserine.__file__
text = open(sys.argv[2] + "/samples/tesserine_notes.txt", "rb").read()
assert tesserine.compress(text) == open(sys.argv[2] + "/samples/tesserine_notes.txt.QQ", "rb").read()
' "$modules" "$source")
}

# Every installed file lies under the prefix given at install time.
check_prefix() {
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  for file in bin/tesserine share/doc/tesserine/README.md share/doc/tesserine/format.md \
      share/doc/tesserine/bench/results.md share/doc/tesserine/bench/partitioned_rebuild.md; do
    [ -f "$work/prefix/$file" ] || { echo "cmake --install: no $file"; exit 1; }
  done
  man_page=$(ls "$work/prefix/share/man/man1/"tesserine.1*)
  try_program "$work/prefix/bin/tesserine"
  try_python_module "$work/prefix"
  if command -v man >/dev/null 2>&1; then
    sh "$source/tests/install/check_man_page.sh" "$man_page" >/dev/null
  fi
  echo "cmake --install: the program, its pages and the Python module work from $work/prefix"
}

case $mode in
  prefix) check_prefix ;;
  installed) try_program "$build" && echo "$build compresses and restores the sample" ;;
  *) echo "usage: check_install.sh prefix BUILD_FOLDER SOURCE_FOLDER | installed PROGRAM SOURCE_FOLDER"; exit 2 ;;
esac
