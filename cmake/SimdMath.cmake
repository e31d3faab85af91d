# Vectorised maths for the compressor core (src/dsp/CompressorKernels.cpp):
# Google Highway, whose contrib/math Log10 and Exp run on the widest instruction
# set the CPU offers (SSE4, AVX2, AVX-512, NEON, ...), chosen at run time, so
# the build itself needs no -march flag. Debian's libhwy-dev where installed,
# else upstream Highway through FetchContent. TAVIK_SIMD_MATH=OFF builds the
# plain scalar path with the C++ library's maths instead.
#
# Included after src/, because it adds to the plug-in's shared-code target.
option(TAVIK_SIMD_MATH "Vectorise the compressor core's maths with Google Highway" ON)

if(TAVIK_SIMD_MATH)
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

    message(STATUS "Compressor maths: Google Highway (${_tavik_hwy})")
    target_link_libraries(OstrawerkTavik PUBLIC ${_tavik_hwy})
    target_compile_definitions(OstrawerkTavik PUBLIC TAVIK_HAVE_HIGHWAY=1)
else()
    message(STATUS "Compressor maths: plain scalar")
endif()
