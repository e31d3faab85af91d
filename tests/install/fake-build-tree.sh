# Sourced by the install tests: fake_build_tree DIR lays out a small build
# tree as install.sh expects the real one (TAVIK_INSTALL_PREBUILT=DIR).
fake_build_tree() {
    local fake="$1" f
    local release="$fake/src/OstrawerkTavik_artefacts/Release"
    mkdir -p "$release/VST3/Ostrawerk Tavik.vst3/Contents/x86_64-linux" "$release/VST3/Ostrawerk Tavik.vst3/Contents/Resources" \
             "$release/LV2/Ostrawerk Tavik.lv2" "$release/Standalone" "$fake/tools/render" "$fake/licences"
    echo module > "$release/VST3/Ostrawerk Tavik.vst3/Contents/x86_64-linux/Ostrawerk Tavik.so"
    echo licence > "$release/VST3/Ostrawerk Tavik.vst3/Contents/Resources/LICENSE"
    echo manifest > "$release/LV2/Ostrawerk Tavik.lv2/manifest.ttl"
    printf '#!/bin/sh\n' > "$release/Standalone/Ostrawerk Tavik"
    printf '#!/bin/sh\n' > "$fake/tools/render/tavik-render"
    chmod 755 "$release/Standalone/Ostrawerk Tavik" "$fake/tools/render/tavik-render"
    echo '.TH TAVIK-RENDER 1' > "$fake/tools/render/tavik-render.1"
    echo 'complete -F _tavik_render tavik-render' > "$fake/tools/render/tavik-render.bash"
    for f in LICENSE NOTICE LICENSE-Highway.txt OFL-ChakraPetch.txt OFL-VT323.txt; do echo "$f" > "$fake/licences/$f"; done
}
