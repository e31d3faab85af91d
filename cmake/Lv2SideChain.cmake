# The key's ports: the framework writes the side-chain bus as optional audio
# inputs, which a host may leave unconnected although its wrapper reads every
# input port it has. They become side-chain inputs (lv2:isSideChain, which
# hosts such as Ardour offer for routing) that hosts connect like the others,
# named after the bus, and their group a side chain of the main input's.
set(_lv2_bundle "$<TARGET_FILE_DIR:OstrawerkTavik_LV2>")
add_custom_command(TARGET OstrawerkTavik_LV2 POST_BUILD
    COMMAND sed -i
            -e "s/lv2:portProperty lv2:connectionOptional ;/lv2:portProperty lv2:isSideChain ;/"
            -e "s/lv2:name \"Audio In 3\" ;/lv2:name \"Sidechain 1\" ;/"
            -e "s/lv2:name \"Audio In 4\" ;/lv2:name \"Sidechain 2\" ;/"
            "${_lv2_bundle}/dsp.ttl"
    COMMAND sh -c "printf '\\nplug:input_group_2 pg:sideChainOf plug:input_group_1 .\\n' >> \"$1\"" sh "${_lv2_bundle}/dsp.ttl"
    VERBATIM)
