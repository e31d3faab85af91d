#!/usr/bin/env bash
# Debian 12's Highway source package, unpacked into .deps/; prints its path. The
# same release as Debian 12's libhwy-dev, built into the plug-in statically.
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/fetch-debian-source.sh" highway 1.0.3-3+deb12u1 bookworm
