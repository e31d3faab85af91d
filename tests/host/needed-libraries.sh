#!/usr/bin/env bash
# Reads the built module's dynamic section and fails on any NEEDED library that
# a stock desktop Linux does not provide, and on any RPATH or RUNPATH (a path
# from the build machine means nothing on a musician's).
# usage: needed-libraries.sh MODULE
set -euo pipefail
module="$1"

# The C and C++ runtimes, and the graphics and font libraries JUCE itself
# links: FreeType and Fontconfig for text, libpng, libjpeg and zlib for images.
allowed='^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|ld-linux-x86-64\.so\.2|libstdc\+\+\.so\.6|libgcc_s\.so\.1|libfreetype\.so\.6|libfontconfig\.so\.1|libpng16\.so\.16|libjpeg\.so\.62|libz\.so\.1)$'

dynamic="$(readelf -d "$module")"
mapfile -t needed < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<< "$dynamic")
((${#needed[@]})) || { echo "needed-libraries: no NEEDED entries read from $module"; exit 1; }

status=0
for lib in "${needed[@]}"; do
    if [[ "$lib" =~ $allowed ]]; then
        echo "ok       $lib"
    else
        echo "NOT OK   $lib (not on a stock desktop)"
        status=1
    fi
done
if grep -E '\((RPATH|RUNPATH)\)' <<< "$dynamic"; then
    echo "NOT OK   the module carries a search path"
    status=1
fi
exit $status
