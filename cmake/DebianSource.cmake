# tavik_fetch_debian_source(<script> <cache-var> <what> <doc>): runs one of the
# scripts/fetch-*.sh helpers, which fetch a Debian source package once into
# .deps/ and print its folder, and sets <cache-var> to that folder.
function(tavik_fetch_debian_source script var what doc)
    execute_process(
        COMMAND "${CMAKE_SOURCE_DIR}/scripts/${script}"
        OUTPUT_VARIABLE _folder
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "Could not fetch Debian's ${what} source package (scripts/${script})")
    endif()
    set(${var} "${_folder}" CACHE PATH "${doc}" FORCE)
endfunction()
