#!/usr/bin/env bash
# scripts/check-release-tree.sh, which debian/rules runs before packaging a
# build tree: only the hardened Release tree against the release's JUCE
# passes; every other tree is refused in one line that names why. On fake
# trees (a CMakeCache.txt each), so it needs no build.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$here/scripts/check-release-tree.sh"
scratch="$(mktemp -d /tmp/tavik-release-tree.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
failures=0 passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }

export TAVIK_RELEASE_JUCE_DIR="$scratch/.deps/juce-8.0.6+ds-2"
other_juce="$scratch/.deps/juce-8.0.4"
# what | build type | sanitizers | hardening | JUCE | what the refusal names ("" = accepted)
cases=(
    "the release tree|Release||ON|$TAVIK_RELEASE_JUCE_DIR|"
    "the release tree, the JUCE path with a trailing slash|Release||ON|$TAVIK_RELEASE_JUCE_DIR/|"
    "a Debug tree|Debug||ON|$TAVIK_RELEASE_JUCE_DIR|CMAKE_BUILD_TYPE=Debug"
    "a RelWithDebInfo tree|RelWithDebInfo||ON|$TAVIK_RELEASE_JUCE_DIR|CMAKE_BUILD_TYPE=RelWithDebInfo"
    "a tree with no build type|||ON|$TAVIK_RELEASE_JUCE_DIR|CMAKE_BUILD_TYPE="
    "an AddressSanitizer tree|Release|address,undefined|ON|$TAVIK_RELEASE_JUCE_DIR|TAVIK_SANITIZE=address,undefined"
    "a ThreadSanitizer tree|Release|thread|ON|$TAVIK_RELEASE_JUCE_DIR|TAVIK_SANITIZE=thread"
    "an unhardened tree|Release||OFF|$TAVIK_RELEASE_JUCE_DIR|TAVIK_HARDENING=OFF"
    "a tree from before hardening|Release||-|$TAVIK_RELEASE_JUCE_DIR|TAVIK_HARDENING=unset"
    "a JUCE 8.0.4 tree|Release||ON|$other_juce|TAVIK_JUCE_DIR=$other_juce"
    "a tree with FetchContent's JUCE|Release||ON||TAVIK_JUCE_DIR=unset"
)
n=0
for row in "${cases[@]}"; do
    IFS='|' read -r what type sanitize hardening juce refusal <<< "$row"
    tree="$scratch/tree-$((n++))"
    mkdir -p "$tree"
    {
        echo "# This is the CMakeCache file."
        echo "CMAKE_BUILD_TYPE:STRING=$type"
        echo "TAVIK_SANITIZE:STRING=$sanitize"
        [[ "$hardening" == - ]] || echo "TAVIK_HARDENING:BOOL=$hardening"
        [[ -z "$juce" ]] || echo "TAVIK_JUCE_DIR:PATH=$juce"
    } > "$tree/CMakeCache.txt"
    out="$("$check" "$tree" 2>&1)"; rc=$?
    if [[ -z "$refusal" ]]; then
        ((rc == 0)) && pass "$what is accepted" || fail "$what is refused: $out"
    elif ((rc == 0)); then
        fail "$what is accepted: $out"
    elif [[ $(wc -l <<< "$out") -ne 1 ]] || ! grep -qF -- "$refusal" <<< "$out"; then
        fail "$what: not refused in one line naming '$refusal': $out"
    else
        pass "$what is refused: $out"
    fi
done
out="$("$check" "$scratch/no-such-tree" 2>&1)" && fail "a folder that is no build tree is accepted" \
    || pass "a folder that is no build tree is refused: $out"

echo "release tree check: $passes passed, $failures failed"
((failures == 0))
