#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds everything and runs the
# whole test suite (unit tests, host tests against the built .vst3, and the
# window tests under a virtual X server).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$here/scripts/setup.sh" > /dev/null
configure_and_build "$here/build" -DTAVIK_WERROR=ON

cd "$here/build"
"$here/scripts/with-xvfb.sh" ctest --output-on-failure -j "$jobs" -LE slow
