#!/usr/bin/env bash
# Chooses which version of a Debian source package to build against: the newest
# one the suite's index offers within one upstream release line, since mirrors
# drop a version as soon as a point release or a security update supersedes it.
# Sourced by fetch-debian-source.sh and by its tests.

# upstream_of VERSION: the upstream part (no epoch, no Debian revision).
upstream_of() {
    local v="${1#*:}"
    [[ "$v" == *-* ]] && v="${v%-*}"
    printf '%s\n' "$v"
}

# in_line VERSION FLOOR GLOB: whether VERSION is at least FLOOR and its
# upstream part matches GLOB (for example 8.0.*).
in_line() {
    local version="$1" floor="$2" glob="$3"
    # shellcheck disable=SC2053 # GLOB is a pattern on purpose
    [[ "$(upstream_of "$version")" == $glob ]] && dpkg --compare-versions "$version" ge "$floor"
}

# versions_of PACKAGE: the Version fields of PACKAGE's stanzas in Sources-format
# text on stdin (an index's Sources file, or what `apt-cache showsrc` prints).
versions_of() {
    awk -v pkg="$1" '
        /^$/ { name = "" }
        /^Package:/ { name = $2 }
        /^Version:/ && name == pkg { print $2 }'
}

# newest_in_line PACKAGE FLOOR GLOB: prints the newest of PACKAGE's versions
# in the Sources-format text on stdin that is in the line; fails, saying what
# was offered, when none is.
newest_in_line() {
    local package="$1" floor="$2" glob="$3" v best="" offered=()
    while IFS= read -r v; do
        offered+=("$v")
        in_line "$v" "$floor" "$glob" || continue
        if [[ -z "$best" ]] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
    done < <(versions_of "$package")
    if [[ -z "$best" ]]; then
        echo "no $package from $floor within $glob in the index (it offers: ${offered[*]:-nothing})" >&2
        return 1
    fi
    printf '%s\n' "$best"
}

# resolve_from_index PACKAGE FLOOR GLOB APT-OPTION...: newest_in_line over what
# apt's index (with the given private options) holds for PACKAGE.
resolve_from_index() {
    local package="$1" floor="$2" glob="$3"; shift 3
    apt-cache "$@" showsrc --only-source "$package" | newest_in_line "$package" "$floor" "$glob"
}
