#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build the plug-in and the
# renderer (with --tests: also the tests, benchmarks and tools), then fetches
# the JUCE and Highway sources into .deps/. Safe to run again: it installs only
# what is missing and reuses the cached sources. apt's own chatter goes to
# stderr.
# usage: scripts/setup.sh [--tests]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/packages.sh"

wanted=("${build_packages[@]}")
[[ "${1:-}" == --tests ]] && wanted+=("${test_packages[@]}")

mapfile -t missing < <(missing_packages "${wanted[@]}")
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    install_packages "${missing[@]}" >&2
fi

"$here/scripts/fetch-juce.sh"
"$here/scripts/fetch-highway.sh"
