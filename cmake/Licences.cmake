# The licence texts every built bundle carries and the install puts beside the
# app: bundles get copied to other machines on their own, and Highway's Apache
# licence and the fonts' SIL OFL ask for their text to travel with the binary.
# Included where the plug-in's targets are made (a POST_BUILD step must be in
# the target's own folder), it copies <build>/licences into each bundle after
# it is linked (the .vst3's Contents/Resources, the .lv2 folder itself);
# tavik_gather_licences(), called once the framework and Highway are known,
# fills <build>/licences when configuring.
set(TAVIK_LICENCES_DIR "${CMAKE_BINARY_DIR}/licences")

function(tavik_gather_licences)
    set(_vst3_sdk "${TAVIK_JUCE_DIR}/modules/juce_audio_processors/format_types")
    if(NOT TAVIK_JUCE_DIR AND juce_SOURCE_DIR)
        set(_vst3_sdk "${juce_SOURCE_DIR}/modules/juce_audio_processors/format_types")
    endif()
    set(_hwy_root "${TAVIK_HWY_DIR}")
    if(NOT _hwy_root AND highway_SOURCE_DIR)
        set(_hwy_root "${highway_SOURCE_DIR}")
    endif()

    # source | name in the bundle
    set(_tavik_licences
        "${PROJECT_SOURCE_DIR}/LICENSE|LICENSE"
        "${PROJECT_SOURCE_DIR}/resources/licences/NOTICE|NOTICE"
        "${PROJECT_SOURCE_DIR}/resources/fonts/OFL-ChakraPetch.txt|OFL-ChakraPetch.txt"
        "${PROJECT_SOURCE_DIR}/resources/fonts/OFL-VT323.txt|OFL-VT323.txt"
        "${_vst3_sdk}/VST3_SDK/LICENSE.txt|LICENSE-VST3-SDK.txt"
        "${_vst3_sdk}/LV2_SDK/lv2/COPYING|LICENSE-LV2.txt"
        # Compiled into the editor's text drawing with the framework.
        "${_vst3_sdk}/../../juce_graphics/fonts/harfbuzz/COPYING|LICENSE-HarfBuzz.txt"
        "${_vst3_sdk}/../../juce_graphics/unicode/sheenbidi/LICENSE|LICENSE-SheenBidi.txt")
    if(TAVIK_SIMD_MATH)
        list(APPEND _tavik_licences "${_hwy_root}/LICENSE|LICENSE-Highway.txt")
    endif()

    file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/licences")
    foreach(_entry IN LISTS _tavik_licences)
        string(REPLACE "|" ";" _pair "${_entry}")
        list(GET _pair 0 _from)
        list(GET _pair 1 _name)
        if(NOT EXISTS "${_from}")
            message(WARNING "No licence text at ${_from}: the bundles go without ${_name}")
            continue()
        endif()
        # configure_file, so an edited text configures again.
        configure_file("${_from}" "${CMAKE_BINARY_DIR}/licences/${_name}" COPYONLY)
    endforeach()
endfunction()

foreach(_target_and_dir
        "OstrawerkTavik_VST3|$<TARGET_FILE_DIR:OstrawerkTavik_VST3>/../Resources"
        "OstrawerkTavik_LV2|$<TARGET_FILE_DIR:OstrawerkTavik_LV2>")
    string(REPLACE "|" ";" _pair "${_target_and_dir}")
    list(GET _pair 0 _target)
    list(GET _pair 1 _dir)
    add_custom_command(TARGET ${_target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${_dir}"
        COMMAND "${CMAKE_COMMAND}" -E copy_directory "${TAVIK_LICENCES_DIR}" "${_dir}"
        VERBATIM)
endforeach()
