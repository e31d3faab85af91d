# Rebuilding the JUCE modules is the slowest part of a clean build; ccache keeps
# them when it is installed. The project's scripts export CCACHE_BASEDIR so that
# build trees in different folders share cache entries.
find_program(TAVIK_CCACHE ccache)
if(TAVIK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${TAVIK_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${TAVIK_CCACHE}")
endif()
