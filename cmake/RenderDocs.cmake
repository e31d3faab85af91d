# tavik-render's man page and bash completion, generated from the built tool's
# own --help (and --version), so neither drifts from what the tool accepts.
set(_render_dir "${CMAKE_BINARY_DIR}/tools/render")
add_custom_command(
    OUTPUT "${_render_dir}/tavik-render.1" "${_render_dir}/tavik-render.bash"
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/render-manual.sh" "$<TARGET_FILE:tavik-render>" "${_render_dir}/tavik-render.1"
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/render-completion.sh" "$<TARGET_FILE:tavik-render>" "${_render_dir}/tavik-render.bash"
    DEPENDS tavik-render "${PROJECT_SOURCE_DIR}/scripts/render-manual.sh" "${PROJECT_SOURCE_DIR}/scripts/render-completion.sh"
    COMMENT "tavik-render's man page and bash completion"
    VERBATIM)
# Sanitizer trees leave them out of the default build: their tool runs under
# the sanitizer's leak checks, which a build step should not depend on.
if(TAVIK_SANITIZE)
    set(_render_docs_all "")
else()
    set(_render_docs_all ALL)
endif()
add_custom_target(tavik-render-docs ${_render_docs_all}
    DEPENDS "${_render_dir}/tavik-render.1" "${_render_dir}/tavik-render.bash")
