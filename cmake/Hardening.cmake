# The hardening a Debian package carries (dpkg-buildflags' defaults on amd64),
# in the project's own flags: the package ships the release tree the tests
# test, so the tests run the hardened binaries. tavik-render parses whatever
# file a user hands it. Everything is built with them, the framework's modules
# included, so no object of a shipped binary lacks them.
#
# Left out of sanitizer trees, whose run-time interposes the same functions
# that _FORTIFY_SOURCE wraps (the wrappers would hide faults from it), and
# _FORTIFY_SOURCE out of unoptimised builds, where the C library refuses it.
option(TAVIK_HARDENING "Build with stack protector, _FORTIFY_SOURCE, RELRO, bind-now and PIE" ON)

if(TAVIK_HARDENING AND NOT TAVIK_SANITIZE AND NOT MSVC)
    include(CheckPIESupported)
    # Executables linked as PIE (position-independent objects are already on).
    check_pie_supported()
    add_compile_options(-fstack-protector-strong -fstack-clash-protection
                        "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
        add_compile_options(-fcf-protection)
    endif()
    if(NOT APPLE)
        add_link_options(-Wl,-z,relro -Wl,-z,now)
    endif()
endif()
