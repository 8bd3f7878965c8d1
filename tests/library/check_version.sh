#!/bin/sh
# Checks that every place that names the release agrees with the one that
# sets it, CMake's project(... VERSION M.m.p): the header's
# TESSERINE_VERSION_MAJOR, _MINOR, _PATCH and _STRING; the top entry of
# debian/changelog (a native package: the version itself); the symbols
# file, where no symbol is of a release after this one and each symbol's
# release is of the minor release its map node names (TESSERINE_M.m); the
# map, whose nodes are all of this major release and none of a later minor
# one; and the footer of each man page given ("Tesserine M.m"). Each
# disagreement is reported with the place it is in.
# Usage: check_version.sh CMAKELISTS HEADER CHANGELOG SYMBOLS MAP [MAN_PAGE...]
set -eu
cmakelists=$1 header=$2 changelog=$3 symbols=$4 map=$5
shift 5
# shellcheck source=tests/library/version_map.sh
. "$(dirname "$0")/version_map.sh"
symbol_lines=$(mktemp "${TMPDIR:-/tmp}/check_version.XXXXXX")
trap 'rm -f "$symbol_lines"' EXIT
status=0
fail() {
  echo "check_version.sh: $*" >&2
  status=1
}

# Whether version $1 is $2 or older, as dpkg orders versions where it is
# installed, else as sort -V does (the same for plain M.m.p).
no_later_than() {
  if command -v dpkg >/dev/null 2>&1; then
    dpkg --compare-versions "$1" le "$2"
  else
    [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$2" ]
  fi
}

release=$(sed -n 's/^project([^)]*VERSION[[:space:]]\{1,\}\([^[:space:])]*\).*/\1/p' "$cmakelists")
case $release in
  [0-9]*.[0-9]*.[0-9]*) ;;
  *) echo "check_version.sh: $cmakelists: no project(... VERSION M.m.p), found '$release'" >&2; exit 1 ;;
esac
major=${release%%.*}
rest=${release#*.}
minor=${rest%%.*}
patch=${rest#*.}
case $major$minor$patch in
  *[!0-9]*) echo "check_version.sh: $cmakelists: the version $release is not three numbers" >&2; exit 1 ;;
esac

# The header.
define() {  # NAME: the value the header's #define NAME gives, quotes and all
  sed -n "s/^#define[[:space:]]\{1,\}$1[[:space:]]\{1,\}\([^[:space:]]*\).*/\1/p" "$header"
}
for part in MAJOR:"$major" MINOR:"$minor" PATCH:"$patch" STRING:"\"$release\""; do
  name=TESSERINE_VERSION_${part%%:*}
  found=$(define "$name")
  [ "$found" = "${part#*:}" ] ||
    fail "$header: $name is '$found', but $cmakelists's project() says ${part#*:} ($release)"
done

# The changelog's top entry: "tesserine (VERSION) DISTRIBUTION; ...".
top=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
[ "$top" = "$release" ] ||
  fail "$changelog: the top entry is '$top', but $cmakelists's project() says $release"

# The map's nodes: this major release, no later minor one.
entries=$(map_entries "$map") || { echo "check_version.sh: $map can't be read as a map" >&2; exit 1; }
for node in $(printf '%s\n' "$entries" | awk '$1 == "node" { print $2 }'); do
  case $node in
    TESSERINE_"$major".[0-9]*) ;;
    *) fail "$map: the node $node is not TESSERINE_$major.<minor> of release $release"; continue ;;
  esac
  node_minor=${node#TESSERINE_"$major".}
  case $node_minor in *[!0-9]*) fail "$map: the node $node is not TESSERINE_$major.<minor>"; continue ;; esac
  [ "$node_minor" -le "$minor" ] || fail "$map: the node $node is of a minor release after $release"
done

# The symbols file: " NAME@NODE VERSION" for a call or a node. NAME's node
# is the map's (a node's own symbol is its node); VERSION is of that
# node's minor release, and no later than this release.
sed -n 's/^ \([^ @]*\)@[^ ]* \([^ ]*\).*/\1 \2/p' "$symbols" > "$symbol_lines"
[ -s "$symbol_lines" ] || fail "$symbols names no symbol"
while read -r name version; do
  node=$(printf '%s\n' "$entries" | awk -v name="$name" '
    ($1 == "call" && $2 == name) || ($1 == "node" && $2 == name) { print $1 == "call" ? $3 : $2 }')
  if [ -z "$node" ]; then
    fail "$symbols: $name is in no node of $map"
    continue
  fi
  case $version in
    "${node#TESSERINE_}".*) ;;
    *) fail "$symbols: $name is dated $version, not a ${node#TESSERINE_} release as its node $node in $map" ;;
  esac
  no_later_than "$version" "$release" ||
    fail "$symbols: $name is dated $version, after the release $release that $cmakelists's project() says"
done < "$symbol_lines"

# The man pages' footers: .TH NAME SECTION DATE "Tesserine M.m" ...; a page
# that only links to another has none.
for page in "$@"; do
  grep -q '^\.TH' "$page" || continue
  footer=$(sed -n 's/^\.TH .*"Tesserine \([^"]*\)".*/\1/p' "$page")
  [ "$footer" = "$major.$minor" ] ||
    fail "$page: its .TH line says Tesserine '$footer', but $cmakelists's project() says $release"
done

[ "$status" -eq 0 ] || exit 1
echo "check_version.sh: $cmakelists, $header, $changelog, $symbols, $map and the man pages agree on $release"
