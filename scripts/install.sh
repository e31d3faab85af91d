#!/usr/bin/env bash
# The first command a user runs: installs the Debian packages the build needs,
# fetches the JUCE and Highway sources, builds the plug-in (VST3 and LV2), the
# standalone app and tavik-render (nothing else), installs them and renders a
# demo clip through the installed VST3. One line per stage on screen; what the tools say goes to the
# log. Every installed path is written to a manifest, which --uninstall reads.
#
# usage: scripts/install.sh [--user NAME | --system]
#        scripts/install.sh --uninstall
#   (no option)  into your own ~/.vst3, ~/.lv2 and ~/.local
#   --user NAME  into NAME's, owned by NAME (run as root or through sudo)
#   --system     into /usr/lib/vst3, /usr/lib/lv2 and /usr/local, for every user
#   --uninstall  removes what earlier runs installed from this checkout
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$here/scripts/packages.sh"

build="$here/build"
log="$here/install.log"
manifest="$here/.install-manifest"
built="$build/src/OstrawerkTavik_artefacts/Release"
render="$build/tools/render/tavik-render"
demo_dir="$here/out"

# What a run builds, and what it installs: label, built item, kind of folder.
# A new format or app is one more line in each (and a folder in dest_folder).
# Fields: label | built item | kind of folder | installed name (default: the item's).
targets=(OstrawerkTavik_VST3 OstrawerkTavik_LV2 OstrawerkTavik_Standalone tavik-render)
products=(
    "VST3 plug-in|$built/VST3/Ostrawerk Tavik.vst3|vst3"
    "LV2 plug-in|$built/LV2/Ostrawerk Tavik.lv2|lv2"
    "Standalone app|$built/Standalone/Ostrawerk Tavik|bin|ostrawerk-tavik"
    "Desktop entry|$here/resources/linux/ostrawerk-tavik.desktop|applications"
    "Icon|$here/resources/images/src/dog.svg|icons|ostrawerk-tavik.svg"
)

usage() { sed -n '8,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

mode=home user="" uninstall=0
while (($#)); do
    case "$1" in
        --user) [[ $# -ge 2 ]] || { usage >&2; exit 2; }; mode=user user="$2"; shift ;;
        --system) mode=system ;;
        --uninstall) uninstall=1 ;;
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

# The folder a kind of product goes to, for the chosen target.
dest_folder() {
    local kind="$1" home
    case "$mode" in
        system) home="" ;;
        user) home="$(getent passwd "$user" | cut -d: -f6)" ;;
        *) home="$HOME" ;;
    esac
    case "$kind:$mode" in
        vst3:system) echo "/usr/lib/vst3" ;;
        vst3:*) echo "$home/.vst3" ;;
        lv2:system) echo "/usr/lib/lv2" ;;
        lv2:*) echo "$home/.lv2" ;;
        bin:system) echo "/usr/local/bin" ;;
        bin:*) echo "$home/.local/bin" ;;
        applications:system) echo "/usr/local/share/applications" ;;
        applications:*) echo "$home/.local/share/applications" ;;
        icons:system) echo "/usr/local/share/icons/hicolor/scalable/apps" ;;
        icons:*) echo "$home/.local/share/icons/hicolor/scalable/apps" ;;
        *) echo "install.sh: no folder for '$kind'" >&2; return 1 ;;
    esac
}

# record PATH: adds PATH to the manifest once. Folders the install created end
# in "/": --uninstall removes them only when they are empty.
record() { grep -qxF "$1" "$manifest" 2> /dev/null || echo "$1" >> "$manifest"; }
# make_folder DIR: creates DIR (as root where needed) and records it if it is new.
make_folder() {
    [[ -d "$1" ]] && return 0
    local new=() d="$1"
    while [[ ! -d "$d" ]]; do new=("$d" "${new[@]}"); d="$(dirname "$d")"; done
    as_owner_of "$d" mkdir -p "$1"
    for d in "${new[@]}"; do record "$d/"; done
}

uninstall() {
    if [[ ! -s "$manifest" ]]; then
        say "Nothing to remove: no install from this checkout is recorded in $(short "$manifest")."
        return 0
    fi
    local path kept=()
    say "Removing what ./scripts/install.sh installed from this checkout:"
    # Newest first, so a folder comes after what was put in it.
    while IFS= read -r path; do
        [[ -n "$path" ]] || continue
        # Only names this script installs, whatever the manifest says.
        case "$path" in
            */"Ostrawerk Tavik".*|*/ostrawerk-tavik|*/ostrawerk-tavik.desktop|*/ostrawerk-tavik.svg) ;;
            */demo-input.wav|*/demo-output.wav|*/out/) ;;
            */.vst3/|*/vst3/|*/.lv2/|*/lv2/|*/bin/|*/applications/|*/apps/|*/scalable/|*/hicolor/|*/icons/|*/share/|*/.local/) ;;
            *) say "  skipped (not ours): $path"; continue ;;
        esac
        if [[ ! -e "$path" ]]; then
            say "  already gone: $path"
        elif [[ "$path" == */ ]]; then
            if [[ -n "$(ls -A "$path")" ]]; then
                say "  kept $path (other files are in it)"
            elif as_owner_of "$(dirname "${path%/}")" rmdir -- "$path"; then
                say "  removed the empty folder $path"
            else
                kept+=("$path")
            fi
        elif as_owner_of "$(dirname "$path")" rm -rf -- "$path"; then
            say "  removed $path"
        else
            say "  could not remove $path"; kept+=("$path")
        fi
    done < <(tac "$manifest")
    if ((${#kept[@]})); then
        printf '%s\n' "${kept[@]}" | tac > "$manifest"
        return 1
    fi
    rm -f "$manifest"
    say "The build tree ($(short "$build")/) and the fetched sources ($(short "$here/.deps")/) are left; delete them to free the disk."
}

if ((uninstall)); then
    uninstall
    exit
fi

if [[ "$mode" == user ]]; then
    getent passwd "$user" > /dev/null || { echo "install.sh: no user '$user'" >&2; exit 2; }
    is_root || [[ "$user" == "$(id -un)" ]] || { echo "install.sh: --user $user needs root (sudo ./scripts/install.sh --user $user)" >&2; exit 2; }
fi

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
say "The first run builds for about 7 minutes on 2 idle cores, later runs take seconds."
say "What the tools print goes to $log"
say ""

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

# 5. Install, recording each path.
installed=()
for product in "${products[@]}"; do
    IFS='|' read -r label item kind name <<< "$product"
    folder="$(dest_folder "$kind")"
    dest="$folder/${name:-$(basename "$item")}"
    make_folder "$folder"
    as_owner_of "$folder" rm -rf -- "$dest"
    as_owner_of "$folder" cp -R "$item" "$dest"
    # Desktop sessions may not have ~/.local/bin on their PATH: the entry names
    # the command in full.
    [[ "$kind" == applications ]] && as_owner_of "$folder" sed -i "s|^Exec=.*|Exec=\"$(dest_folder bin)/ostrawerk-tavik\"|" "$dest"
    # Files a user's host must be able to replace belong to that user, also
    # where sudo kept the caller's HOME.
    owner="$(stat -c %U "$(dirname "$folder")")"
    [[ "$mode" == user ]] && owner="$user"
    if is_root && [[ "$mode" != system && "$owner" != root ]]; then
        chown "$owner:" "$folder"
        chown -R "$owner:" "$dest"
    fi
    record "$dest"
    installed+=("$label|$dest")
    say "[5/6] install: $label into $dest"
done
vst3="$(dest_folder vst3)/Ostrawerk Tavik.vst3"

# 6. A demo clip rendered through the installed plug-in.
make_folder "$demo_dir"
say "[6/6] demo: $(short "$demo_dir")/demo-input.wav through the installed plug-in into $(short "$demo_dir")/demo-output.wav"
"$render" --plugin "$vst3" --overwrite --demo "$demo_dir/demo-input.wav" "$demo_dir/demo-output.wav" > "$build/demo.txt" 2>> "$log" \
    || fail "Rendering the demo"
sed 's/^/      /' "$build/demo.txt"
for f in demo-input.wav demo-output.wav; do
    record "$demo_dir/$f"
done

say ""
say "Done in $(duration $SECONDS)."
say ""
for entry in "${installed[@]}"; do
    IFS='|' read -r label dest <<< "$entry"
    say "  $label: $dest"
done
say "    VST3 hosts (Ardour, REAPER, Bitwig Studio, Carla, ...) look in ~/.vst3 and /usr/lib/vst3, LV2"
say "    hosts (Ardour, Carla, Qtractor, Zrythm, ...) in ~/.lv2 and /usr/lib/lv2. Rescan plug-ins in"
say "    the host and find \"Ostrawerk Tavik\" by Ostrawerk among the effects (Fx)."
say "  Standalone app: ostrawerk-tavik (or the desktop's menu); JACK when a server runs, else ALSA."
say "  Renderer: $(short "$render")"
say "    $(short "$render") --set threshold=-24 --set ratio=4 in.wav out.wav"
say "    $(short "$render") --help   (every parameter, its range and unit)"
say "  Demo: $(short "$demo_dir")/demo-input.wav and $(short "$demo_dir")/demo-output.wav"
say "  Uninstall: ./scripts/install.sh --uninstall"
say "  More in README.md: the parameters, rendering files, and what to do if a host does not list it."
if is_root && [[ "$mode" == home && "$(stat -c %U "$HOME")" == root ]]; then
    say ""
    say "Note: this ran as root, so everything went into root's own home ($HOME/.vst3, .lv2, .local),"
    say "which hosts run by any other user do not see. To install for a user or for everyone instead:"
    say "  sudo ./scripts/install.sh --user ${SUDO_USER:-NAME}    (into that user's ~/.vst3, ~/.lv2, ~/.local)"
    say "  sudo ./scripts/install.sh --system      (into /usr/lib/vst3, /usr/lib/lv2, /usr/local, for every user)"
fi
