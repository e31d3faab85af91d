// Prints the parameters' LV2 units, which the framework's description leaves
// out, from the parameter table, so hosts show "-18 dB" rather than a bare
// "-18". Run when the LV2 bundle is linked; the output is appended to its
// dsp.ttl, which already declares the plug: and units: prefixes.

#include "processor/ParameterTable.h"

#include <cstdio>

int main()
{
    std::printf ("\n# The parameters' units, from the parameter table.\n");

    for (const auto& row : Parameters::table)
        if (row.lv2Unit != nullptr)
            std::printf ("plug:%s units:unit %s .\n", row.id, row.lv2Unit);

    return 0;
}
