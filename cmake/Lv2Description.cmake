# What the LV2 bundle's description adds to the one the framework writes when
# the plug-in is linked: the framework gives the parameters no units, declares
# the plug-in a generic lv2:Plugin with no version in the manifest, and with no
# e-mail address writes an empty mailbox link, which hosts resolve to the
# description file itself and show as the author's address.
set(_lv2_sources "${PROJECT_SOURCE_DIR}/src/lv2")
set(_lv2_class "${CMAKE_BINARY_DIR}/lv2/plugin-class.ttl")
configure_file("${_lv2_sources}/plugin-class.ttl.in" "${_lv2_class}" @ONLY)
set(_lv2_bundle "$<TARGET_FILE_DIR:OstrawerkTavik_LV2>")
# The units come from the parameter table, through a small program built here.
add_executable(tavik_lv2_units "${_lv2_sources}/Lv2UnitsMain.cpp")
target_include_directories(tavik_lv2_units PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_compile_features(tavik_lv2_units PRIVATE cxx_std_20)
tavik_own_warnings("${_lv2_sources}/Lv2UnitsMain.cpp")
add_dependencies(OstrawerkTavik_LV2 tavik_lv2_units)
add_custom_command(TARGET OstrawerkTavik_LV2 POST_BUILD
    COMMAND sed -i "/foaf:mbox <> ;/d" "${_lv2_bundle}/dsp.ttl"
    COMMAND sh -c "\"$1\" >> \"$2\"" sh "$<TARGET_FILE:tavik_lv2_units>" "${_lv2_bundle}/dsp.ttl"
    COMMAND sh -c "cat \"$1\" >> \"$2\"" sh "${_lv2_class}" "${_lv2_bundle}/manifest.ttl"
    VERBATIM)
set_property(TARGET OstrawerkTavik_LV2 APPEND PROPERTY LINK_DEPENDS "${_lv2_class}")
