#pragma once

#include "dsp/CompressorSettings.h"

#include <array>
#include <cmath>

/** Every fact about a parameter in one row, in host order: the layout, the
    cached value pointers, the engine's settings, the renderer's --set names,
    the LV2 units and the editor's knob captions are all built from it.
    Adding a parameter is one row here (appended: the order is the hosts'),
    a field in CompressorSettings if the engine reads it, and a place for its
    control in the editor. */
namespace Parameters
{
    /** Rows by position; the order is saved in hosts' sessions. */
    enum Index : int
    {
        threshold, ratio, attack, release, autoRelease, knee, makeup, autoMakeup,
        mix, scHp, link, rms, outputTrim, bypass,
        // Added later: a state saved before one of these existed restores it at its default.
        keyInput, lookahead,
        count
    };

    /** The parameters of the first release; every state a host has saved holds them. */
    constexpr int firstReleaseCount = keyInput;

    struct Row
    {
        /** Saved in users' projects and hashed into the VST3 parameter ID: never rename. */
        const char* id;
        const char* name;
        /** The unit label hosts show after the value; empty for a switch. */
        const char* unit;
        float start, end, defaultValue, interval;
        /** The value at the middle of the knob's travel; 0 for a linear range. */
        float skewCentre;
        bool isSwitch;
        /** The unit in the LV2 description ("units:db", or a unit of its own), or null. */
        const char* lv2Unit;
        /** Caption under the editor's knob, or null when it is not a knob. */
        const char* knobTitle;
        /** Where the engine's settings keep it; null for what the block stage applies. */
        float CompressorSettings::* value;
        bool CompressorSettings::* flag;
    };

    inline constexpr std::array<Row, count> table { {
        { "threshold", "Threshold", "dB", -40.0f, 0.0f, -18.0f, 0.1f, 0.0f, false, "units:db", "THRESHOLD", &CompressorSettings::thresholdDb, nullptr },
        { "ratio", "Ratio", ":1", 1.1f, 20.0f, 4.0f, 0.1f, 4.0f, false,
          "[ a units:Unit ; rdfs:label \"ratio\" ; units:symbol \":1\" ; units:render \"%.1f:1\" ]", "RATIO", &CompressorSettings::ratio, nullptr },
        { "attack", "Attack", "ms", 0.1f, 50.0f, 10.0f, 0.1f, 8.0f, false, "units:ms", "ATTACK", &CompressorSettings::attackMs, nullptr },
        { "release", "Release", "ms", 20.0f, 1500.0f, 300.0f, 1.0f, 250.0f, false, "units:ms", "RELEASE", &CompressorSettings::releaseMs, nullptr },
        { "autoRelease", "Auto Release", "", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, true, nullptr, nullptr, nullptr, &CompressorSettings::autoRelease },
        { "knee", "Knee", "dB", 0.0f, 12.0f, 6.0f, 0.1f, 0.0f, false, "units:db", "KNEE", &CompressorSettings::kneeDb, nullptr },
        { "makeup", "Makeup", "dB", 0.0f, 24.0f, 0.0f, 0.1f, 0.0f, false, "units:db", "MAKEUP", &CompressorSettings::makeupDb, nullptr },
        { "autoMakeup", "Auto Makeup", "", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, true, nullptr, nullptr, nullptr, &CompressorSettings::autoMakeup },
        { "mix", "Mix", "%", 0.0f, 100.0f, 100.0f, 1.0f, 0.0f, false, "units:pc", "MIX", &CompressorSettings::mixPercent, nullptr },
        { "scHp", "Sidechain HPF", "Hz", 20.0f, 400.0f, 20.0f, 1.0f, 90.0f, false, "units:hz", "SC HPF", &CompressorSettings::scHpHz, nullptr },
        { "link", "Stereo Link", "%", 0.0f, 100.0f, 100.0f, 1.0f, 0.0f, false, "units:pc", "LINK", &CompressorSettings::linkPercent, nullptr },
        { "rms", "RMS Detector", "", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, true, nullptr, nullptr, nullptr, &CompressorSettings::rmsDetector },
        { "outputTrim", "Output", "dB", -24.0f, 12.0f, 0.0f, 0.1f, 0.0f, false, "units:db", nullptr, nullptr, nullptr },
        { "bypass", "Bypass", "", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, true, nullptr, nullptr, nullptr, nullptr },
        // The detector listens to the side-chain bus instead of the input; the block stage routes it.
        { "keyInput", "External Key", "", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, true, nullptr, nullptr, nullptr, nullptr },
        // How far the detector runs ahead of the delayed audio; the block stage applies it.
        // Above 0 the plug-in reports the look-ahead's fixed latency; at 0, none.
        { "lookahead", "Lookahead", "ms", 0.0f, 20.0f, 0.0f, 0.1f, 5.0f, false, "units:ms", nullptr, nullptr, nullptr },
    } };

    constexpr const Row& row (Index index) noexcept { return table[static_cast<size_t> (index)]; }

    /** The default of a parameter, in its units. */
    constexpr float defaultOf (Index index) noexcept { return row (index).defaultValue; }

    /** The engine's settings at every parameter's default. */
    constexpr CompressorSettings defaultSettings() noexcept
    {
        CompressorSettings settings;

        for (const auto& r : table)
        {
            if (r.value != nullptr)
                settings.*r.value = r.defaultValue;
            else if (r.flag != nullptr)
                settings.*r.flag = r.defaultValue > 0.5f;
        }

        return settings;
    }

    /** The skew that puts a row's skew centre at the middle of the knob's travel. */
    inline float skewOf (const Row& r) noexcept
    {
        return r.skewCentre > 0.0f ? std::log (0.5f) / std::log ((r.skewCentre - r.start) / (r.end - r.start)) : 1.0f;
    }
}

// The engine's own starting settings are the parameters' defaults.
static_assert ([]
{
    constexpr CompressorSettings engine;

    for (const auto& r : Parameters::table)
    {
        if (r.value != nullptr && (engine.*r.value < r.defaultValue || engine.*r.value > r.defaultValue))
            return false;

        if (r.flag != nullptr && engine.*r.flag != (r.defaultValue > 0.5f))
            return false;
    }

    return true;
}());
