#!/bin/sh
# Configuring with the tests on (the default) where GoogleTest can't be
# found must fail, naming the package to install; configuring with the
# tests off must still work.
#   check_configure_without_googletest.sh SOURCE_DIR CMAKE
set -u
source_dir=$1
cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if "$cmake" -S "$source_dir" -B "$work/with-tests" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    > "$work/out" 2>&1; then
  echo "check_configure_without_googletest.sh: the configure step passed without GoogleTest" >&2
  cat "$work/out" >&2
  exit 1
fi
if ! grep -q 'libgtest-dev' "$work/out"; then
  echo "check_configure_without_googletest.sh: the failure does not name libgtest-dev:" >&2
  cat "$work/out" >&2
  exit 1
fi
if ! "$cmake" -S "$source_dir" -B "$work/without-tests" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DTESSERINE_BUILD_TESTS=OFF > "$work/out" 2>&1; then
  echo "check_configure_without_googletest.sh: configuring without the tests failed:" >&2
  cat "$work/out" >&2
  exit 1
fi
