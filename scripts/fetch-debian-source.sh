#!/usr/bin/env bash
# Fetches one of Debian's source packages into .deps/ with a private apt
# configuration, so the system's own apt sources are never touched, and prints
# the path of the unpacked (and patched) tree. The tree is cached: a second run
# does nothing. What apt and dpkg-source say goes to .deps/<tree>.log, not to
# the screen: their packaging notices are not meant for our users.
#
# Without VERSION it takes the newest version the suite's signed index offers
# that is at least FLOOR and whose upstream part matches GLOB, or, offline, the
# newest such tree already in .deps/ (delete it to pick up a newer one). With
# VERSION it takes exactly that one.
# usage: scripts/fetch-debian-source.sh PACKAGE SUITE FLOOR GLOB [VERSION]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/debian-version.sh"
package="$1" suite="$2" floor="$3" glob="$4" version="${5:-}"
deps="$here/.deps"

# Unpacked under another name and renamed when complete, so a tree with its
# changelog is complete.
cached() {
    local d v best=""
    for d in "$deps/$package"-*/debian/changelog; do
        [[ -f "$d" ]] || continue
        v="${d#"$deps/$package-"}" v="${v%/debian/changelog}"
        if [[ -n "$version" ]]; then
            [[ "$v" == "$version" ]] || continue
        else
            in_line "$v" "$floor" "$glob" || continue
        fi
        if [[ -z "$best" ]] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
    done
    [[ -n "$best" ]] && printf '%s\n' "$deps/$package-$best"
}
if tree="$(cached)"; then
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

log="$deps/$package-${version:-$suite}.log"
fetch() {
    # apt verifies the downloaded files against the signed index of the suite.
    apt-get "${opts[@]}" update -qq || return 1
    if [[ -z "$version" ]]; then
        version="$(resolve_from_index "$package" "$floor" "$glob" "${opts[@]}")" \
            || return 1
        echo "$package: taking $version, the newest from $floor within $glob that $suite offers"
    fi
    tree="$deps/$package-$version"
    (cd "$deps/src" && apt-get "${opts[@]}" source --download-only "$package=$version") || return 1
    rm -rf "$tree.partial"
    dpkg-source --no-check -x "$deps/src/${package}_${version#*:}.dsc" "$tree.partial" || return 1
    rm -rf "$tree"
    mv "$tree.partial" "$tree"
}

if ! fetch > "$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "fetch-debian-source: could not fetch $package ${version:-from $floor within $glob} from $suite (log: $log)" >&2
    exit 1
fi
[[ "$log" == "$tree.log" ]] || mv "$log" "$tree.log"
echo "$tree"
