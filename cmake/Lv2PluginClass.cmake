# The framework declares the LV2 plug-in a generic lv2:Plugin with no version in
# the manifest, and with no e-mail address writes an empty mailbox link, which
# hosts resolve to the description file itself and show as the author's
# address. The manifest gets the class and version, the mailbox goes.
set(_lv2_bundle "$<TARGET_FILE_DIR:OstrawerkTavik_LV2>")
set(_lv2_class "${CMAKE_BINARY_DIR}/lv2/plugin-class.ttl")
configure_file("${PROJECT_SOURCE_DIR}/src/lv2/plugin-class.ttl.in" "${_lv2_class}" @ONLY)
add_custom_command(TARGET OstrawerkTavik_LV2 POST_BUILD
    COMMAND sed -i "/foaf:mbox <> ;/d" "${_lv2_bundle}/dsp.ttl"
    COMMAND sh -c "cat \"$1\" >> \"$2\"" sh "${_lv2_class}" "${_lv2_bundle}/manifest.ttl"
    VERBATIM)
set_property(TARGET OstrawerkTavik_LV2 APPEND PROPERTY LINK_DEPENDS "${_lv2_class}")
