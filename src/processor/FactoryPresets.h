#pragma once

#include "processor/ParameterTable.h"

#include <array>
#include <cstddef>
#include <string_view>

/** The factory presets: each a row of values over the parameters that shape
    the sound. Hosts show them as the plug-in's programs (VST3) and presets
    (LV2); tavik-render takes them by name. A preset never sets Bypass or any
    routing switch: those stay where the user put them. */
namespace FactoryPresets
{
    /** What a preset sets, in the order of its values. */
    inline constexpr std::array<Parameters::Index, 13> soundParameters {
        Parameters::threshold, Parameters::ratio, Parameters::attack, Parameters::release,
        Parameters::autoRelease, Parameters::knee, Parameters::makeup, Parameters::autoMakeup,
        Parameters::mix, Parameters::scHp, Parameters::link, Parameters::rms, Parameters::outputTrim,
    };

    using Values = std::array<float, soundParameters.size()>;

    struct Preset
    {
        /** Shown in hosts' preset menus; unique, compared without case by the renderer. */
        const char* name;
        /** Saved in states beside the preset's number: never changes, even if the name or the order does. */
        const char* key;
        /** One sentence: what it is a starting point for. */
        const char* purpose;
        /** In the order of soundParameters, each in its parameter's own units (switches 0 or 1). */
        Values values;
    };

    /** Every sound parameter at its default. */
    constexpr Values defaultValues() noexcept
    {
        Values values {};

        for (size_t i = 0; i < soundParameters.size(); ++i)
            values[i] = Parameters::defaultOf (soundParameters[i]);

        return values;
    }

    inline constexpr std::array<Preset, 9> all { {
        { "Default", "default", "The parameters' defaults: a firm 4:1 starting point for anything.", defaultValues() },
        //  threshold  ratio  attack  release  autoRel  knee  makeup  autoMk  mix   scHp   link   rms  output
        { "Gentle Vocal", "gentle-vocal", "Levels a lead vocal by a few dB so every word sits at one height, without audible squeeze.",
          { -18.0f,   2.5f,  15.0f,  200.0f,  0.0f,    9.0f,  2.5f,  0.0f,   100,  100,   100,   1,   0.0f } },
        { "Aggressive Vocal", "aggressive-vocal", "Pins a vocal to the front of a dense mix with fast, deep compression.",
          { -24.0f,   6.0f,   2.0f,   70.0f,  0.0f,    3.0f,  9.0f,  0.0f,   100,  120,   100,   0,   0.0f } },
        { "Drum Bus Punch", "drum-bus-punch", "Lets the drums' hits through a slow attack and pulls the body up behind them.",
          { -15.0f,   4.0f,  30.0f,  100.0f,  0.0f,    3.0f,  3.0f,  0.0f,   100,   60,   100,   0,   0.0f } },
        { "Mix Bus Glue", "mix-bus-glue", "Holds a whole mix together with a dB or two of low-ratio, auto-release compression.",
          { -14.0f,   2.0f,  30.0f,  300.0f,  1.0f,    6.0f,  1.5f,  0.0f,   100,   90,   100,   0,   0.0f } },
        { "Steady Bass", "steady-bass", "Keeps a bass line at an even level, note for note, without distorting the lows.",
          { -12.0f,   5.0f,  15.0f,  250.0f,  0.0f,    6.0f,  3.0f,  0.0f,   100,   20,   100,   1,   0.0f } },
        { "Parallel Crush", "parallel-crush", "Blends 40 % of a crushed copy under the original for density while the hits stay intact.",
          { -28.0f,  20.0f,   0.5f,   80.0f,  0.0f,    0.0f, 20.0f,  0.0f,    40,   20,   100,   0,   0.0f } },
        { "Spoken Word", "spoken-word", "Evens out a speaking voice for podcasts and voice-over, ignoring rumble and plosives.",
          { -18.0f,   3.0f,   5.0f,  150.0f,  0.0f,    6.0f,  3.5f,  0.0f,   100,  100,   100,   1,   0.0f } },
        { "Peak Catcher", "peak-catcher", "Catches only the loudest peaks and leaves everything else untouched.",
          {  -4.0f,  12.0f,   0.1f,   80.0f,  0.0f,    1.0f,  0.0f,  0.0f,   100,   20,   100,   0,   0.0f } },
    } };

    /** The preset saved under a key, or -1 for a key no preset has. */
    inline int indexOfKey (const char* key) noexcept
    {
        for (size_t i = 0; i < all.size(); ++i)
            if (std::string_view (all[i].key) == key)
                return static_cast<int> (i);

        return -1;
    }

    /** A preset's value of one of the sound parameters. */
    constexpr float valueOf (const Preset& preset, Parameters::Index parameter) noexcept
    {
        for (size_t i = 0; i < soundParameters.size(); ++i)
            if (soundParameters[i] == parameter)
                return preset.values[i];

        return Parameters::defaultOf (parameter);
    }

    /** True when the preset sets this parameter. */
    constexpr bool sets (Parameters::Index parameter) noexcept
    {
        for (const auto p : soundParameters)
            if (p == parameter)
                return true;

        return false;
    }

    namespace Checks
    {
        constexpr bool sameText (const char* a, const char* b) noexcept
        {
            for (; *a != '\0' && *b != '\0'; ++a, ++b)
            {
                const auto la = *a >= 'A' && *a <= 'Z' ? *a - 'A' + 'a' : *a;
                const auto lb = *b >= 'A' && *b <= 'Z' ? *b - 'A' + 'a' : *b;

                if (la != lb)
                    return false;
            }

            return *a == *b;
        }

        /** In range and on the parameter's step, so a preset restores as written. */
        constexpr bool isLegal (const Parameters::Row& row, float value) noexcept
        {
            if (row.isSwitch)
                return ! (value < 0.0f || value > 0.0f) || ! (value < 1.0f || value > 1.0f);

            if (value < row.start || value > row.end)
                return false;

            const auto steps = static_cast<double> (value - row.start) / static_cast<double> (row.interval);
            const auto nearest = static_cast<double> (static_cast<long long> (steps + 0.5));
            return steps - nearest < 1.0e-3 && nearest - steps < 1.0e-3;
        }

        constexpr bool presetsAreSound() noexcept
        {
            for (size_t i = 0; i < soundParameters.size(); ++i)
            {
                // Bypass, and the routing switches appended after it, stay the user's.
                if (soundParameters[i] >= Parameters::bypass)
                    return false;

                for (size_t j = 0; j < i; ++j)
                    if (soundParameters[i] == soundParameters[j])
                        return false;
            }

            for (size_t i = 0; i < all.size(); ++i)
            {
                for (size_t v = 0; v < soundParameters.size(); ++v)
                    if (! isLegal (Parameters::row (soundParameters[v]), all[i].values[v]))
                        return false;

                for (size_t j = 0; j < i; ++j)
                    if (sameText (all[i].name, all[j].name) || sameText (all[i].key, all[j].key))
                        return false;
            }

            return true;
        }
    }

    static_assert (Checks::presetsAreSound(), "every preset value legal, every name and key unique, no routing set");
}
