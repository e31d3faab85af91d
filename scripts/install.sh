#!/usr/bin/env bash
# The main job: sets up a fresh Debian 12 machine if needed, builds the plug-in,
# installs "Ostrawerk Tavik.vst3" into the user's VST3 folder, renders a demo
# clip through the installed bundle and prints what it did.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# ---- LV2 bundle, standalone app command and desktop entry --------------------
# ~/.lv2/Ostrawerk Tavik.lv2 for LV2 hosts; the standalone app as the command
# ~/.local/bin/ostrawerk-tavik, with a desktop entry and icon so desktops list it.
# `install.sh --uninstall` removes these (and the VST3 bundle) and builds nothing.
lv2_bundle="${HOME}/.lv2/Ostrawerk Tavik.lv2"
app_command="${HOME}/.local/bin/ostrawerk-tavik"
data_home="${XDG_DATA_HOME:-${HOME}/.local/share}"
desktop_entry="$data_home/applications/ostrawerk-tavik.desktop"
app_icon="$data_home/icons/hicolor/scalable/apps/ostrawerk-tavik.svg"

uninstall_lv2_and_app() {
    rm -rf "$lv2_bundle"
    rm -f "$app_command" "$desktop_entry" "$app_icon"
}

install_lv2_and_app() {
    local artefacts="$here/build/src/OstrawerkTavik_artefacts/Release"
    uninstall_lv2_and_app
    mkdir -p "$(dirname "$lv2_bundle")" "$(dirname "$app_command")" "$(dirname "$desktop_entry")" "$(dirname "$app_icon")"
    cp -R "$artefacts/LV2/Ostrawerk Tavik.lv2" "$lv2_bundle"
    install -m 755 "$artefacts/Standalone/Ostrawerk Tavik" "$app_command"
    cp "$here/resources/images/src/dog.svg" "$app_icon"
    # Desktop sessions may not have ~/.local/bin on their PATH: name the command in full.
    sed "s|^Exec=.*|Exec=\"$app_command\"|" "$here/resources/linux/ostrawerk-tavik.desktop" > "$desktop_entry"
    echo "Installed: $lv2_bundle"
    echo "Installed: $app_command (desktop entry $desktop_entry)"
    [[ ":$PATH:" == *":$(dirname "$app_command"):"* ]] || echo "Note: add $(dirname "$app_command") to your PATH to run ostrawerk-tavik from a shell"
}

if [[ "${1:-}" == --uninstall ]]; then
    uninstall_lv2_and_app
    rm -rf "${HOME}/.vst3/Ostrawerk Tavik.vst3"
    echo "Removed the VST3 and LV2 bundles, the ostrawerk-tavik command and its desktop entry"
    exit 0
fi
# ------------------------------------------------------------------------------

"$here/scripts/setup.sh" > /dev/null
configure_and_build "$here/build" all > "$here/build.log" 2>&1 || { tail -n 40 "$here/build.log"; exit 1; }

vst3_dir="${HOME}/.vst3"
bundle="$here/build/src/OstrawerkTavik_artefacts/Release/VST3/Ostrawerk Tavik.vst3"
mkdir -p "$vst3_dir"
rm -rf "$vst3_dir/Ostrawerk Tavik.vst3"
cp -R "$bundle" "$vst3_dir/"
echo "Installed: $vst3_dir/Ostrawerk Tavik.vst3"
install_lv2_and_app

render="$here/build/tools/render/tavik-render"
if [[ -x "$render" ]]; then
    out_dir="$here/out"
    mkdir -p "$out_dir"
    "$render" --plugin "$vst3_dir/Ostrawerk Tavik.vst3" --demo "$out_dir/demo-input.wav" "$out_dir/demo-output.wav"
fi
