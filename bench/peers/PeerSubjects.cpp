#include "PeerSubjects.h"

namespace
{
    /** The bundle folder of a VST3 module binary (<bundle>/Contents/<arch>/<name>.so). */
    juce::String bundleOf (const char* moduleBinary)
    {
        return juce::File (moduleBinary).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
    }

    PeerSetting plain (const char* name, float value) { return { name, PeerSetting::Kind::plain, value, {} }; }
    PeerSetting on (const char* name) { return { name, PeerSetting::Kind::normalised, 1.0f, {} }; }
}

std::vector<PeerSubject> peerSubjects()
{
    std::vector<PeerSubject> subjects;

    subjects.push_back ({ "floor (empty VST3)", "VST3", bundleOf (TAVIK_BENCH_FLOOR_VST3), {}, {}, false, false, true });

    subjects.push_back ({ "Tavik default", "VST3", bundleOf (TAVIK_BENCH_TAVIK_VST3), {}, {}, false, true, true });

    subjects.push_back ({ "Tavik heaviest", "VST3", bundleOf (TAVIK_BENCH_TAVIK_VST3), {},
                          { on ("RMS Detector"), plain ("Sidechain HPF", 120.0f), on ("Auto Release"), on ("Auto Makeup"),
                            plain ("Stereo Link", 50.0f), plain ("Mix", 70.0f) },
                          false, true, true });

    // Peers: threshold -18 dB, 4:1, attack 10 ms, release 300 ms, 6 dB knee, as
    // far as each allows; everything else stays at the plug-in's default.
    subjects.push_back ({ "SC4 (swh-plugins)", "LADSPA", "/usr/lib/ladspa/sc4_1882.so", "",
                          { plain ("Threshold level (dB)", -18.0f), plain ("Ratio (1:n)", 4.0f),
                            plain ("Attack time (ms)", 10.0f), plain ("Release time (ms)", 300.0f),
                            plain ("Knee radius (dB)", 6.0f), plain ("Makeup gain (dB)", 0.0f) },
                          true, false, false });

    // TAP Dynamics has no threshold, ratio or knee: its transfer curve is chosen
    // by number from a fixed set.
    subjects.push_back ({ "TAP Dynamics St (tap-plugins)", "LADSPA", "/usr/lib/ladspa/tap_dynamics_st.so", "",
                          { plain ("Attack [ms]", 10.0f), plain ("Release [ms]", 300.0f), plain ("Function", 3.0f),
                            plain ("Makeup Gain [dB]", 0.0f) },
                          true, false, false });

    // x42-comp's ratio runs 0..1 and its threshold stops at -10 dB; times in seconds.
    subjects.push_back ({ "x42-comp stereo (x42-plugins)", "LV2", "http://gareus.org/oss/lv2/darc#stereo", "",
                          { plain ("Threshold", -18.0f), plain ("Ratio", 0.75f), plain ("Attack Time", 0.01f),
                            plain ("Release Time", 0.3f) },
                          true, false, false });

    // Calf's threshold and knee are linear gains: 0.125 is -18 dB, 2.0 is 6 dB.
    subjects.push_back ({ "Calf Compressor (calf-plugins)", "LV2", "http://calf.sourceforge.net/plugins/Compressor", "",
                          { plain ("Threshold", 0.125893f), plain ("Ratio", 4.0f), plain ("Attack", 10.0f),
                            plain ("Release", 300.0f), plain ("Knee", 1.995262f), plain ("Makeup Gain", 1.0f) },
                          true, false, false });

    // LSP's thresholds and knee are linear gains too: 0.501 is a 6 dB knee.
    subjects.push_back ({ "LSP Compressor Stereo (lsp-plugins-lv2)", "LV2", "http://lsp-plug.in/plugins/lv2/compressor_stereo", "",
                          { plain ("Attack threshold", 0.125893f), plain ("Ratio", 4.0f), plain ("Attack time", 10.0f),
                            plain ("Release time", 300.0f), plain ("Knee", 0.501187f) },
                          true, false, false });

    subjects.push_back ({ "ZamCompX2 (zam-plugins)", "LV2", "urn:zamaudio:ZamCompX2", "",
                          { plain ("Threshold", -18.0f), plain ("Ratio", 4.0f), plain ("Attack", 10.0f),
                            plain ("Release", 300.0f), plain ("Knee", 6.0f), plain ("Makeup", 0.0f) },
                          true, false, false });

    return subjects;
}
