#!/usr/bin/env bash
# The main job: sets up a fresh Debian 12 machine if needed, builds the plug-in,
# installs "Ostrawerk Tavik.vst3" into the user's VST3 folder, renders a demo
# clip through the installed bundle and prints what it did.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$here/scripts/setup.sh" > /dev/null
configure_and_build "$here/build" all > "$here/build.log" 2>&1 || { tail -n 40 "$here/build.log"; exit 1; }

vst3_dir="${HOME}/.vst3"
bundle="$here/build/src/OstrawerkTavik_artefacts/Release/VST3/Ostrawerk Tavik.vst3"
mkdir -p "$vst3_dir"
rm -rf "$vst3_dir/Ostrawerk Tavik.vst3"
cp -R "$bundle" "$vst3_dir/"
echo "Installed: $vst3_dir/Ostrawerk Tavik.vst3"

render="$here/build/tools/render/tavik-render"
if [[ -x "$render" ]]; then
    out_dir="$here/out"
    mkdir -p "$out_dir"
    "$render" --plugin "$vst3_dir/Ostrawerk Tavik.vst3" --demo "$out_dir/demo-input.wav" "$out_dir/demo-output.wav"
fi
