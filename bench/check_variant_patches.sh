#!/bin/sh
# Checks that every patch of bench/variants.sh (bench/variants/*.patch)
# still applies to the source as it stands in this tree, each on its own;
# nothing is changed. Run from anywhere; exits 0 when all apply, 1 naming
# each one that does not.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Patch the files as they stand at the root, whether or not it is a
# repository, and never one found further up.
GIT_CEILING_DIRECTORIES=$(dirname "$root")
export GIT_CEILING_DIRECTORIES

status=0 found=0
for patch in bench/variants/*.patch; do
  [ -f "$patch" ] || continue
  found=1
  if git apply --check "$patch"; then
    echo "$patch applies"
  else
    echo "$patch no longer applies: regenerate it (git diff) against the current source" >&2
    status=1
  fi
done
[ "$found" -eq 1 ] || { echo "no patches in bench/variants" >&2; exit 1; }
exit "$status"
