# Where JUCE comes from, in order of preference:
#   1. -DTAVIK_JUCE_DIR=<path> to any JUCE 8.0.x source tree;
#   2. on Debian, the distribution's patched source package, fetched once into .deps/;
#   3. elsewhere, upstream JUCE through FetchContent.
# JUCE is never copied into this repository.

include(DebianSource)
set(TAVIK_JUCE_DIR "" CACHE PATH "A JUCE 8.0.x source tree to build against")

if(NOT TAVIK_JUCE_DIR AND EXISTS "/etc/debian_version" AND NOT WIN32)
    tavik_fetch_debian_source(fetch-juce.sh TAVIK_JUCE_DIR JUCE "A JUCE 8.0.x source tree to build against")
    set(TAVIK_JUCE_IS_DEBIAN ON)
endif()

# The framework builds its helper tool, juceaide, in a CMake run of its own,
# which takes its compiler from CC and CXX, and CMake sets those to this tree's.
# A tree built with another compiler (the sanitizer tree's clang) would build a
# second, cold copy of a tool that never ships: with the system's default
# compiler every tree's copy comes from the compiler cache.
set(_tavik_cc "$ENV{CC}")
set(_tavik_cxx "$ENV{CXX}")
unset(ENV{CC})
unset(ENV{CXX})

if(TAVIK_JUCE_DIR)
    message(STATUS "JUCE from ${TAVIK_JUCE_DIR}")
    add_subdirectory("${TAVIK_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    include(FetchContent)
    FetchContent_Declare(juce
        GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
        GIT_TAG 8.0.4
        GIT_SHALLOW ON)
    FetchContent_MakeAvailable(juce)
endif()

foreach(_tavik_var CC CXX)
    string(TOLOWER "${_tavik_var}" _tavik_saved)
    if(_tavik_${_tavik_saved})
        set(ENV{${_tavik_var}} "${_tavik_${_tavik_saved}}")
    endif()
endforeach()

# Debian's JUCE drops the bundled zlib, FLAC and Ogg Vorbis code in favour of the
# system libraries but leaves linking them to us; without these, executables fail
# to link and the plug-in module carries undefined symbols.
if(TAVIK_JUCE_IS_DEBIAN OR EXISTS "${TAVIK_JUCE_DIR}/debian/patches")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TAVIK_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
        zlib flac vorbisenc vorbisfile vorbis ogg)
    set(TAVIK_JUCE_SYSTEM_LIBS PkgConfig::TAVIK_SYSTEM_CODECS)
endif()
