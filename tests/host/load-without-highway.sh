#!/usr/bin/env bash
# Loads the built bundle through the host tests in a private mount namespace
# where every copy of Highway's shared library is hidden behind an empty file,
# as on a musician's machine that never installed it. Needs root (for unshare
# and mount); exits 77, which ctest reports as skipped, elsewhere.
# usage: load-without-highway.sh HOST_TEST_EXECUTABLE
set -euo pipefail
host_tests="$1"

if [[ "${TAVIK_HIGHWAY_HIDDEN:-}" != 1 ]]; then
    if [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2> /dev/null; then
        echo "load-without-highway: needs root and a mount namespace to hide a library; skipped"
        exit 77
    fi
    # util-linux's unshare makes the new namespace's mounts private, so nothing leaks out.
    TAVIK_HIGHWAY_HIDDEN=1 exec unshare --mount "$0" "$@"
fi

# Every libhwy the loader could find: its cache and the usual folders.
mapfile -t libs < <({ ldconfig -p | awk '$1 ~ /^libhwy/ { print $NF }'
                      ls /lib/*/libhwy*.so* /usr/lib/*/libhwy*.so* /usr/lib/libhwy*.so* /usr/local/lib/libhwy*.so* 2> /dev/null || true
                    } | xargs -r -n 1 realpath | sort -u)
for lib in "${libs[@]}"; do
    mount --bind /dev/null "$lib"
    echo "load-without-highway: hid $lib"
done
((${#libs[@]})) || echo "load-without-highway: no Highway library on this machine, nothing to hide"

exec "$host_tests" --gtest_filter='Bundle.*:HostedPlugin.listsAsAnEffectByOstrawerk:HostedPlugin.processesLikeTheInProcessProcessor'
