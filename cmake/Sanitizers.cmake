# TAVIK_SANITIZE=address,undefined or =thread builds everything (JUCE included)
# with the named sanitizers, so reports point at real faults, not at mixed code.
set(TAVIK_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")

if(TAVIK_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "TAVIK_SANITIZE is for GCC and Clang builds")
    endif()
    add_compile_options(-fsanitize=${TAVIK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${TAVIK_SANITIZE})
    add_compile_definitions(TAVIK_SANITIZED=1)
endif()
