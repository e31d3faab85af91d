#!/usr/bin/env bash
# Fetches one of Debian's source packages into .deps/ with a private apt
# configuration, so the system's own apt sources are never touched, and prints
# the path of the unpacked (and patched) tree. The tree is cached: a second run
# does nothing. What apt and dpkg-source say goes to .deps/<tree>.log, not to
# the screen: their packaging notices are not meant for our users.
# usage: scripts/fetch-debian-source.sh PACKAGE VERSION SUITE
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
package="$1" version="$2" suite="$3"
deps="$here/.deps"
tree="$deps/$package-$version"
log="$tree.log"

# Unpacked under another name and renamed when complete, so its presence is enough.
if [[ -f "$tree/debian/changelog" ]]; then
    echo "$tree"
    exit 0
fi

# The main archive mirror the machine already uses (never the security one).
mirror=""
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
    m=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' "$f" | grep -v -- '-security' | grep -i debian | head -n 1 || true)
    [[ -n "$m" ]] && { mirror="$m"; break; }
done
if [[ -z "$mirror" && -f /etc/apt/sources.list ]]; then
    mirror=$(awk '$1 == "deb" && $0 ~ /debian/ && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
fi
[[ -n "$mirror" ]] || { echo "fetch-debian-source: no Debian mirror found in the apt sources" >&2; exit 1; }

# One private apt state per suite, shared by the packages taken from it.
apt_dir="$deps/apt-$suite"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" > "$apt_dir/sources.list"
opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
      -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
# As root apt would hand the download to its _apt user, which cannot write here.
[[ $(id -u) -eq 0 ]] && opts+=(-o APT::Sandbox::User=root)

fetch() {
    # apt verifies the downloaded files against the signed index of the suite.
    apt-get "${opts[@]}" update -qq
    (cd "$deps/src" && apt-get "${opts[@]}" source --download-only "$package=$version")
    rm -rf "$tree.partial"
    dpkg-source --no-check -x "$deps/src/${package}_${version#*:}.dsc" "$tree.partial"
    rm -rf "$tree"
    mv "$tree.partial" "$tree"
}

if ! fetch > "$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "fetch-debian-source: could not fetch $package $version from $suite (log: $log)" >&2
    exit 1
fi
echo "$tree"
