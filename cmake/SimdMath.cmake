# Vectorised maths for the compressor core (src/dsp/CompressorKernels.cpp):
# Google Highway, whose contrib/math Log10 and Exp run on the widest instruction
# set the CPU offers (SSE4, AVX2, AVX-512, NEON, ...), chosen at run time, so
# the build itself needs no -march flag. TAVIK_SIMD_MATH=OFF builds the plain
# scalar path with the C++ library's maths instead.
#
# A plug-in bundle must load on machines that have no Highway runtime, so on
# Debian Highway's dispatch code is compiled into the module from Debian 12's
# own source package (the release libhwy-dev ships), with hidden symbols so a
# host that loads another Highway keeps its own. Elsewhere an installed Highway
# or upstream Highway through FetchContent.
#
# Included after src/, because it adds to the plug-in's shared-code target.
option(TAVIK_SIMD_MATH "Vectorise the compressor core's maths with Google Highway" ON)
set(TAVIK_HWY_DIR "" CACHE PATH "A Highway 1.0.x source tree to build into the plug-in")

if(TAVIK_SIMD_MATH)
    if(NOT TAVIK_HWY_DIR AND EXISTS "/etc/debian_version" AND NOT WIN32)
        tavik_fetch_debian_source(fetch-highway.sh TAVIK_HWY_DIR Highway
                                  "A Highway 1.0.x source tree to build into the plug-in")
    endif()

    if(TAVIK_HWY_DIR)
        # The kernels need only the run-time target detection and Abort.
        add_library(tavik_hwy STATIC "${TAVIK_HWY_DIR}/hwy/targets.cc")
        target_include_directories(tavik_hwy SYSTEM PUBLIC "${TAVIK_HWY_DIR}")
        target_compile_features(tavik_hwy PUBLIC cxx_std_11)
        set_target_properties(tavik_hwy PROPERTIES
            POSITION_INDEPENDENT_CODE ON
            CXX_VISIBILITY_PRESET hidden
            VISIBILITY_INLINES_HIDDEN ON)
        set(_tavik_hwy tavik_hwy)
    else()
        find_package(hwy 1.0 CONFIG QUIET)

        if(NOT hwy_FOUND)
            include(FetchContent)
            set(HWY_ENABLE_TESTS OFF CACHE BOOL "" FORCE)
            set(HWY_ENABLE_EXAMPLES OFF CACHE BOOL "" FORCE)
            set(HWY_ENABLE_CONTRIB OFF CACHE BOOL "" FORCE) # contrib/math is header-only
            set(HWY_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
            FetchContent_Declare(highway
                GIT_REPOSITORY https://github.com/google/highway.git
                GIT_TAG 1.0.7
                GIT_SHALLOW ON
                SYSTEM)
            FetchContent_MakeAvailable(highway)
        endif()

        if(TARGET hwy::hwy)
            set(_tavik_hwy hwy::hwy)
        else()
            set(_tavik_hwy hwy)
        endif()
    endif()

    message(STATUS "Compressor maths: Google Highway (${_tavik_hwy})")
    target_link_libraries(OstrawerkTavik PUBLIC ${_tavik_hwy})
    target_compile_definitions(OstrawerkTavik PUBLIC TAVIK_HAVE_HIGHWAY=1)
else()
    message(STATUS "Compressor maths: plain scalar")
endif()
