#!/usr/bin/env bash
# scripts/install.sh --system staged under a scratch root (DESTDIR), so it
# needs neither root nor the machine's own folders: the files land under
# /usr/local in the layout hosts and desktops search, nothing goes into
# /usr/lib, --system --uninstall removes exactly those files and leaves a home
# install from the same checkout alone, and an earlier --system install in
# /usr/lib (0.0.1) is named and removed only on request, never when a package
# owns it. Against a fake build tree, like the root tests.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
install="$here/scripts/install.sh"
source "$here/tests/install/fake-build-tree.sh"

scratch="$(mktemp -d /tmp/tavik-system-layout.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
failures=0 passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
check() { if [[ "$2" == "$3" ]]; then pass "$1"; else fail "$1: $(diff <(echo "$2") <(echo "$3") | head -n 8)"; fi; }
listing() { find "$1" -printf '%P %m %y %l\n' | sort; }
files_under() { (cd "$1" && find . -type f -printf '%P\n' | sort); }

fake="$scratch/build"
fake_build_tree "$fake"
root="$scratch/root" home="$scratch/home"
# What a Debian system has under /usr/local before anything is installed there.
mkdir -p "$root/usr/local/bin" "$root/usr/local/lib" "$root/usr/local/share/man" "$root/usr/lib" "$home"
out="$scratch/out.txt"
run() { DESTDIR="$root" HOME="$home" TAVIK_INSTALL_PREBUILT="$fake" "$install" "$@" > "$out" 2>&1; }
said() { grep -qF -- "$1" "$out"; }

empty_root="$(listing "$root")" empty_home="$(listing "$home")"

# 1. The layout: exactly these files, under /usr/local.
run --system || fail "--system failed: $(cat "$out")"
expected="$(sort <<'EOF'
usr/local/bin/ostrawerk-tavik
usr/local/bin/tavik-render
usr/local/lib/lv2/Ostrawerk Tavik.lv2/manifest.ttl
usr/local/lib/vst3/Ostrawerk Tavik.vst3/Contents/Resources/LICENSE
usr/local/lib/vst3/Ostrawerk Tavik.vst3/Contents/x86_64-linux/Ostrawerk Tavik.so
usr/local/share/applications/ostrawerk-tavik.desktop
usr/local/share/bash-completion/completions/tavik-render
usr/local/share/doc/ostrawerk-tavik/LICENSE
usr/local/share/doc/ostrawerk-tavik/LICENSE-Highway.txt
usr/local/share/doc/ostrawerk-tavik/NOTICE
usr/local/share/doc/ostrawerk-tavik/OFL-ChakraPetch.txt
usr/local/share/doc/ostrawerk-tavik/OFL-VT323.txt
usr/local/share/icons/hicolor/scalable/apps/ostrawerk-tavik.svg
usr/local/share/man/man1/ostrawerk-tavik.1
usr/local/share/man/man1/tavik-render.1
EOF
)"
check "--system puts exactly the expected files under /usr/local" "$expected" "$(files_under "$root")"
for f in bin/ostrawerk-tavik bin/tavik-render; do
    [[ -x "$root/usr/local/$f" ]] && pass "/usr/local/$f is executable" || fail "/usr/local/$f is not executable"
done
# The desktop entry names the command where it will be, not where it was staged.
check "the desktop entry runs /usr/local/bin/ostrawerk-tavik" 'Exec="/usr/local/bin/ostrawerk-tavik"' \
    "$(grep '^Exec=' "$root/usr/local/share/applications/ostrawerk-tavik.desktop")"
check "the manual is the app's own" "$(cat "$here/resources/linux/ostrawerk-tavik.1")" \
    "$(cat "$root/usr/local/share/man/man1/ostrawerk-tavik.1")"
check "every recorded path is the staged root's, inside it" "" \
    "$(grep -v "^system:$root|$root/usr/local/" "$fake/.install-manifest")"
said "Uninstall: sudo ./scripts/install.sh --system --uninstall" && pass "the summary names the targeted uninstall" \
    || fail "the summary does not say how to remove this install: $(tail -n 5 "$out")"

# 2. A home install beside it: --system --uninstall removes the system's
# files only, and the folders the install made; --uninstall alone the rest.
run || fail "the home install failed: $(cat "$out")"
full_home="$(listing "$home")"
run --system --uninstall || fail "--system --uninstall failed: $(cat "$out")"
check "--system --uninstall leaves the root as it was" "$empty_root" "$(listing "$root")"
check "--system --uninstall leaves the home install" "$full_home" "$(listing "$home")"
said "'s install (./scripts/install.sh --uninstall alone removes every install)" && pass "it names the install it left" \
    || fail "it does not name the home install it left: $(cat "$out")"
run --system --uninstall
said "nothing is recorded for system" && pass "a second --system --uninstall finds nothing" || fail "a second --system --uninstall: $(cat "$out")"
run --user tvk-nobody-here --uninstall
said "nothing is recorded for tvk-nobody-here" && pass "--user with nothing recorded removes nothing" || fail "--user tvk-nobody-here: $(cat "$out")"
check "... and the home is untouched" "$full_home" "$(listing "$home")"
run --uninstall || fail "--uninstall failed: $(cat "$out")"
check "--uninstall alone removes the home install" "$empty_home" "$(listing "$home")"
[[ ! -e "$fake/.install-manifest" ]] && pass "the manifest is gone" || fail "the manifest is left: $(cat "$fake/.install-manifest")"

# 3. An earlier --system install in /usr/lib, as 0.0.1 made it: it had
# created /usr/lib/vst3 (recorded) but found /usr/lib/lv2.
old_vst3="$root/usr/lib/vst3/Ostrawerk Tavik.vst3" old_lv2="$root/usr/lib/lv2/Ostrawerk Tavik.lv2"
plant_old_install() {
    mkdir -p "$old_vst3/Contents/x86_64-linux" "$old_lv2"
    echo old > "$old_vst3/Contents/x86_64-linux/Ostrawerk Tavik.so"
    echo old > "$old_lv2/manifest.ttl"
    printf '%s\n' "system|$root/usr/lib/vst3/" "system|$old_vst3" "system|$old_lv2" > "$fake/.install-manifest"
}
plant_old_install
with_old="$(listing "$root")"
# call | what it must say | whether the old install is still there afterwards
old_cases=(
    "--system|An earlier --system install (0.0.1) is still in /usr/lib|kept"
    "--system --uninstall|the earlier --system install's (--remove-old-system removes it)|kept"
    "--remove-old-system|removed $old_vst3|removed"
    "--remove-old-system|No earlier --system install|removed"
)
for row in "${old_cases[@]}"; do
    IFS='|' read -r call message state <<< "$row"
    run $call || fail "$call failed: $(cat "$out")"
    said "$message" && pass "$call says: $message" || fail "$call does not say '$message': $(cat "$out")"
    if [[ "$state" == kept ]]; then
        [[ -f "$old_vst3/Contents/x86_64-linux/Ostrawerk Tavik.so" && -f "$old_lv2/manifest.ttl" ]] \
            && pass "$call leaves the earlier install" || fail "$call removed the earlier install"
    else
        [[ ! -e "$old_vst3" && ! -e "$old_lv2" ]] && pass "$call: the earlier install is gone" || fail "$call left the earlier install"
    fi
done
check "the folder 0.0.1 made is removed, the one it found is kept" "usr/lib/lv2" \
    "$(cd "$root/usr/lib" && find . -mindepth 1 -printf 'usr/lib/%P\n')"
[[ ! -e "$fake/.install-manifest" ]] && pass "no line of the earlier install is left in the manifest" \
    || fail "the manifest keeps: $(cat "$fake/.install-manifest")"
# Named with the install and the uninstall for the other targets too.
plant_old_install
run --uninstall
said "An earlier --system install (0.0.1) is still in /usr/lib" && pass "--uninstall alone names the earlier install" \
    || fail "--uninstall alone does not name the earlier install: $(cat "$out")"
[[ -d "$old_vst3" ]] || fail "--uninstall alone removed the earlier install"
run --remove-old-system > /dev/null
rm -rf "$root/usr/lib/vst3"

# 4. The same bundles owned by the Debian package (the scratch root's own
# dpkg database says so): not an earlier install, never removed; the install
# says the package is there too.
plant_old_install
rm -f "$fake/.install-manifest"
dpkg_db="$root/var/lib/dpkg"
mkdir -p "$dpkg_db/info" "$dpkg_db/updates"
printf '%s\n' "Package: ostrawerk-tavik" "Status: install ok installed" "Priority: optional" "Section: sound" \
    "Maintainer: Ostrawerk <packages@ostrawerk.example>" "Architecture: amd64" "Version: 0.2.0-1" \
    "Description: compressor" "" > "$dpkg_db/status"
printf '%s\n' /. /usr /usr/lib /usr/lib/vst3 "/usr/lib/vst3/Ostrawerk Tavik.vst3" /usr/lib/lv2 \
    "/usr/lib/lv2/Ostrawerk Tavik.lv2" > "$dpkg_db/info/ostrawerk-tavik.list"
run --system || fail "--system beside the package failed: $(cat "$out")"
said "earlier --system install" && fail "the package's bundles are taken for an earlier install: $(cat "$out")" \
    || pass "the package's bundles are not taken for an earlier install"
said "The Debian package ostrawerk-tavik is installed too" && pass "the install says the package is there too" \
    || fail "the install does not mention the package: $(tail -n 6 "$out")"
run --remove-old-system
[[ -d "$old_vst3" && -d "$old_lv2" ]] && pass "--remove-old-system leaves the package's bundles" \
    || fail "--remove-old-system removed the package's bundles"
run --system --uninstall
rm -rf "$dpkg_db" "$old_vst3" "$old_lv2"

# 5. Two roots side by side: the machine's (its record planted, as a real
# --system would write it; the tests never touch /usr/local) and two staging
# roots. Installing and removing under one root leaves the others' files and
# records, so each root's own --uninstall still removes everything it installed.
rm -f "$fake/.install-manifest"
root_b="$scratch/root-b"
mkdir -p "$root_b/usr/local/bin" "$root_b/usr/local/lib" "$root_b/usr/local/share/man"
empty_b="$(listing "$root_b")"
run_in() { local r="$1"; shift; DESTDIR="$r" HOME="$home" TAVIK_INSTALL_PREBUILT="$fake" "$install" "$@" > "$out" 2>&1; }
machine_record="system|/usr/local/bin/tavik-render"
before_a="$(listing "$root")"
run_in "$root" --system || fail "--system under the first root failed: $(cat "$out")"
echo "$machine_record" >> "$fake/.install-manifest"
records_a="$(grep -v "^system:$root_b|" "$fake/.install-manifest")" full_a="$(listing "$root")"
# step | root | what its run must leave of the other records and files
steps=(
    "--system under the second root|$root_b|--system"
    "--system --uninstall under the second root|$root_b|--system --uninstall"
    "--system under the second root again|$root_b|--system"
    "--system --uninstall under the first root|$root|--system --uninstall"
)
for row in "${steps[@]}"; do
    IFS='|' read -r what r call <<< "$row"
    run_in "$r" $call || fail "$what failed: $(cat "$out")"
    case "$what" in
        *"second root"*)
            check "$what: the first root's and the machine's records stay" "$records_a" \
                "$(grep -v "^system:$root_b|" "$fake/.install-manifest")"
            check "$what: the first root's files stay" "$full_a" "$(listing "$root")" ;;
        *"first root"*)
            check "$what: the first root is as it was" "$before_a" "$(listing "$root")"
            check "$what: the machine's and the second root's records stay" \
                "$(printf '%s\n' "$machine_record"; grep "^system:$root_b|" <<< "$full_manifest_b")" \
                "$(cat "$fake/.install-manifest")" ;;
    esac
    [[ "$what" == "--system under the second root again" ]] && full_manifest_b="$(cat "$fake/.install-manifest")"
    [[ "$what" == "--system --uninstall under the second root" ]] \
        && check "$what: the second root is as it was" "$empty_b" "$(listing "$root_b")"
done
said "the --system install staged in $root_b" && pass "the first root's uninstall names the second root's install it left" \
    || fail "the first root's uninstall does not name the install it left: $(cat "$out")"
said "the --system install," && pass "... and the machine's" || fail "... nor the machine's: $(cat "$out")"
run_in "$root_b" --system --uninstall || fail "the second root's last uninstall failed: $(cat "$out")"
check "the second root's own uninstall still removes everything it installed" "$empty_b" "$(listing "$root_b")"
check "only the machine's record is left" "$machine_record" "$(cat "$fake/.install-manifest")"

echo "system layout: $passes passed, $failures failed"
((failures == 0))
