#!/usr/bin/env bash
# Debian's patched JUCE source package, unpacked into .deps/ with the project's
# own patches applied (scripts/patch-juce.sh); prints its path.
# The newest JUCE 8.0.x from 8.0.4 on that trixie offers (the build supports the
# whole 8.0 line); TAVIK_JUCE_VERSION=8.0.6+ds-2 asks for exactly that one.
set -euo pipefail
scripts="$(dirname "${BASH_SOURCE[0]}")"
tree="$("$scripts/fetch-debian-source.sh" juce trixie 8.0.4 '8.0.*' "${TAVIK_JUCE_VERSION:-}")"
"$scripts/patch-juce.sh" "$tree"
echo "$tree"
