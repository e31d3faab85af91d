#!/usr/bin/env bash
# The first command a user runs: installs the Debian packages the build needs,
# fetches the JUCE and Highway sources, builds the plug-in (VST3 and LV2), the
# standalone app and tavik-render (nothing else), installs them and renders a
# demo clip through the installed VST3. One line per stage on screen; what the tools say goes to the
# log. Every installed path is written to a manifest, which --uninstall reads.
#
# usage: scripts/install.sh [--user NAME | --system] [--uninstall] [--remove-old-system]
#   (no option)  into your own ~/.vst3, ~/.lv2 and ~/.local
#   --user NAME  into NAME's, owned by NAME (run as root or through sudo)
#   --system     into /usr/local (lib/vst3, lib/lv2, bin, share), for every user
#   --uninstall  with --user NAME or --system: removes that install only;
#                alone: every install recorded from this checkout
#   --remove-old-system  removes the plug-ins an earlier --system install
#                (0.0.1) put into /usr/lib/vst3 and /usr/lib/lv2
#
# DESTDIR=DIR stages a --system install (or its removal) under DIR, for
# checking the layout or building a package; nothing outside DIR is touched.
#
# Run as root for another user's home (--user, or sudo keeping the caller's
# HOME), everything in that home is created, replaced and removed as that user
# (through setpriv), so the kernel's own checks apply: a link the user made, to
# /etc say, leads nowhere that user could not write anyway. Root only reads the
# build tree.
#
# TAVIK_INSTALL_PREBUILT=DIR (for the install tests): installs DIR's files,
# laid out as in the build tree, without fetching, building or rendering the
# demo; the manifest and the log go into DIR.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$here/scripts/packages.sh"

prebuilt="${TAVIK_INSTALL_PREBUILT:-}"
build="${prebuilt:-$here/build}"
log="$here/install.log"
manifest="$here/.install-manifest"
if [[ -n "$prebuilt" ]]; then log="$prebuilt/install.log" manifest="$prebuilt/.install-manifest"; fi
built="$build/src/OstrawerkTavik_artefacts/Release"
render="$build/tools/render/tavik-render"
demo_dir="$here/out"

# What a run builds, and what it installs: label, built item, kind of folder.
# A new format or app is one more line in each (and a folder in dest_folder).
# Fields: label | built item | kind of folder | installed name (default: the item's).
targets=(OstrawerkTavik_VST3 OstrawerkTavik_LV2 OstrawerkTavik_Standalone tavik-render tavik-render-docs)
products=(
    "VST3 plug-in|$built/VST3/Ostrawerk Tavik.vst3|vst3"
    "LV2 plug-in|$built/LV2/Ostrawerk Tavik.lv2|lv2"
    "Standalone app|$built/Standalone/Ostrawerk Tavik|bin|ostrawerk-tavik"
    "Desktop entry|$here/resources/linux/ostrawerk-tavik.desktop|applications"
    "Icon|$here/resources/images/src/dog.svg|icons|ostrawerk-tavik.svg"
    "Renderer|$render|bin"
    "App's manual|$here/resources/linux/ostrawerk-tavik.1|man1"
    "Renderer's manual|$build/tools/render/tavik-render.1|man1"
    "Renderer's completion|$build/tools/render/tavik-render.bash|completions|tavik-render"
    "Licences|$build/licences|doc|ostrawerk-tavik"
)

usage() { sed -n '8,18p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

mode=home user="" uninstall=0 remove_old=0 targeted=0
while (($#)); do
    case "$1" in
        --user) [[ $# -ge 2 ]] || { usage >&2; exit 2; }; mode=user user="$2" targeted=1; shift ;;
        --system) mode=system targeted=1 ;;
        --uninstall) uninstall=1 ;;
        --remove-old-system) remove_old=1 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "install.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

is_root() { [[ $(id -u) -eq 0 ]]; }
# Runs a command as root when the current user cannot write to the given path.
as_owner_of() {
    local path="$1"; shift
    if [[ -w "$path" ]] || is_root; then "$@"; else sudo "$@"; fi
}
tty=0
[[ -t 1 ]] && tty=1
say() { printf '%s\n' "$*"; }
# Overwrites the current line on a terminal; elsewhere prints nothing.
status() { ((tty)) && printf '\r\033[K%s' "$*"; return 0; }
duration() {
    local s="$1"
    if ((s >= 60)); then printf '%d min %d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}
# Paths inside the checkout are shown relative to it.
short() { local p="$1"; [[ "$p" == "$here/"* ]] && p="${p#"$here/"}"; printf '%s' "$p"; }

# A --system install's root: "" on the machine itself.
root="${DESTDIR:-}"
root="${root%/}"
# Whose a --system install's records are: each root's its own, so staging
# under DESTDIR never touches the records of the machine's /usr/local or of
# another staging root.
system_owner="system${root:+:$root}"
# The folder a kind of product goes to: under HOME, or the system's with "".
# The system's are the administrator's own, under /usr/local: /usr/lib
# belongs to the package manager.
folder_in() {
    local kind="$1" home="$2" folder
    case "$kind:${home:+home}" in
        vst3:) folder="/usr/local/lib/vst3" ;;
        vst3:home) folder="$home/.vst3" ;;
        lv2:) folder="/usr/local/lib/lv2" ;;
        lv2:home) folder="$home/.lv2" ;;
        bin:) folder="/usr/local/bin" ;;
        bin:home) folder="$home/.local/bin" ;;
        applications:) folder="/usr/local/share/applications" ;;
        applications:home) folder="$home/.local/share/applications" ;;
        icons:) folder="/usr/local/share/icons/hicolor/scalable/apps" ;;
        icons:home) folder="$home/.local/share/icons/hicolor/scalable/apps" ;;
        man1:) folder="/usr/local/share/man/man1" ;;
        man1:home) folder="$home/.local/share/man/man1" ;;
        completions:) folder="/usr/local/share/bash-completion/completions" ;;
        completions:home) folder="$home/.local/share/bash-completion/completions" ;;
        doc:) folder="/usr/local/share/doc" ;;
        doc:home) folder="$home/.local/share/doc" ;;
        *) echo "install.sh: no folder for '$kind'" >&2; return 1 ;;
    esac
    if [[ -n "$home" ]]; then echo "$folder"; else echo "$root$folder"; fi
}
home_of() { getent passwd "$1" | cut -d: -f6; }

# root_of OWNER: the root a --system owner's records are under ("system":
# the machine's, "system:DIR": staged under DIR).
root_of() {
    case "$1" in
        system) echo "" ;;
        system:*) echo "${1#system:}" ;;
        *) echo "$root" ;;
    esac
}
# owner_of OWNER PATH: the owner a manifest line stands for. Records from
# before each root had its own name a staged install "system": under this
# run's DESTDIR they are this root's.
owner_of() {
    if [[ "$1" == system && -n "$root" && "$2" == "$root"/* ]]; then echo "$system_owner"; else echo "$1"; fi
}

# Every path an install for OWNER (a user name, "system", "system:DIR" or
# "checkout") can record: each product and each folder above it that the
# install may create (those end in "/"). The uninstall removes nothing else.
paths_of() {
    local owner="$1" homes=() home product label item kind name folder d
    # folder_in reads it.
    local root
    root="$(root_of "$owner")"
    case "$owner" in
        checkout) printf '%s\n' "$demo_dir/" "$demo_dir/demo-input.wav" "$demo_dir/demo-output.wav"; return ;;
        system|system:*) homes=("") ;;
        *)  homes=("$(home_of "$owner")")
            [[ "$owner" == "$(id -un)" && "$HOME" != "${homes[0]}" ]] && homes+=("$HOME") ;;
    esac
    for home in "${homes[@]}"; do
        [[ "$owner" == system || "$owner" == system:* || "$home" == /?* ]] || continue
        for product in "${products[@]}"; do
            IFS='|' read -r label item kind name <<< "$product"
            folder="$(folder_in "$kind" "$home")"
            echo "$folder/${name:-$(basename "$item")}"
            for ((d = 0; d < 8; d++)); do
                [[ -n "$home" && "$folder" == "$home"/* ]] || [[ -z "$home" && "$folder" == "$root"/*/*/* ]] || break
                echo "$folder/"
                folder="$(dirname "$folder")"
            done
        done
    done
}

# as_user CMD...: runs CMD as the user whose home this run writes (see the top).
# setpriv rather than runuser: no login session, and half the time per call.
as_user() {
    if [[ -n "$run_as" ]]; then
        setpriv --reuid="$run_as" --regid="$(id -g "$run_as")" --init-groups "$@"
    else
        "$@"
    fi
}
# in_folder FOLDER CMD...: runs CMD where it may write into FOLDER: as that
# home's user, or as root (through sudo where needed) for the system's folders.
in_folder() {
    local folder="$1"; shift
    if [[ -n "$run_as" ]]; then as_user "$@"; else as_owner_of "$folder" "$@"; fi
}

# record PATH: adds PATH, with whose it is, to the manifest once. Folders the
# install created end in "/": --uninstall removes them only when they are empty.
record() { grep -qxF "$owner|$1" "$manifest" 2> /dev/null || echo "$owner|$1" >> "$manifest"; }
# make_folder DIR: creates DIR and the folders above it that are missing, and
# records those.
make_folder() {
    local new=() d="$1"
    while ! as_user test -d "$d"; do new=("$d" "${new[@]}"); d="$(dirname "$d")"; done
    ((${#new[@]})) || return 0
    in_folder "$d" mkdir -p -- "$1"
    for d in "${new[@]}"; do record "$d/"; done
}
# put ITEM FOLDER NAME: copies ITEM into FOLDER as NAME, replacing an older
# copy. Into another user's home as a stream that user unpacks, so root only
# reads the build tree.
put() {
    local item="$1" folder="$2" name="$3"
    in_folder "$folder" rm -rf -- "$folder/$name"
    if [[ -n "$run_as" ]]; then
        tar -C "$(dirname "$item")" --transform="s,^[^/]*,$name,S" -cf - "$(basename "$item")" \
            | as_user tar -C "$folder" -xf -
    else
        in_folder "$folder" cp -R -- "$item" "$folder/$name"
    fi
}

# can_write FOLDER: whether this run's user may create FOLDER or write into it.
can_write() {
    as_user sh -c 'd="$1"; while [ ! -d "$d" ]; do [ ! -e "$d" ] && [ ! -L "$d" ] || exit 1; d="$(dirname "$d")"; done; [ -w "$d" ] && [ -x "$d" ]' sh "$1"
}

# remove OWNER PATH: removes one recorded path as its owner; says what it did.
remove() {
    local owner="$1" path="$2"
    run_as=""
    if [[ "$owner" != system && "$owner" != system:* && "$owner" != checkout && -n "$owner" && "$owner" != "$(id -un)" ]]; then
        is_root || { say "  could not remove $path: it is $owner's (run as root)"; return 1; }
        run_as="$owner"
    fi
    local parent; parent="$(dirname "${path%/}")"
    if ! as_user test -e "$path"; then
        say "  already gone: $path"
    elif [[ "$path" == */ ]]; then
        if [[ -n "$(as_user ls -A -- "$path")" ]]; then
            say "  kept $path (other files are in it)"
        elif in_folder "$parent" rmdir -- "$path"; then
            say "  removed the empty folder $path"
        else
            return 1
        fi
    elif in_folder "$parent" rm -rf -- "$path"; then
        say "  removed $path"
    else
        say "  could not remove $path"; return 1
    fi
}

# An earlier --system install (0.0.1) put the plug-ins into /usr/lib, which
# belongs to the package manager: found there when no package owns them,
# named, and removed only with --remove-old-system.
old_system_paths=("/usr/lib/vst3/Ostrawerk Tavik.vst3" "/usr/lib/lv2/Ostrawerk Tavik.lv2")
# dpkg's database of the root this run installs into: a staging root has its
# own or none.
dpkg_query() {
    if [[ -n "$root" ]]; then
        [[ -d "$root/var/lib/dpkg" ]] || return 1
        dpkg-query --admindir="$root/var/lib/dpkg" "$@"
    else
        command -v dpkg-query > /dev/null || return 1
        dpkg-query "$@"
    fi
}
packaged() { dpkg_query -S "$1" > /dev/null 2>&1; }
package_installed() { dpkg_query -W -f='${Status}' ostrawerk-tavik 2> /dev/null | grep -q "ok installed"; }
# is_old_system_path PATH [ROOT]: under ROOT, this run's by default.
is_old_system_path() {
    local p r="${2-$root}"
    for p in "${old_system_paths[@]}"; do
        [[ "$1" == "$r$p" || "$1" == "$r$(dirname "$p")/" ]] && return 0
    done
    return 1
}
# Prints the earlier install's plug-ins that are still there.
old_system_install() {
    local p
    for p in "${old_system_paths[@]}"; do
        if [[ -e "$root$p" || -L "$root$p" ]] && ! packaged "$p"; then printf '%s\n' "$root$p"; fi
    done
}
name_old_system_install() {
    local found
    found="$(old_system_install)"
    [[ -n "$found" ]] || return 0
    say ""
    say "An earlier --system install (0.0.1) is still in /usr/lib, which belongs to the package manager:"
    sed 's/^/  /' <<< "$found"
    say "Hosts find it as well as this one. Remove it with: sudo ./scripts/install.sh --remove-old-system"
}
remove_old_system() {
    local found p folder
    found="$(old_system_install)"
    if [[ -z "$found" ]]; then
        say "No earlier --system install in $root/usr/lib/vst3 or $root/usr/lib/lv2 (only ones no package owns count)."
        return 0
    fi
    say "Removing the earlier --system install (0.0.1) from /usr/lib:"
    while IFS= read -r p; do
        as_owner_of "$(dirname "$p")" rm -rf -- "$p" || { say "  could not remove $p"; return 1; }
        say "  removed $p"
        # Its folder too when that install made it, nothing else is in it and
        # no package owns it.
        folder="$(dirname "$p")"
        if grep -qxF -e "$system_owner|$folder/" -e "system|$folder/" -e "$folder/" "$manifest" 2> /dev/null \
            && [[ -z "$(ls -A -- "$folder")" ]] && ! packaged "${folder#"$root"}"; then
            as_owner_of "$(dirname "$folder")" rmdir -- "$folder" && say "  removed the empty folder $folder"
        fi
    done <<< "$found"
    if [[ -f "$manifest" ]]; then
        local line owner path rest=()
        while IFS= read -r line; do
            owner="" path="$line"
            [[ "$line" == *"|"* ]] && { owner="$(owner_of "${line%%|*}" "${line#*|}")" path="${line#*|}"; }
            # Only this root's lines: another root's earlier install is still there.
            [[ -z "$owner" || "$owner" == "$system_owner" ]] && is_old_system_path "$path" || rest+=("$line")
        done < "$manifest"
        if ((${#rest[@]})); then printf '%s\n' "${rest[@]}" > "$manifest"; else rm -f "$manifest"; fi
    fi
}

# uninstall [OWNER]: removes what the manifest records for OWNER (a user name,
# "system" or "system:DIR"), or without one every install recorded from this
# checkout.
uninstall() {
    local scope="${1:-}" line owner path rest=() failed=0 others=() found=0
    local -A ours=()
    if [[ ! -s "$manifest" ]]; then
        say "Nothing to remove: no install from this checkout is recorded in $(short "$manifest")."
        return 0
    fi
    case "$scope" in
        "") say "Removing every install recorded from this checkout (each user's, the system's and the demo;" \
                "--user NAME or --system removes only that one):" ;;
        system) say "Removing the --system install recorded from this checkout:" ;;
        system:*) say "Removing the --system install staged in ${scope#system:}, recorded from this checkout:" ;;
        *) say "Removing $scope's install recorded from this checkout:" ;;
    esac
    # Newest first, so a folder comes after what was put in it.
    while IFS= read -r line; do
        [[ -n "$line" ]] || continue
        owner="" path="$line"
        [[ "$line" == *"|"* ]] && { owner="$(owner_of "${line%%|*}" "${line#*|}")" path="${line#*|}"; }
        # Another install's line stays for its own --uninstall. A line without
        # an owner (older manifests) is in scope when it is one of the scope's paths.
        if [[ -n "$scope" && -n "$owner" && "$owner" != "$scope" ]]; then
            rest+=("$line"); others+=("$owner"); continue
        fi
        case "/$path/" in
            */../*|*/./*) say "  skipped (not ours): $path"; continue ;;
        esac
        if [[ "$owner" == system || "$owner" == system:* || -z "$owner" ]] && is_old_system_path "$path" "$(root_of "${owner:-?}")"; then
            say "  kept $path: the earlier --system install's (--remove-old-system removes it)"
            rest+=("$line"); continue
        fi
        # Only the exact paths an install for that owner writes, whatever the
        # manifest says (a manifest from before owners were recorded: this
        # user's own, the system's or the demo's). Each owner's set once:
        # building it takes a moment.
        local key="${owner:-?}"
        if [[ -z "${ours[$key]+set}" ]]; then
            if [[ -n "$owner" ]]; then
                ours[$key]="$(paths_of "$owner")"
            elif [[ -n "$scope" ]]; then
                ours[$key]="$(paths_of "$scope")"
            else
                ours[$key]="$(paths_of "$(id -un)"; paths_of "$system_owner"; paths_of checkout)"
            fi
        fi
        if ! grep -qxF -- "$path" <<< "${ours[$key]}"; then
            if [[ -n "$scope" && -z "$owner" ]]; then rest+=("$line"); else say "  skipped (not ours): $path"; fi
            continue
        fi
        found=1
        remove "$owner" "$path" || { rest+=("$line"); failed=1; }
    done < <(tac "$manifest")
    ((found)) || say "  nothing is recorded for ${scope:-any install}"
    if ((${#rest[@]})); then printf '%s\n' "${rest[@]}" | tac > "$manifest"; else rm -f "$manifest"; fi
    if ((${#others[@]})); then
        local names
        names="$(printf '%s\n' "${others[@]}" | sort -u \
            | sed "s/^system\$/the --system install/; s/^system:\(.*\)\$/the --system install staged in \1/; s/^checkout\$/the demo/; t; s/\$/'s install/" \
            | paste -sd, - | sed 's/,/, /g')"
        say "Left as recorded: $names (./scripts/install.sh --uninstall alone removes every install)."
    fi
    ((failed == 0)) || return 1
    say "The build tree ($(short "$build")/) and the fetched sources ($(short "$here/.deps")/) are left; delete them to free the disk."
}

if ((remove_old)); then
    remove_old_system || exit 1
    ((uninstall || targeted)) || exit 0
fi
if ((uninstall)); then
    rc=0
    if ((targeted)); then
        if [[ "$mode" == system ]]; then uninstall "$system_owner" || rc=$?; else uninstall "$user" || rc=$?; fi
    else
        uninstall || rc=$?
    fi
    name_old_system_install
    exit $rc
fi

refuse() { echo "install.sh: $*" >&2; exit 2; }
# Root installing into a home it was handed through sudo's kept HOME installs
# for that home's owner, as that owner.
if [[ "$mode" == home ]] && is_root && [[ -d "$HOME" && "$(stat -c %U "$HOME")" != root ]]; then
    mode=user user="$(stat -c %U "$HOME")"
    say "HOME is $user's: installing for $user, as $user."
fi
run_as="" owner="$system_owner" home=""
if [[ "$mode" == user ]]; then
    entry="$(getent passwd "$user")" || refuse "no user '$user'"
    IFS=: read -r _ _ uid _ _ home shell <<< "$entry"
    uid_min="$(awk '$1 == "UID_MIN" { print $2 }' /etc/login.defs 2> /dev/null)"
    uid_min="${uid_min:-1000}"
    [[ "$home" == /?* && -d "$home" ]] || refuse "$user's home '$home' does not exist; not installing into it"
    case "${shell##*/}" in
        nologin|false|"") refuse "$user has no login shell ($shell): a system account, not installing for it" ;;
    esac
    ((uid >= uid_min)) || refuse "$user is a system account (UID $uid, below UID_MIN $uid_min): not installing for it"
    if [[ "$user" != "$(id -un)" ]]; then
        is_root || refuse "--user $user needs root (sudo ./scripts/install.sh --user $user)"
        run_as="$user"
    fi
    owner="$user"
elif [[ "$mode" == home ]]; then
    home="$HOME" owner="$(id -un)"
fi
dest_folder() { folder_in "$1" "$home"; }

# Before anything is built: every folder must be one this run's user can write.
for product in "${products[@]}"; do
    IFS='|' read -r _ _ kind _ <<< "$product"
    folder="$(dest_folder "$kind")"
    [[ "$mode" == system ]] && break
    if ! can_write "$folder"; then
        target="$(readlink -f -- "$folder" 2> /dev/null || true)"
        refuse "${run_as:-$(id -un)} cannot write to $folder${target:+ (which leads to $target)}; not installing"
    fi
done

fail() {
    status ""
    printf '\n'
    tail -n 40 "$log"
    say ""
    say "install.sh: $1 failed. The last lines of the log are above; all of it is in $log"
    exit 1
}

# Runs a command with its output in the log while, on a terminal, a ticker
# shows the seconds it has taken, so a long quiet step still shows it is alive.
# The command runs in the foreground, so Ctrl-C stops it.
ticker_pid=""
stop_ticker() {
    [[ -n "$ticker_pid" ]] && kill "$ticker_pid" 2> /dev/null
    ticker_pid=""
}
trap stop_ticker EXIT
trap 'stop_ticker; status ""; printf "\ninstall.sh: interrupted (log: %s)\n" "$log"; exit 130' INT TERM
run_logged() {
    local label="$1"; shift
    if ((tty)); then
        (start=$SECONDS; while :; do status "$label  $(duration $((SECONDS - start)))"; sleep 1; done) &
        ticker_pid=$!
    fi
    local rc=0
    "$@" >> "$log" 2>&1 || rc=$?
    stop_ticker
    return $rc
}

# The build's own step counter: one updating line on a terminal, a line per
# tenth of the way otherwise.
build_with_progress() {
    cmake --build "$build" -j "$jobs" --target "${targets[@]}" 2>&1 | tee -a "$log" | {
        shown=-1
        while IFS= read -r line; do
            # Ninja's own glob and re-configure checks come first, as steps of a short run.
            [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\ (.*) ]] || continue
            [[ "${BASH_REMATCH[3]}" == Re-* ]] && continue
            n=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
            ((n > 0)) || continue
            if ((tty)); then
                status "[4/6] build: step $n of $total ($((n * 100 / total))%)"
            elif ((n * 10 / total > shown)); then
                shown=$((n * 10 / total))
                say "      build: step $n of $total"
            fi
        done
    }
}

SECONDS=0
: > "$log"
say "Ostrawerk Tavik: building and installing the plug-ins (VST3, LV2), the standalone app and tavik-render."
say "The first run builds for about 8 minutes on 2 idle cores, later runs take seconds."
say "What the tools print goes to $log"
say ""

if [[ -z "$prebuilt" ]]; then
    # 1. Packages: only what building the plug-in and the renderer needs.
    mapfile -t missing < <(missing_packages "${build_packages[@]}")
    if ((${#missing[@]})); then
        ((tty)) || say "[1/6] packages: installing ${#missing[@]} with apt-get: ${missing[*]}"
        if ! is_root; then
            say "      apt-get runs through sudo, which may ask for your password:"
            sudo -v || fail "sudo"
        fi
        run_logged "[1/6] packages: installing ${#missing[@]} with apt-get" install_packages "${missing[@]}" \
            || fail "Installing packages"
        status ""
        ((tty)) && say "[1/6] packages: installed ${missing[*]}"
    else
        say "[1/6] packages: all ${#build_packages[@]} build packages are installed"
    fi

    # 2. JUCE and Highway, as Debian's source packages, cached in .deps/.
    { juce_dir="$("$here/scripts/fetch-juce.sh" 2>> "$log")" && hwy_dir="$("$here/scripts/fetch-highway.sh" 2>> "$log")"; } \
        || fail "Fetching the JUCE and Highway sources"
    say "[2/6] framework source: $(basename "$juce_dir") and $(basename "$hwy_dir") from Debian, in $(short "$here/.deps")/"

    # 3. Configure once; later builds re-run it themselves when a CMake file changes.
    if [[ -f "$build/build.ninja" ]]; then
        say "[3/6] configure: $(short "$build")/ is already configured"
    else
        label="[3/6] configure: $(short "$build")/, which first builds a JUCE helper tool (a few minutes)"
        ((tty)) || say "$label"
        configure_start=$SECONDS
        run_logged "$label" \
            cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
                  -DTAVIK_BUILD_TESTS=OFF -DTAVIK_BUILD_BENCHMARKS=OFF \
            || fail "Configuring"
        status ""
        say "[3/6] configure: $(short "$build")/ in $(duration $((SECONDS - configure_start)))"
    fi

    # 4. Build.
    build_start=$SECONDS
    ((tty)) || say "[4/6] build: the plug-ins, the app and tavik-render"
    build_with_progress || fail "Building"
    status ""
    say "[4/6] build: the plug-ins, the app and tavik-render in $(duration $((SECONDS - build_start)))"
    echo "Built with $(cat "$build/built-with.txt")" >> "$log"
fi

# 5. Install, recording each path.
installed=()
for product in "${products[@]}"; do
    IFS='|' read -r label item kind name <<< "$product"
    folder="$(dest_folder "$kind")"
    dest="$folder/${name:-$(basename "$item")}"
    make_folder "$folder"
    put "$item" "$folder" "$(basename "$dest")"
    # Desktop sessions may not have ~/.local/bin on their PATH: the entry names
    # the command in full.
    # A staged install names the folder it will have on the machine.
    bin_folder="$(dest_folder bin)"
    [[ "$mode" == system ]] && bin_folder="${bin_folder#"$root"}"
    [[ "$kind" == applications ]] && in_folder "$folder" sed -i "s|^Exec=.*|Exec=\"$bin_folder/ostrawerk-tavik\"|" "$dest"
    record "$dest"
    installed+=("$label|$dest")
    say "[5/6] install: $label into $dest"
done

# 6. A demo clip rendered through the installed plug-in; through the built one
# when installing for another user, since root does not run code from a home
# that user controls.
if [[ -z "$prebuilt" ]]; then
    vst3="$(dest_folder vst3)/Ostrawerk Tavik.vst3"
    [[ -n "$run_as" ]] && vst3="$built/VST3/Ostrawerk Tavik.vst3"
    owner=checkout run_as=""
    make_folder "$demo_dir"
    say "[6/6] demo: $(short "$demo_dir")/demo-input.wav through the installed plug-in into $(short "$demo_dir")/demo-output.wav"
    "$render" --overwrite --plugin "$vst3" --demo "$demo_dir/demo-input.wav" "$demo_dir/demo-output.wav" \
        > "$build/demo.txt" 2>> "$log" || fail "Rendering the demo"
    sed 's/^/      /' "$build/demo.txt"
    for f in demo-input.wav demo-output.wav; do
        record "$demo_dir/$f"
    done
fi

say ""
say "Done in $(duration $SECONDS)."
say ""
for entry in "${installed[@]}"; do
    IFS='|' read -r label dest <<< "$entry"
    say "  $label: $dest"
done
say "    VST3 hosts (Ardour, REAPER, Bitwig Studio, Carla, ...) look in ~/.vst3, /usr/local/lib/vst3 and"
say "    /usr/lib/vst3, LV2 hosts (Ardour, Carla, Qtractor, Zrythm, ...) in ~/.lv2, /usr/local/lib/lv2 and /usr/lib/lv2. Rescan plug-ins in"
say "    the host and find \"Ostrawerk Tavik\" by Ostrawerk among the effects (Fx)."
say "  Standalone app: ostrawerk-tavik (or the desktop's menu); JACK when a server runs, else ALSA."
say "  Renderer: tavik-render (man tavik-render); $(dest_folder bin) should be on your PATH"
say "    tavik-render --set threshold=-24 --set ratio=4 in.wav out.wav"
say "    tavik-render --help   (every parameter, its range and unit)"
say "  Demo: $(short "$demo_dir")/demo-input.wav and $(short "$demo_dir")/demo-output.wav"
case "$mode" in
    system) say "  Uninstall: sudo ./scripts/install.sh --system --uninstall" ;;
    user) say "  Uninstall: sudo ./scripts/install.sh --user $user --uninstall" ;;
    *) say "  Uninstall: ./scripts/install.sh --user $(id -un) --uninstall (--uninstall alone: every install from this checkout)" ;;
esac
say "  More in README.md: the parameters, rendering files, and what to do if a host does not list it."
if is_root && [[ "$mode" == home && "$(stat -c %U "$HOME")" == root ]]; then
    say ""
    say "Note: this ran as root, so everything went into root's own home ($HOME/.vst3, .lv2, .local),"
    say "which hosts run by any other user do not see. To install for a user or for everyone instead:"
    say "  sudo ./scripts/install.sh --user ${SUDO_USER:-NAME}    (into that user's ~/.vst3, ~/.lv2, ~/.local)"
    say "  sudo ./scripts/install.sh --system      (into /usr/local, for every user)"
fi
if package_installed; then
    say ""
    say "The Debian package ostrawerk-tavik is installed too (in /usr/lib and /usr/bin): hosts list the"
    say "plug-in twice, and the first tavik-render on the PATH runs. Keep one: sudo apt purge ostrawerk-tavik,"
    say "or remove this install."
fi
name_old_system_install
