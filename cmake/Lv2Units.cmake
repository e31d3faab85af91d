# The LV2 description the framework writes gives the parameters no units: they
# are appended to it after linking, from the parameter table, through a small
# program built here.
set(_lv2_bundle "$<TARGET_FILE_DIR:OstrawerkTavik_LV2>")
add_executable(tavik_lv2_units "${PROJECT_SOURCE_DIR}/src/lv2/Lv2UnitsMain.cpp")
target_include_directories(tavik_lv2_units PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_compile_features(tavik_lv2_units PRIVATE cxx_std_20)
tavik_own_warnings("${PROJECT_SOURCE_DIR}/src/lv2/Lv2UnitsMain.cpp")
add_dependencies(OstrawerkTavik_LV2 tavik_lv2_units)
add_custom_command(TARGET OstrawerkTavik_LV2 POST_BUILD
    COMMAND sh -c "\"$1\" >> \"$2\"" sh "$<TARGET_FILE:tavik_lv2_units>" "${_lv2_bundle}/dsp.ttl"
    VERBATIM)
