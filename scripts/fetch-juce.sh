#!/usr/bin/env bash
# Debian's patched JUCE source package, unpacked into .deps/; prints its path.
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/fetch-debian-source.sh" juce 8.0.6+ds-2 trixie
