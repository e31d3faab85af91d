#!/usr/bin/env bash
# Which JUCE and Highway the fetch scripts choose, against small fake indexes:
# no network. Each case runs through a private apt state over a local file
# repository (the same apt-cache query the fetch makes) and, for the offline
# path, through trees already in a scratch checkout's .deps/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/scripts/debian-version.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
check() { # description expected actual
    if [[ "$2" == "$3" ]]; then echo "ok: $1"; else echo "FAIL: $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}

# A one-suite apt state over a flat file repository holding the given versions.
apt_state() { # package "version other:version ..."
    local dir="$scratch/apt" v pkg
    rm -rf "$dir"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/repo"
    echo "deb-src [trusted=yes] file:$dir/repo ./" > "$dir/sources.list"
    for v in $2; do
        pkg="$1"
        [[ "$v" == *=* ]] && { pkg="${v%%=*}"; v="${v#*=}"; }
        printf 'Package: %s\nBinary: %s\nVersion: %s\nMaintainer: t <t@t>\nArchitecture: all\nFormat: 3.0 (quilt)\nDirectory: .\nFiles:\n 00000000000000000000000000000000 1 %s_%s.dsc\n\n' \
            "$pkg" "$pkg" "$v" "$pkg" "${v#*:}"
    done > "$dir/repo/Sources"
    opts=(-o "Dir::Etc::sourcelist=$dir/sources.list" -o "Dir::Etc::sourceparts=-"
          -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache")
    [[ $(id -u) -eq 0 ]] && opts+=(-o APT::Sandbox::User=root)
    apt-get "${opts[@]}" update -qq > /dev/null 2>&1
}

# description | package | floor | line | versions the index offers (other=V: another package) | expected
juce=(juce 8.0.4 '8.0.*')
hwy=(highway 1.0.3-3+deb12u1 '1.0.3')
cases=(
    "pinned JUCE revision gone, a newer one offered|${juce[*]}|8.0.6+ds-3|8.0.6+ds-3"
    "pinned JUCE and a newer revision|${juce[*]}|8.0.6+ds-2 8.0.6+ds-3|8.0.6+ds-3"
    "newer upstream 8.0.x offered|${juce[*]}|8.0.6+ds-2 8.0.8+ds-1|8.0.8+ds-1"
    "8.0.10 is newer than 8.0.9|${juce[*]}|8.0.9+ds-1 8.0.10+ds-1|8.0.10+ds-1"
    "8.1 and 9.x are another line|${juce[*]}|8.0.6+ds-2 8.1.0+ds-1 9.0.0+ds-1|8.0.6+ds-2"
    "8.0.4 itself is accepted|${juce[*]}|7.0.5+ds-1 8.0.4+ds-1|8.0.4+ds-1"
    "only releases below 8.0.4: refused|${juce[*]}|7.0.5+ds-1 8.0.3+ds-1|refused"
    "only 8.1: refused|${juce[*]}|8.1.0+ds-1|refused"
    "another package's version is not ours|${juce[*]}|8.0.6+ds-2 other=8.0.9+ds-1|8.0.6+ds-2"
    "pinned Highway revision gone, a newer one offered|${hwy[*]}|1.0.3-3+deb12u2|1.0.3-3+deb12u2"
    "Highway 1.2 is another line|${hwy[*]}|1.0.3-3+deb12u1 1.2.0-2|1.0.3-3+deb12u1"
    "an older Highway revision only: refused|${hwy[*]}|1.0.3-3|refused"
)
for row in "${cases[@]}"; do
    IFS="|" read -r what choice offered expected <<< "$row"
    read -r package floor glob <<< "$choice"
    apt_state "$package" "$offered"
    got="$(resolve_from_index "$package" "$floor" "$glob" "${opts[@]}" 2> /dev/null)" || got=refused
    check "$what" "$expected" "$got"
done

# Offline: trees already unpacked in .deps/ are used without asking the index;
# the override takes exactly the version named.
# description | fetch script | trees in .deps/ | override | expected tree
offline=(
    "newest cached JUCE within the line|fetch-juce.sh|juce-8.0.6+ds-2 juce-8.0.7+ds-1 juce-8.1.0+ds-1||juce-8.0.7+ds-1"
    "TAVIK_JUCE_VERSION takes the old one|fetch-juce.sh|juce-8.0.6+ds-2 juce-8.0.7+ds-1|8.0.6+ds-2|juce-8.0.6+ds-2"
    "newest cached Highway revision|fetch-highway.sh|highway-1.0.3-3+deb12u1 highway-1.0.3-3+deb12u2 highway-1.2.0-2||highway-1.0.3-3+deb12u2"
    "TAVIK_HWY_VERSION takes the old one|fetch-highway.sh|highway-1.0.3-3+deb12u1 highway-1.0.3-3+deb12u2|1.0.3-3+deb12u1|highway-1.0.3-3+deb12u1"
)
for row in "${offline[@]}"; do
    IFS='|' read -r what script trees override expected <<< "$row"
    checkout="$scratch/checkout"
    rm -rf "$checkout"
    mkdir -p "$checkout"
    cp -a "$here/scripts" "$checkout/"
    # The choice alone: these trees hold no framework file to patch (patch-juce-tests.sh checks the patching).
    rm -f "$checkout/scripts/patches/"*.patch
    for t in $trees; do mkdir -p "$checkout/.deps/$t/debian" && : > "$checkout/.deps/$t/debian/changelog"; done
    got="$(TAVIK_JUCE_VERSION="$override" TAVIK_HWY_VERSION="$override" "$checkout/scripts/$script" 2>&1)" || true
    check "$what" "$checkout/.deps/$expected" "$got"
done

((failures == 0)) || { echo "$failures of $((${#cases[@]} + ${#offline[@]})) cases failed"; exit 1; }
