#!/bin/sh
# pip install --no-build-isolation of python/, as doc/python.md gives it,
# from a copy of the source tree (the build writes beside setup.py) into a
# folder of its own; the module imports from there in a fresh interpreter
# outside both, with the core linked in, and makes the shipped container.
#   check_pip_install.sh SOURCE_FOLDER
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
(cd "$source" && tar --exclude='./build*' --exclude=./.git --exclude='./obj-*' -cf - .) | tar -xf - -C "$work/tree"
(cd "$work/tree/python" &&
  /usr/bin/python3 -m pip install --no-build-isolation --no-index --no-cache-dir --quiet \
    --target "$work/site" .)
(cd / && PYTHONPATH="$work/site" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, tesserine
assert tesserine.__file__ == sys.argv[1] + "/tesserine/__init__.py", tesserine.__file__
text = open(sys.argv[2] + "/samples/tesserine_notes.txt", "rb").read()
assert tesserine.compress(text) == open(sys.argv[2] + "/samples/tesserine_notes.txt.QQ", "rb").read()
print("pip installed tesserine", tesserine.__version__, "in", sys.argv[1])
' "$work/site" "$source")
ldd "$work"/site/tesserine/_tesserine*.so | grep -q libtesserine &&
  { echo "check_pip_install.sh: the extension pip built loads libtesserine instead of holding the core" >&2; exit 1; }
exit 0
