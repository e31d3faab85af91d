#!/usr/bin/env bash
# The Debian package as built by scripts/build-deb.sh, read without installing
# it: its control fields, its file list against the build tree it came from,
# the copyright file against the licence texts it must carry, the manual pages,
# the desktop entry, the binaries' hardening and that they hold no path of the
# build, and lintian (no error, and no warning that
# debian/ostrawerk-tavik.lintian-overrides does not keep with a reason).
# usage: package-tests.sh DEB BUILD-DIR
set -uo pipefail
deb="$1" build="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/scripts/packages.sh"
failures=0 passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
check() { if [[ "$2" == "$3" ]]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi; }

scratch="$(mktemp -d /tmp/tavik-package-test.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root" || { echo "FAIL: dpkg-deb cannot unpack $deb"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }

# 1. Control fields.
project_version="$(sed -n 's/^project(OstrawerkTavik VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
# field | expected value
fields=(
    "Package|ostrawerk-tavik"
    "Version|$project_version-1"
    "Architecture|amd64"
    "Section|sound"
    "Priority|optional"
    "Maintainer|Ostrawerk <packages@ostrawerk.example>"
)
for row in "${fields[@]}"; do
    IFS='|' read -r name value <<< "$row"
    check "control field $name" "$value" "$(field "$name")"
done
check "debian/changelog's version is the project's" "$project_version-1" \
    "$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)"
depends="$(field Depends)"
# Computed from the binaries: versioned run-time libraries, nothing typed by
# hand, nothing of the build's.
for library in libc6 libstdc++6 libgcc-s1 libfreetype6 libfontconfig1 libasound2 libebur128-1; do
    tr ',' '\n' <<< "$depends" | awk -v l="$library" '$1 == l && $2 == "(>=" { found = 1 } END { exit !found }' && pass "Depends names $library with its version" \
        || fail "Depends lacks a versioned $library: $depends"
done
grep -Eq -- '-dev\b|\$\{' <<< "$depends" && fail "Depends holds a -dev package or an unexpanded variable: $depends" \
    || pass "Depends holds no -dev package and no unexpanded variable"
# The build's packages and the Build-Depends stay one list: everything
# install.sh installs to compile, less what fetching the sources or ccache need.
build_depends="$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$here/debian/control" | tr ',' '\n' | sed 's/^Build-Depends://; s/(.*//; s/ //g' | grep .)"
lacking=()
for p in "${build_packages[@]}"; do
    case "$p" in build-essential|ccache|dpkg-dev|xz-utils|debian-archive-keyring) continue ;; esac
    grep -qx "$p" <<< "$build_depends" || lacking+=("$p")
done
check "Build-Depends names every package scripts/packages.sh builds with" "" "${lacking[*]}"

# 2. The files: each in its place, owned by root, and the bundles whole.
vst3="usr/lib/vst3/Ostrawerk Tavik.vst3" lv2="usr/lib/lv2/Ostrawerk Tavik.lv2"
# path in the package | mode
files=(
    "$vst3/Contents/x86_64-linux/Ostrawerk Tavik.so|644"
    "$lv2/libOstrawerk Tavik.so|644"
    "$lv2/manifest.ttl|644"
    "usr/bin/ostrawerk-tavik|755"
    "usr/bin/tavik-render|755"
    "usr/share/man/man1/ostrawerk-tavik.1.gz|644"
    "usr/share/man/man1/tavik-render.1.gz|644"
    "usr/share/bash-completion/completions/tavik-render|644"
    "usr/share/applications/ostrawerk-tavik.desktop|644"
    "usr/share/icons/hicolor/scalable/apps/ostrawerk-tavik.svg|644"
    "usr/share/doc/ostrawerk-tavik/copyright|644"
    "usr/share/doc/ostrawerk-tavik/changelog.Debian.gz|644"
    "usr/share/doc/ostrawerk-tavik/changelog.gz|644"
)
for row in "${files[@]}"; do
    IFS='|' read -r path mode <<< "$row"
    if [[ ! -f "$scratch/root/$path" ]]; then fail "no /$path"
    else check "/$path has mode $mode" "$mode" "$(stat -c %a "$scratch/root/$path")"; fi
done
listing="$(dpkg-deb -c "$deb")"
check "every entry is root's" "" "$(awk '$2 != "root/root"' <<< "$listing")"
# Nothing outside the places a package of this kind writes.
strays="$(cd "$scratch/root" && find . ! -type d -printf '%P\n' \
    | grep -Ev "^($vst3|$lv2|usr/bin|usr/share/(man/man1|bash-completion/completions|applications|icons/hicolor/scalable/apps|doc/ostrawerk-tavik|lintian/overrides))/")"
check "no file outside the plug-ins' bundles, /usr/bin and its /usr/share folders" "" "$strays"
release="$build/src/OstrawerkTavik_artefacts/Release"
bundle_files() { (cd "$1" && find . ! -type d -printf '%P\n' | sort); }
check "the VST3 bundle holds what the build made" "$(bundle_files "$release/VST3/Ostrawerk Tavik.vst3")" \
    "$(bundle_files "$scratch/root/$vst3")"
check "the LV2 bundle holds what the build made" "$(bundle_files "$release/LV2/Ostrawerk Tavik.lv2")" \
    "$(bundle_files "$scratch/root/$lv2")"
check "the binaries are stripped" "" \
    "$(cd "$scratch/root" && find . -type f -exec sh -c 'file -b "$1" | grep -q "not stripped" && echo "$1"' sh {} \;)"
check "the renderer's manual is the build's" "$(cat "$build/tools/render/tavik-render.1")" \
    "$(zcat "$scratch/root/usr/share/man/man1/tavik-render.1.gz")"
for page in ostrawerk-tavik tavik-render; do
    check "man $page formats without warnings" "" \
        "$(zcat "$scratch/root/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)"
done
desktop="$scratch/root/usr/share/applications/ostrawerk-tavik.desktop"
check "the desktop entry runs the packaged app" "Exec=ostrawerk-tavik" "$(grep '^Exec=' "$desktop")"
check "the desktop entry's icon is the packaged one" "Icon=ostrawerk-tavik" "$(grep '^Icon=' "$desktop")"

# 3. The copyright file: machine-readable, every licence it names given, and
# the texts that must travel in full equal to the ones the bundles carry.
copyright="$scratch/root/usr/share/doc/ostrawerk-tavik/copyright"
check "the installed copyright file is debian/copyright" "$(cat "$here/debian/copyright")" "$(cat "$copyright")"
check "the copyright file is in Debian's machine-readable format" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$(head -n 1 "$copyright")"
# Files pattern | its licence: ours, the fonts', JUCE's, the VST3 SDK's, LV2's, Highway's
stanzas=(
    "*|AGPL-3"
    "resources/fonts/ChakraPetch_400Regular.ttf|OFL-1.1"
    "resources/fonts/VT323_400Regular.ttf|OFL-1.1"
    ".deps/juce-*/modules/*|AGPL-3"
    ".deps/juce-*/modules/juce_audio_processors/format_types/VST3_SDK/*|GPL-3"
    ".deps/juce-*/modules/juce_audio_processors/format_types/LV2_SDK/*|ISC"
    ".deps/highway-*/*|Apache-2.0"
)
for row in "${stanzas[@]}"; do
    IFS='|' read -r pattern licence <<< "$row"
    got="$(awk -v p="Files: $pattern" '$0 == p { on = 1; next } on && /^License: / { print $2; exit } /^$/ { on = 0 }' "$copyright")"
    check "copyright: $pattern is under $licence" "$licence" "$got"
done
# Each licence a Files stanza names has its text: in a paragraph of its own,
# or below the stanza's License line.
licence_text() { # the standalone License paragraph's text, unindented
    awk -v l="License: $1" 'BEGIN { RS = ""; FS = "\n" } !/^Files:/ && $1 == l { for (i = 2; i <= NF; i++) print $i }' "$copyright" \
        | sed 's/^ //; s/^\.$//'
}
for licence in $(awk '/^Files:/ { on = 1 } on && /^License: / { l = $2; next } l != "" { if ($0 !~ /^ /) print l; l = ""; on = 0 }' "$copyright" | sort -u); do
    [[ -n "$(licence_text "$licence")" ]] && pass "copyright: $licence has its text" \
        || fail "copyright: no License paragraph with text for $licence"
done
check "copyright: the AGPL text is LICENSE's" "$(sed -n '/^GNU AFFERO GENERAL PUBLIC LICENSE$/,$p' "$here/LICENSE" | sed 's/[[:space:]]*$//')" \
    "$(licence_text AGPL-3)"
check "copyright: the OFL text is the fonts'" \
    "$(sed -n '/^-----/,$p' "$here/resources/fonts/OFL-VT323.txt" | sed 's/[[:space:]]*$//')" \
    "$(licence_text OFL-1.1)"
for common in GPL-3 Apache-2.0; do
    grep -qF "/usr/share/common-licenses/$common" <<< "$(licence_text "$common")" \
        && pass "copyright: $common points to its text in common-licenses" || fail "copyright: $common gives no text"
done

# 4. The binaries: hardened as Debian's own packages are (the project's flags
# carry it, cmake/Hardening.cmake), and no path of the build or the checkout in
# them: a build under /tmp would otherwise leave a place another user could
# fill, which a binary might look in.
binaries=(
    "usr/bin/ostrawerk-tavik"
    "usr/bin/tavik-render"
    "$vst3/Contents/x86_64-linux/Ostrawerk Tavik.so"
    "$lv2/libOstrawerk Tavik.so"
)
build_paths=("$(realpath -m -- "$build")" "$(realpath -m -- "$here")")
for binary in "${binaries[@]}"; do
    file="$scratch/root/$binary"
    [[ -f "$file" ]] || { fail "no /$binary to check"; continue; }
    # --nocfprotection: the linker marks a binary IBT/SHSTK only when every
    # object in it is, and Debian 12's own start files (Scrt1.o, crti.o, crtn.o)
    # are not, so no binary linked on it can be (/bin/ls is not either). What
    # is ours to give, -fcf-protection, is checked below.
    if report="$(hardening-check --nocfprotection "$file" 2>&1)"; then
        pass "/$binary is hardened: $(grep -c ': yes' <<< "$report") protections found"
    else
        fail "/$binary lacks hardening: $(grep -v ': yes' <<< "$report" | tail -n +2 | sed 's/^ *//' | paste -sd';' -)"
    fi
    # -fcf-protection puts an end-branch marker at every indirect branch target.
    markers="$(objdump -d --no-show-raw-insn "$file" | grep -c 'endbr64$')"
    ((markers > 1000)) && pass "/$binary is built with control-flow protection ($markers branch-target markers)" \
        || fail "/$binary is not built with -fcf-protection ($markers branch-target markers)"
    found="$(strings -a "$file" | grep -F -e "${build_paths[0]}" -e "${build_paths[1]}" | sort -u | head -n 5)"
    check "/$binary holds no path of the build (${build_paths[*]})" "" "$found"
done

# 5. lintian: no error, and every warning kept is overridden with a reason.
lintian_out="$(lintian --fail-on none "$deb" 2>&1)"
check "lintian reports no error and no warning beyond the kept ones" "" "$(grep -E '^[EW]: ' <<< "$lintian_out")"
overrides="$here/debian/ostrawerk-tavik.lintian-overrides"
if [[ -f "$overrides" ]]; then
    check "each lintian override follows a comment giving its reason" "" \
        "$(awk '/^#/ { reason = 1; next } /^$/ { reason = 0; next } !reason { print "no reason: " $0 }' "$overrides")"
    unused="$(lintian --fail-on none --display-info "$deb" 2>&1 | grep unused-override || true)"
    check "no lintian override is unused" "" "$unused"
fi

echo "package: $passes passed, $failures failed"
((failures == 0))
