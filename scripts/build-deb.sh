#!/usr/bin/env bash
# Builds the Debian package out/ostrawerk-tavik_<version>_<arch>.deb the way
# Debian builds packages (debian/, debhelper, dpkg-buildpackage) and checks it
# with lintian. Installs what the build and the packaging need and fetches the
# JUCE and Highway sources into .deps/ first, as install.sh does; the build
# itself then runs without the network (in a network namespace of its own
# when run as root). The binaries are the release tree's, build/ (or
# TAVIK_DEB_BUILD_DIR), built here if needed: see debian/rules.
# usage: scripts/build-deb.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$here/scripts/packages.sh"

mapfile -t missing < <(missing_packages "${build_packages[@]}" "${package_packages[@]}")
if ((${#missing[@]})); then
    echo "build-deb: installing ${missing[*]}"
    install_packages "${missing[@]}" >&2
fi
"$here/scripts/fetch-juce.sh" > /dev/null
"$here/scripts/fetch-highway.sh" > /dev/null

out="$here/out"
mkdir -p "$out"
version="$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)"
name="ostrawerk-tavik_${version}_$(dpkg --print-architecture)"
log="$out/$name.build.log"
rm -f "$out/$name.deb" "$out/$name.buildinfo" "$out/$name.changes"

offline=()
if [[ $(id -u) -eq 0 ]] && unshare --net true 2> /dev/null; then offline=(unshare --net --); fi
echo "build-deb: dpkg-buildpackage${offline:+ without the network} (log: ${log#"$here/"})"
if ! (cd "$here" && TAVIK_DEB_OUT="$out" "${offline[@]}" dpkg-buildpackage -b --no-sign -j"$jobs" \
        --buildinfo-option=-u"$out" --changes-option=-u"$out" \
        --buildinfo-file="$out/$name.buildinfo" --changes-file="$out/$name.changes") > "$log" 2>&1; then
    tail -n 40 "$log"
    echo "build-deb: dpkg-buildpackage failed (log: $log)"
    exit 1
fi

# Warnings we keep, each with its reason, are in debian/ostrawerk-tavik.lintian-overrides.
echo "build-deb: lintian"
lintian --fail-on error --display-info "$out/$name.deb" | tee "$out/$name.lintian.txt"
echo "build-deb: $out/$name.deb ($(du -k "$out/$name.deb" | cut -f1) KiB; $(dpkg-deb -f "$out/$name.deb" Installed-Size) KiB installed)"
