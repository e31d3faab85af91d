#!/usr/bin/env bash
# Applies the project's changes to the framework (scripts/patches/juce-*.patch)
# to a JUCE source tree, so every build of the plug-in carries them whichever
# tree it took. A tree that already has a patch is left alone; a patch that
# applies neither way stops the set-up. Prints nothing on success (CMake reads
# fetch-juce.sh's output as the tree's path).
# usage: scripts/patch-juce.sh JUCE_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="${1:?usage: patch-juce.sh JUCE_DIR}"
shopt -s nullglob

for p in "$here"/scripts/patches/juce-*.patch; do
    if patch -d "$tree" -p1 -R -f -s --dry-run < "$p" > /dev/null 2>&1; then
        continue
    fi
    if ! patch -d "$tree" -p1 -N -f -s --dry-run < "$p" > /dev/null 2>&1; then
        echo "patch-juce: ${p##*/} does not apply to $tree (another JUCE version, or a tree changed by hand)" >&2
        exit 1
    fi
    patch -d "$tree" -p1 -N -f -s --no-backup-if-mismatch < "$p" > /dev/null
done
