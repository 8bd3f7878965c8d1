#!/bin/sh
# Fails when a source file of src/ is compiled more than once in a build:
# the program, both forms of the library, the tests, the fuzzers and the
# benchmarks all link the one core.
#
#   sh tests/structure/check_compiled_once.sh BUILD_DIR SOURCE_DIR
#
# Reads BUILD_DIR/compile_commands.json, which the build writes.
set -eu
commands=$1/compile_commands.json
src=$(cd "$2" && pwd)/src/
[ -f "$commands" ] || { echo "check_compiled_once: no $commands" >&2; exit 1; }
files=$(sed -n 's/^ *"file": *"\(.*\)",*$/\1/p' "$commands" | grep -F "$src" | sort)
[ -n "$files" ] || { echo "check_compiled_once: no source of $src in $commands" >&2; exit 1; }
twice=$(printf '%s\n' "$files" | uniq -d)
if [ -n "$twice" ]; then
  echo "compiled more than once:"
  printf '%s\n' "$twice" | sed "s|^$src|  src/|"
  exit 1
fi
echo "$(printf '%s\n' "$files" | wc -l) sources of src/, each compiled once"
