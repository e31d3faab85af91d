#!/usr/bin/env bash
# Whether a build tree is one the package may be made from: the release tree
# the tests test (Release, hardened, no sanitizer, the JUCE fetch-juce.sh
# gives). A Debug, sanitizer or other-framework tree would ship binaries no
# test ran; this refuses it in one line, saying why. debian/rules runs it.
# usage: scripts/check-release-tree.sh BUILD_DIR
#   (TAVIK_RELEASE_JUCE_DIR: the framework tree to expect instead of fetch-juce.sh's)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: check-release-tree.sh BUILD_DIR}"
cache="$build/CMakeCache.txt"

refuse() { echo "check-release-tree: not packaging $build: $*" >&2; exit 1; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1; }

[[ -f "$cache" ]] || refuse "no CMakeCache.txt (not a configured build tree)"
type="$(cached CMAKE_BUILD_TYPE)"
[[ "$type" == Release ]] || refuse "it is a ${type:-plain} build, not Release (CMAKE_BUILD_TYPE=$type)"
sanitize="$(cached TAVIK_SANITIZE)"
[[ -z "$sanitize" ]] || refuse "it is built with sanitizers (TAVIK_SANITIZE=$sanitize)"
hardening="$(cached TAVIK_HARDENING)"
[[ "$hardening" == ON ]] || refuse "it is built without hardening (TAVIK_HARDENING=${hardening:-unset})"
juce="$(cached TAVIK_JUCE_DIR)"
expected="${TAVIK_RELEASE_JUCE_DIR:-$("$here/scripts/fetch-juce.sh" 2> /dev/null)}" \
    || refuse "cannot tell which JUCE the release takes (scripts/fetch-juce.sh failed)"
[[ -n "$juce" && "$(realpath -m -- "$juce")" == "$(realpath -m -- "$expected")" ]] \
    || refuse "it is built against another JUCE (TAVIK_JUCE_DIR=${juce:-unset}, the release takes $expected)"
echo "check-release-tree: $build is a hardened Release tree against $(basename "$expected")"
