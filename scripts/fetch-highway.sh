#!/usr/bin/env bash
# Debian 12's Highway source package, unpacked into .deps/; prints its path. The
# same release as Debian 12's libhwy-dev, built into the plug-in statically: the
# newest Debian revision of 1.0.3 that bookworm offers, from 1.0.3-3+deb12u1 on;
# TAVIK_HWY_VERSION=1.0.3-3+deb12u1 asks for exactly that one.
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/fetch-debian-source.sh" highway bookworm 1.0.3-3+deb12u1 '1.0.3' "${TAVIK_HWY_VERSION:-}"
