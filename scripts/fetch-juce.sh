#!/usr/bin/env bash
# Fetches Debian's patched JUCE source package into .deps/ with a private apt
# configuration, so the system's own apt sources are never touched. Prints the
# path of the unpacked tree. The tree is cached: a second run does nothing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="8.0.6+ds-2"
deps="$here/.deps"
tree="$deps/juce-$version"

if [[ -f "$tree/CMakeLists.txt" ]]; then
    echo "$tree"
    exit 0
fi

# The main archive mirror the machine already uses (never the security one).
mirror=""
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
    m=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' "$f" | grep -v -- '-security' | head -n 1 || true)
    [[ -n "$m" ]] && { mirror="$m"; break; }
done
if [[ -z "$mirror" && -f /etc/apt/sources.list ]]; then
    mirror=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
fi
[[ -n "$mirror" ]] || { echo "fetch-juce: no Debian mirror found in the apt sources" >&2; exit 1; }

apt_dir="$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$apt_dir/sources.list"
opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
      -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
# As root apt would hand the download to its _apt user, which cannot write here.
[[ $(id -u) -eq 0 ]] && opts+=(-o APT::Sandbox::User=root)

# apt verifies the downloaded files against the signed index of the suite.
apt-get "${opts[@]}" update -qq >&2
(cd "$deps/src" && apt-get "${opts[@]}" source --download-only "juce=$version" >&2)

rm -rf "$tree.partial"
dpkg-source --no-check -x "$deps/src/juce_${version}.dsc" "$tree.partial" >&2
mv "$tree.partial" "$tree"
echo "$tree"
