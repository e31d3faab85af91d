# Shared by the entry scripts: paths, ccache settings and the configure/build step.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$here"
# Debug-info builds (the sanitizer trees) otherwise miss the cache in every new folder.
export CCACHE_NOHASHDIR=1
# The framework's helper tool is built by a CMake run of its own when a tree is
# configured, which cmake/Ccache.cmake does not reach; CMake takes the launcher
# from the environment there too, so every fresh tree reuses it.
if [[ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]] && ccache_path="$(command -v ccache)"; then
    export CMAKE_C_COMPILER_LAUNCHER="$ccache_path" CMAKE_CXX_COMPILER_LAUNCHER="$ccache_path"
fi
jobs="${TAVIK_JOBS:-$(nproc)}"
# The framework stamps its compilation date and time into the binaries: the
# date of the newest debian/changelog entry, as dpkg-buildpackage takes it,
# so every build of a release, and the package made from it, has the same bytes.
if [[ -z "${SOURCE_DATE_EPOCH:-}" && -f "$here/debian/changelog" ]]; then
    SOURCE_DATE_EPOCH="$(date -d "$(sed -n 's/^ -- .*>  //p' "$here/debian/changelog" | head -n 1)" +%s)"
    export SOURCE_DATE_EPOCH
fi

# configure_and_build <build-dir> <"target..."|all> [extra cmake args...]
configure_and_build() {
    local dir="$1" target="$2"; shift 2
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; return 1; }
    if [[ "$target" == all ]]; then
        cmake --build "$dir" -j "$jobs"
    else
        # shellcheck disable=SC2086 # one or more targets, separated by spaces
        cmake --build "$dir" -j "$jobs" --target $target
    fi
}
