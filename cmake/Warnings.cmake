# Our own sources get JUCE's recommended warnings plus -Wshadow and -Wconversion.
# They are applied per source file, so the JUCE module code compiled into the same
# targets keeps JUCE's own settings. TAVIK_WERROR turns them into errors (CI).
option(TAVIK_WERROR "Treat warnings in our own code as errors" OFF)

function(tavik_own_warnings)
    if(MSVC)
        set(flags /W4)
        if(TAVIK_WERROR)
            list(APPEND flags /WX)
        endif()
    else()
        set(flags -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
                  -Woverloaded-virtual -Wreorder -Wunused-parameter -Wpedantic)
        if(TAVIK_WERROR)
            list(APPEND flags -Werror)
        endif()
    endif()
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${flags})
endfunction()
