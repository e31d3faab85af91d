// The built LV2 bundle in hosts nobody on this project wrote: Debian's lilv
// tools (lv2ls, lv2info, sordi) and a lilv host that feeds the plug-in as any
// LV2 host does. What it renders is held against the VST3 of the same build,
// through tavik-render and through JUCE's own VST3 host.

#include "host/HostedPlugin.h"
#include "host/lv2/Lv2Host.h"
#include "processor/FactoryPresets.h"
#include "processor/OstralTavikProcessor.h"
#include "support/TestAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int length = 3 * 48000;

    juce::File lv2Bundle() { return juce::File (TAVIK_LV2_BUNDLE); }

    struct CommandResult
    {
        int exitCode = -1;
        juce::String output; // stdout and stderr together
    };

    /** Runs a Debian tool that sees only our bundle on its LV2 path. */
    CommandResult runTool (const juce::StringArray& args)
    {
        ::setenv ("LV2_PATH", lv2Bundle().getParentDirectory().getFullPathName().toRawUTF8(), 1);
        juce::ChildProcess child;
        CommandResult result;
        if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;
        result.output = child.readAllProcessOutput();
        child.waitForProcessToFinish (30000);
        result.exitCode = (int) child.getExitCode();
        return result;
    }

    struct Scratch
    {
        juce::TemporaryFile folder { "tavik-lv2" };
        Scratch() { folder.getFile().createDirectory(); }
        ~Scratch() { folder.getFile().deleteRecursively(); }
        juce::File file (const char* name) const { return folder.getFile().getChildFile (name); }
    };

    bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
            return false;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                              (unsigned int) audio.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    using BlockHook = std::function<void (int blockIndex)>;

    /** Renders the whole buffer through an activated LV2 instance in host blocks;
        a stereo key, if given, goes to the side-chain ports that follow the inputs. */
    juce::AudioBuffer<float> renderLv2 (Lv2Host::Instance& plugin, const juce::AudioBuffer<float>& input, const BlockHook& beforeBlock = {},
                                        const juce::AudioBuffer<float>* key = nullptr)
    {
        juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
        for (int offset = 0, block = 0; offset < input.getNumSamples(); offset += blockSize, ++block)
        {
            const auto n = std::min (blockSize, input.getNumSamples() - offset);
            if (beforeBlock)
                beforeBlock (block);
            for (int c = 0; c < input.getNumChannels(); ++c)
                std::copy_n (input.getReadPointer (c, offset), n, plugin.input (c));
            for (int c = 0; key != nullptr && c < key->getNumChannels(); ++c)
                std::copy_n (key->getReadPointer (c, offset), n, plugin.input (input.getNumChannels() + c));
            plugin.run (n);
            for (int c = 0; c < input.getNumChannels(); ++c)
                out.copyFrom (c, offset, plugin.output (c), n);
        }
        return out;
    }

    using Vst3BlockHook = std::function<void (juce::AudioPluginInstance&, int blockIndex)>;

    /** The same through the VST3, hosted by JUCE, prepared first as the LV2 is at instantiation. */
    juce::AudioBuffer<float> renderVst3 (const juce::AudioBuffer<float>& input, const Vst3BlockHook& beforeBlock)
    {
        auto plugin = HostedPlugin::load (sampleRate, blockSize);
        if (plugin == nullptr)
            return {};
        plugin->prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> out (input);
        juce::MidiBuffer midi;
        for (int offset = 0, block = 0; offset < out.getNumSamples(); offset += blockSize, ++block)
        {
            const auto n = std::min (blockSize, out.getNumSamples() - offset);
            beforeBlock (*plugin, block);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), offset, n);
            plugin->processBlock (view, midi);
        }
        plugin->releaseResources();
        return out;
    }

    struct Difference
    {
        float maxAbs = 0.0f;
        int lag = 0; ///< the shift of b against a that matches best
    };

    /** Largest sample difference at lag 0, and the lag in ±32 samples that fits best. */
    Difference compare (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        Difference d;
        const auto n = std::min (a.getNumSamples(), b.getNumSamples());
        auto best = std::numeric_limits<double>::max();

        for (int lag = -32; lag <= 32; ++lag)
        {
            double sum = 0.0;
            float largest = 0.0f;
            for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
                for (int i = 32; i < n - 32; ++i)
                {
                    const auto e = std::abs (a.getSample (c, i) - b.getSample (c, i + lag));
                    sum += e;
                    largest = std::max (largest, e);
                }
            if (sum < best)
            {
                best = sum;
                d.lag = lag;
            }
        }

        for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
            for (int i = 0; i < n; ++i)
                d.maxAbs = std::max (d.maxAbs, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return d;
    }

    /** How far `rendered` lies from a fresh instance at its defaults on the same input: proof
        that the settings reached the plug-in. A fresh instance that fails to load reads as 0. */
    float differenceFromDefaults (Lv2Host& host, const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& rendered)
    {
        auto defaults = host.instantiate (sampleRate, blockSize);
        if (defaults == nullptr)
            return 0.0f;
        defaults->activate();
        return compare (renderLv2 (*defaults, input), rendered).maxAbs;
    }

    void report (const char* what, const Difference& d)
    {
        std::cout << "[ figures  ] " << what << ": max abs difference " << d.maxAbs << ", lag " << d.lag << std::endl;
        testing::Test::RecordProperty (std::string (what) + " max abs difference", std::to_string (d.maxAbs));
    }

    struct Setting
    {
        const char* id;
        float value;
    };

    // Every compressor control away from its default.
    const std::vector<Setting> settings {
        { "threshold", -30.0f }, { "ratio", 8.0f }, { "attack", 2.5f }, { "release", 120.0f },
        { "autoRelease", 1.0f }, { "knee", 3.0f }, { "makeup", 4.0f }, { "mix", 80.0f },
        { "scHp", 120.0f }, { "link", 50.0f }, { "rms", 1.0f }, { "outputTrim", -2.0f },
    };

    /** Sets the hosted VST3 parameter of one of our IDs, normalised as the processor does it. */
    void setVst3 (juce::AudioPluginInstance& plugin, const OstralTavikProcessor& layout, const char* id, float value)
    {
        auto* own = layout.apvts.getParameter (id);
        auto* hosted = HostedPlugin::parameter (plugin, own->getName (100));
        ASSERT_NE (hosted, nullptr) << id;
        hosted->setValue (own->convertTo0to1 (value));
    }

    juce::AudioBuffer<float> programme() { return TestAudio::programme (2, length, sampleRate, 11); }

    /** Every parameter's value as the plug-in's own state block writes it, by ID. */
    std::map<juce::String, juce::String> savedValues (const juce::MemoryBlock& processorState)
    {
        std::map<juce::String, juce::String> values;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (processorState.getData(), (int) processorState.getSize());
        if (xml != nullptr && xml->hasTagName ("PARAMETERS"))
            for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = param->getStringAttribute ("value");
        return values;
    }

    /** The plug-in's block inside a VST3 host's state (JUCE's host and tavik-render --save-state). */
    juce::MemoryBlock fromVst3State (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock block;
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (const auto* component = xml->getChildByName ("IComponent"))
                block.fromBase64Encoding (component->getAllSubText().trim());
        return block;
    }

    /** The plug-in's block inside an LV2 state as lilv writes it: the framework keeps it as one string. */
    juce::MemoryBlock fromLv2State (const std::string& turtle)
    {
        const auto text = juce::String (turtle);
        const auto value = text.fromFirstOccurrenceOf (TAVIK_LV2_URI ":StateString>", false, false)
                               .fromFirstOccurrenceOf ("\"", false, false)
                               .upToFirstOccurrenceOf ("\"", false, false);
        juce::MemoryBlock block;
        block.fromBase64Encoding (value);
        return block;
    }

    juce::StringArray presetNames()
    {
        juce::StringArray names;
        for (const auto& preset : FactoryPresets::all)
            names.add (preset.name);
        return names;
    }

    juce::StringArray sorted (juce::StringArray names)
    {
        names.sort (false);
        return names;
    }
}

TEST (Lv2Bundle, isFoundByItsUriAndDescribedByLv2info)
{
    const auto listed = runTool ({ "lv2ls" });
    EXPECT_EQ (listed.exitCode, 0) << listed.output;
    EXPECT_TRUE (juce::StringArray::fromLines (listed.output).contains (TAVIK_LV2_URI)) << listed.output;

    const auto info = runTool ({ "lv2info", TAVIK_LV2_URI });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    EXPECT_TRUE (info.output.contains ("Name:              Ostrawerk Tavik")) << info.output;
    EXPECT_TRUE (info.output.contains ("Author Homepage:   " TAVIK_VENDOR_URL)) << info.output;
    EXPECT_FALSE (info.output.contains ("Author Email:")) << info.output; // we publish none
    // lilv reports problems in the bundle's Turtle on the same streams.
    EXPECT_FALSE (info.output.containsIgnoreCase ("error") || info.output.containsIgnoreCase ("warning")) << info.output;

    // Stereo in, stereo out, left and right on each side; and a stereo key, marked as a side chain.
    for (const auto* symbol : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "audio_in_3", "audio_in_4" })
        EXPECT_TRUE (info.output.contains (juce::String ("Symbol:      ") + symbol)) << symbol;
    EXPECT_EQ (info.output.indexOf ("audio_in_5"), -1);
    EXPECT_EQ (info.output.indexOf ("audio_out_3"), -1);
    const auto count = [&] (const char* text)
    {
        int n = 0;
        for (auto at = info.output.indexOf (text); at >= 0; at = info.output.indexOf (at + 1, text))
            ++n;
        return n;
    };
    EXPECT_EQ (count ("Designation: http://lv2plug.in/ns/ext/port-groups#left"), 3);
    EXPECT_EQ (count ("Designation: http://lv2plug.in/ns/ext/port-groups#right"), 3);
    EXPECT_EQ (count ("http://lv2plug.in/ns/lv2core#isSideChain"), 2);
    for (const auto* key : { "audio_in_3", "audio_in_4" })
    {
        // Hosts connect it like every other input: the framework's wrapper reads every one.
        const auto port = info.output.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("Port ", false, false);
        EXPECT_TRUE (port.contains ("isSideChain")) << port;
        EXPECT_FALSE (port.contains ("connectionOptional")) << port;
    }
    EXPECT_TRUE (info.output.contains ("Name:        Sidechain 1")) << info.output;

    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);
    ASSERT_TRUE (host.found());
    EXPECT_EQ (host.name(), "Ostrawerk Tavik");
    EXPECT_EQ (host.numAudioInputs(), 4);
    EXPECT_EQ (host.numAudioOutputs(), 2);
}

TEST (Lv2Bundle, turtleFilesParseCleanly)
{
    const auto files = lv2Bundle().findChildFiles (juce::File::findFiles, false, "*.ttl");
    ASSERT_EQ (files.size(), 3); // manifest, plug-in, editor

    for (const auto& file : files)
    {
        const auto parsed = runTool ({ "sordi", file.getFullPathName() });
        EXPECT_EQ (parsed.exitCode, 0) << file.getFileName() << "\n" << parsed.output;
        EXPECT_FALSE (parsed.output.containsIgnoreCase ("error") || parsed.output.containsIgnoreCase ("warning"))
            << file.getFileName() << "\n" << parsed.output;
        EXPECT_TRUE (parsed.output.contains ("<" TAVIK_LV2_URI)) << file.getFileName();
    }
}

TEST (Lv2Bundle, declaresEveryParameterWithItsNameRangeDefaultAndUnit)
{
    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);
    ASSERT_TRUE (host.found());
    OstralTavikProcessor reference;
    int declared = 0;

    for (auto* parameter : reference.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        const auto info = host.parameter (id.toStdString());
        ASSERT_TRUE (info.has_value()) << id;

        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (info->label, ranged->getName (1024).toStdString()) << id;
        EXPECT_FLOAT_EQ (info->minimum, range.start) << id;
        EXPECT_FLOAT_EQ (info->maximum, range.end) << id;
        EXPECT_NEAR (info->defaultValue, ranged->convertFrom0to1 (ranged->getDefaultValue()), 1.0e-4f) << id;

        // The processor's unit label as an LV2 unit: the standard ones by URI, the ratio's own by its symbol.
        const auto label = ranged->getLabel();
        const std::map<juce::String, std::string> standard { { "dB", "db" }, { "ms", "ms" }, { "Hz", "hz" }, { "%", "pc" } };
        if (const auto known = standard.find (label); known != standard.end())
            EXPECT_EQ (info->unit, "http://lv2plug.in/ns/extensions/units#" + known->second) << id;
        else if (label.isNotEmpty())
            EXPECT_EQ (info->unitSymbol, label.toStdString()) << id;
        else
            EXPECT_TRUE (info->unit.empty() && info->unitSymbol.empty()) << id;
        ++declared;
    }

    EXPECT_EQ (declared, Parameters::count);
}

TEST (Lv2Bundle, rendersAsTheVst3AtDefaultSettings)
{
    Scratch scratch;
    const auto input = programme();
    const auto inFile = scratch.file ("in.wav"), vst3File = scratch.file ("vst3.wav");
    ASSERT_TRUE (writeFloatWav (inFile, input));

    // The VST3 through the render tool, as a user renders a file.
    const auto rendered = runTool ({ TAVIK_RENDER_EXE, "--plugin", HostedPlugin::bundle().getFullPathName(), "--float",
                                     "--block", juce::String (blockSize), inFile.getFullPathName(), vst3File.getFullPathName() });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
    const auto vst3 = readWav (vst3File);
    ASSERT_EQ (vst3.getNumSamples(), length);

    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);
    auto plugin = host.instantiate (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->activate();
    const auto lv2 = renderLv2 (*plugin, input);
    plugin->deactivate();

    const auto d = compare (vst3, lv2);
    report ("LV2 (lilv host) vs VST3 (tavik-render), defaults", d);
    EXPECT_LE (d.maxAbs, 1.0e-6f);
    EXPECT_EQ (d.lag, 0);
    // The compressor is at work at the defaults, so matching says something.
    EXPECT_GT (compare (input, lv2).maxAbs, 0.05f);
}

TEST (Lv2Bundle, rendersWithAKeyAsTheVst3DoesThroughTheRenderTool)
{
    Scratch scratch;
    const auto input = programme();
    // Other material, half a second later, so the key's envelope is not the input's.
    const auto longer = TestAudio::programme (2, length + 24000, sampleRate, 23);
    juce::AudioBuffer<float> key (2, length);
    for (int c = 0; c < 2; ++c)
        key.copyFrom (c, 0, longer, c, 24000, length);

    const auto inFile = scratch.file ("in.wav"), keyFile = scratch.file ("key.wav"), vst3File = scratch.file ("vst3.wav");
    ASSERT_TRUE (writeFloatWav (inFile, input));
    ASSERT_TRUE (writeFloatWav (keyFile, key));

    const auto rendered = runTool ({ TAVIK_RENDER_EXE, "--plugin", HostedPlugin::bundle().getFullPathName(), "--float",
                                     "--block", juce::String (blockSize), "--key", keyFile.getFullPathName(),
                                     inFile.getFullPathName(), vst3File.getFullPathName() });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
    const auto vst3 = readWav (vst3File);
    ASSERT_EQ (vst3.getNumSamples(), length);

    // The defaults but the switch: a setting sent as a message glides from its default, where
    // the tool's are in place before the first sample; the switch does not glide.
    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);
    const auto renderKeyed = [&] (bool keyOn)
    {
        auto plugin = host.instantiate (sampleRate, blockSize);
        if (plugin == nullptr)
            return juce::AudioBuffer<float>();
        plugin->activate();
        return renderLv2 (*plugin, input, [&] (int block)
        {
            if (block == 0)
            {
                EXPECT_TRUE (plugin->setParameter ("keyInput", keyOn ? 1.0f : 0.0f));
            }
        }, &key);
    };
    const auto lv2 = renderKeyed (true);
    ASSERT_EQ (lv2.getNumSamples(), length);

    const auto d = compare (vst3, lv2);
    report ("LV2 (lilv host) vs VST3 (tavik-render --key), keyed", d);
    EXPECT_LE (d.maxAbs, 1.0e-6f);
    EXPECT_EQ (d.lag, 0);
    // The compressor is at work, and the key drives it: with the switch off the same ports render otherwise.
    EXPECT_GT (compare (input, lv2).maxAbs, 0.05f);
    EXPECT_GT (compare (renderKeyed (false), lv2).maxAbs, 0.05f);
}

TEST (Lv2Bundle, parameterMessagesActAsTheVst3sParametersDo)
{
    const auto input = programme();
    const OstralTavikProcessor layout;
    const auto changeBlock = length / blockSize / 2;

    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);
    auto plugin = host.instantiate (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->activate();
    const auto lv2 = renderLv2 (*plugin, input, [&] (int block)
    {
        if (block == 0)
        {
            for (const auto& s : settings)
                EXPECT_TRUE (plugin->setParameter (s.id, s.value)) << s.id;
        }
        if (block == changeBlock)
        {
            EXPECT_TRUE (plugin->setParameter ("threshold", -12.0f));
        }
    });

    const auto vst3 = renderVst3 (input, [&] (juce::AudioPluginInstance& hosted, int block)
    {
        if (block == 0)
            for (const auto& s : settings)
                setVst3 (hosted, layout, s.id, s.value);
        if (block == changeBlock)
            setVst3 (hosted, layout, "threshold", -12.0f);
    });
    ASSERT_EQ (vst3.getNumSamples(), length);

    const auto d = compare (vst3, lv2);
    report ("LV2 vs VST3 (JUCE host), every setting changed and threshold automated", d);
    EXPECT_LE (d.maxAbs, 1.0e-6f);
    EXPECT_EQ (d.lag, 0);

    // Against the defaults the same material sounds different: the messages arrived.
    EXPECT_GT (differenceFromDefaults (host, input, lv2), 0.05f);
}

TEST (Lv2Bundle, stateSavedByOneInstanceRestoresIntoAFreshOne)
{
    const auto input = programme();
    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);

    auto first = host.instantiate (sampleRate, blockSize);
    ASSERT_NE (first, nullptr);
    first->activate();
    for (const auto& s : settings)
        ASSERT_TRUE (first->setParameter (s.id, s.value));
    first->run (blockSize);
    const auto saved = first->saveState();
    ASSERT_NE (saved.find (TAVIK_LV2_URI ":StateString"), std::string::npos) << saved;
    first.reset();

    // A fresh instance, restored before it runs, as a host loads a session.
    auto restored = host.instantiate (sampleRate, blockSize);
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (restored->restoreState (saved));
    EXPECT_EQ (restored->saveState(), saved);
    restored->activate();
    const auto fromState = renderLv2 (*restored, input);

    // The same settings sent as parameter messages before the first block: they
    // glide from the defaults, as a change while playing does, and then land on the
    // restored instance's samples.
    auto messaged = host.instantiate (sampleRate, blockSize);
    ASSERT_NE (messaged, nullptr);
    messaged->activate();
    const auto fromMessages = renderLv2 (*messaged, input, [&] (int block)
    {
        if (block == 0)
            for (const auto& s : settings)
                messaged->setParameter (s.id, s.value);
    });

    const auto settled = static_cast<int> (sampleRate);
    juce::AudioBuffer<float> stateTail (2, length - settled), messagesTail (2, length - settled);
    for (int c = 0; c < 2; ++c)
    {
        stateTail.copyFrom (c, 0, fromState, c, settled, length - settled);
        messagesTail.copyFrom (c, 0, fromMessages, c, settled, length - settled);
    }
    const auto d = compare (messagesTail, stateTail);
    report ("LV2 restored state vs LV2 parameter messages, after a second", d);
    EXPECT_LE (d.maxAbs, 1.0e-6f);
    EXPECT_EQ (d.lag, 0);

    EXPECT_GT (differenceFromDefaults (host, input, fromState), 0.05f);
}

// A session reopened in an LV2 host (its state restored, or a preset chosen,
// after instantiation and before the first block, as Ardour does) renders bit
// for bit what the VST3 renders through tavik-render with the same settings:
// every value reaches the engine as the same float, and nothing glides.
TEST (Lv2Bundle, aReopenedSessionRendersBitForBitAsTheVst3)
{
    Scratch scratch;
    const auto input = programme();
    const auto inFile = scratch.file ("in.wav");
    ASSERT_TRUE (writeFloatWav (inFile, input));
    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);
    ASSERT_TRUE (host.found());

    const auto setArgs = [] (const std::vector<Setting>& values)
    {
        juce::StringArray args;
        for (const auto& v : values)
            args.add ("--set"), args.add (juce::String (v.id) + "=" + juce::String (v.value));
        return args;
    };

    struct Case { const char* name; const char* preset; std::vector<Setting> values; };
    const Case cases[] = {
        { "Drum Bus Punch", "Drum Bus Punch", {} },
        { "Parallel Crush", "Parallel Crush", {} },
        { "threshold -15 dB", nullptr, { { "threshold", -15.0f } } },
        { "makeup 3 dB", nullptr, { { "makeup", 3.0f } } },
        { "every control away from its default", nullptr, settings },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto args = juce::StringArray { TAVIK_RENDER_EXE, "--plugin", HostedPlugin::bundle().getFullPathName(), "--float",
                                        "--block", juce::String (blockSize) };
        if (c.preset != nullptr)
            args.addArray (juce::StringArray { "--preset", c.preset });
        args.addArray (setArgs (c.values));
        const auto out = scratch.file ("vst3.wav");
        args.addArray (juce::StringArray { "--overwrite", inFile.getFullPathName(), out.getFullPathName() });
        const auto rendered = runTool (args);
        ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
        const auto vst3 = readWav (out);
        ASSERT_EQ (vst3.getNumSamples(), length);

        // The state as an LV2 host saves it: an instance given the settings, then saved.
        auto first = host.instantiate (sampleRate, blockSize);
        ASSERT_NE (first, nullptr);
        first->activate();
        if (c.preset != nullptr)
        {
            const auto presets = host.presets();
            const auto found = std::find_if (presets.begin(), presets.end(), [&] (const auto& p) { return p.label == c.preset; });
            ASSERT_NE (found, presets.end());
            ASSERT_TRUE (first->applyPreset (found->uri));
        }
        for (const auto& v : c.values)
            ASSERT_TRUE (first->setParameter (v.id, v.value));
        first->run (blockSize);
        const auto saved = first->saveState();

        auto reopened = host.instantiate (sampleRate, blockSize);
        ASSERT_NE (reopened, nullptr);
        ASSERT_TRUE (reopened->restoreState (saved));
        reopened->activate();
        const auto lv2 = renderLv2 (*reopened, input);

        const auto d = compare (vst3, lv2);
        report ((juce::String ("LV2 reopened vs VST3 (tavik-render), ") + c.name).toRawUTF8(), d);
        EXPECT_EQ (d.maxAbs, 0.0f);
        EXPECT_GT (differenceFromDefaults (host, input, lv2), 1.0e-3f);
    }
}

// LV2 hosts learn a plug-in's parameter values only from the patch:Set
// messages on its output port: they send patch:Get after inserting it,
// restoring a session or loading a preset (Qtractor, jalv), and show 0 or the
// minimum for every value they are not told. Each row brings an instance to a
// point as a host does, then runs one block: what that block reports must be
// the plug-in's own values, unasked where a host cannot know them.
TEST (Lv2Bundle, tellsTheHostItsParameterValues)
{
    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);
    ASSERT_TRUE (host.found());

    // A session's state: every compressor control away from its default.
    std::string saved;
    {
        auto first = host.instantiate (sampleRate, blockSize);
        ASSERT_NE (first, nullptr);
        first->activate();
        for (const auto& s : settings)
            ASSERT_TRUE (first->setParameter (s.id, s.value)) << s.id;
        first->run (blockSize);
        saved = first->saveState();
    }

    const auto presets = host.presets();
    const auto& preset = *std::find_if (FactoryPresets::all.begin(), FactoryPresets::all.end(),
                                        [] (const auto& p) { return std::string (p.name) == "Drum Bus Punch"; });
    const auto presetEntry = std::find_if (presets.begin(), presets.end(), [&] (const auto& p) { return p.label == preset.name; });
    ASSERT_NE (presetEntry, presets.end()) << preset.name;
    std::vector<Setting> presetValues;
    for (const auto parameter : FactoryPresets::soundParameters)
        presetValues.push_back ({ Parameters::row (parameter).id, FactoryPresets::valueOf (preset, parameter) });

    using Step = std::function<void (Lv2Host::Instance&)>;
    const auto activate = [] (Lv2Host::Instance& p) { p.activate(); };
    const auto setAndRun = [] (Lv2Host::Instance& p)
    {
        p.activate();
        for (const auto& s : settings)
            p.setParameter (s.id, s.value);
        p.run (blockSize);
    };
    enum class Told { every, theOneAsked, nothing };
    struct Case
    {
        const char* name;
        Step before;
        std::optional<std::string> ask; ///< a patch:Get with the block: "" for every parameter
        Told told;
        std::vector<Setting> values; ///< where the plug-in is away from its defaults
    };
    const Case cases[] = {
        { "the first block after instantiation", activate, std::nullopt, Told::every, {} },
        { "patch:Get with the first block", activate, "", Told::every, {} },
        { "a second block, nothing asked", [] (auto& p) { p.activate(); p.run (blockSize); }, std::nullopt, Told::nothing, {} },
        { "patch:Get after the host set every value", setAndRun, "", Told::every, settings },
        { "patch:Get for Ratio", setAndRun, "ratio", Told::theOneAsked, settings },
        { "a state restored before activation", [&] (auto& p) { ASSERT_TRUE (p.restoreState (saved)); p.activate(); },
          std::nullopt, Told::every, settings },
        { "a state restored while running", [&] (auto& p) { p.activate(); p.run (blockSize); ASSERT_TRUE (p.restoreState (saved)); },
          std::nullopt, Told::every, settings },
        { "patch:Get for Threshold after a restore", [&] (auto& p) { ASSERT_TRUE (p.restoreState (saved)); p.activate(); p.run (blockSize); },
          "threshold", Told::theOneAsked, settings },
        { "a preset loaded while running", [&] (auto& p) { p.activate(); p.run (blockSize); ASSERT_TRUE (p.applyPreset (presetEntry->uri)); },
          std::nullopt, Told::every, presetValues },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = host.instantiate (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);
        c.before (*plugin);
        if (c.ask.has_value())
        {
            ASSERT_TRUE (plugin->requestParameters (*c.ask));
        }
        plugin->run (blockSize);
        const auto reports = plugin->reportedParameters();
        const auto truth = savedValues (fromLv2State (plugin->saveState()));
        ASSERT_EQ (truth.size(), (size_t) Parameters::count);

        std::vector<std::string> expectedIds;
        if (c.told == Told::every)
        {
            for (const auto& row : Parameters::table)
                expectedIds.emplace_back (row.id);
        }
        else if (c.told == Told::theOneAsked)
        {
            expectedIds.push_back (*c.ask);
        }
        std::vector<std::string> reportedIds;
        for (const auto& r : reports)
            reportedIds.push_back (r.id);
        std::sort (expectedIds.begin(), expectedIds.end());
        std::sort (reportedIds.begin(), reportedIds.end());
        EXPECT_EQ (reportedIds, expectedIds);

        for (const auto& r : reports)
        {
            const auto row = std::find_if (Parameters::table.begin(), Parameters::table.end(), [&] (const auto& t) { return r.id == t.id; });
            ASSERT_NE (row, Parameters::table.end()) << r.id;
            const auto set = std::find_if (c.values.begin(), c.values.end(), [&] (const auto& v) { return r.id == v.id; });
            const auto expected = set != c.values.end() ? set->value : row->defaultValue;
            const auto tolerance = 1.0e-5f * (row->end - row->start);
            EXPECT_NEAR (r.value, expected, tolerance) << r.id;
            EXPECT_NEAR (r.value, truth.at (row->id).getFloatValue(), tolerance) << r.id << " against the plug-in's own state";
        }
    }
}

// Hosts that sort plug-ins by class (Ardour, Carla) need the class from the
// LV2 core vocabulary, and show the version the manifest carries.
TEST (Lv2Bundle, isFiledAsACompressorWithTheProductsVersion)
{
    auto* world = lilv_world_new();
    const auto loadBundle = [world] (const juce::File& folder)
    {
        auto* uri = lilv_new_file_uri (world, nullptr, (folder.getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle (world, uri);
        lilv_node_free (uri);
    };
    // The core vocabulary's own bundle (Debian's lv2-dev) defines the classes.
    loadBundle (juce::File (TAVIK_LV2_CORE_BUNDLE));
    lilv_world_load_specifications (world);
    lilv_world_load_plugin_classes (world);
    loadBundle (lv2Bundle());

    auto* uri = lilv_new_uri (world, TAVIK_LV2_URI);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    ASSERT_NE (plugin, nullptr);
    const auto* pluginClass = lilv_plugin_get_class (plugin);
    ASSERT_NE (pluginClass, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), "http://lv2plug.in/ns/lv2core#CompressorPlugin");

    const auto version = juce::StringArray::fromTokens (TAVIK_VERSION_STRING, ".", "");
    ASSERT_EQ (version.size(), 3);
    const struct { const char* property; int expected; } versions[] = {
        { "http://lv2plug.in/ns/lv2core#minorVersion", version[1].getIntValue() },
        { "http://lv2plug.in/ns/lv2core#microVersion", version[2].getIntValue() },
    };
    for (const auto& row : versions)
    {
        auto* property = lilv_new_uri (world, row.property);
        auto* values = lilv_plugin_get_value (plugin, property);
        ASSERT_NE (values, nullptr) << row.property;
        EXPECT_EQ (lilv_nodes_size (values), 1u) << row.property; // one value, not two that disagree
        const auto* first = lilv_nodes_get_first (values);
        ASSERT_TRUE (first != nullptr && lilv_node_is_int (first)) << row.property;
        EXPECT_EQ (lilv_node_as_int (first), row.expected) << row.property;
        lilv_nodes_free (values);
        lilv_node_free (property);
    }
    lilv_node_free (uri);
    lilv_world_free (world);
}

// Hosts that keep LV2 ports by index (not by symbol) rely on the list staying
// put under one version: a change to it is a new row here, with the minor
// version raised for it (an LV2 requirement), never an edit of a published row.
TEST (Lv2Bundle, thePortListIsTheOnePublishedWithThisVersion)
{
    struct Published { int minorVersion; std::vector<std::string> symbols; };
    const std::vector<Published> history {
        { 0, { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out", "latency", "freeWheeling", "enabled" } },
        // The key's two inputs took indices 2 and 3.
        { 2, { "audio_in_1", "audio_in_2", "audio_in_3", "audio_in_4", "audio_out_1", "audio_out_2", "in", "out",
               "latency", "freeWheeling", "enabled" } },
    };

    for (size_t i = 1; i < history.size(); ++i)
    {
        EXPECT_GT (history[i].minorVersion, history[i - 1].minorVersion) << "row " << i;
        EXPECT_NE (history[i].symbols, history[i - 1].symbols) << "row " << i << " changes nothing";
    }

    const auto version = juce::StringArray::fromTokens (TAVIK_VERSION_STRING, ".", "");
    ASSERT_EQ (version.size(), 3);
    const auto minor = version[1].getIntValue();
    ASSERT_EQ (version[0], "0") << "a new major version starts its own history";
    ASSERT_GE (minor, history.back().minorVersion) << "the newest row is newer than the product";

    auto* world = lilv_world_new();
    auto* bundleUri = lilv_new_file_uri (world, nullptr, (lv2Bundle().getFullPathName() + "/").toRawUTF8());
    lilv_world_load_bundle (world, bundleUri);
    auto* uri = lilv_new_uri (world, TAVIK_LV2_URI);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    ASSERT_NE (plugin, nullptr);

    std::vector<std::string> symbols;
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
        symbols.emplace_back (lilv_node_as_string (lilv_port_get_symbol (plugin, lilv_plugin_get_port_by_index (plugin, index))));

    EXPECT_EQ (symbols, history.back().symbols)
        << "the ports moved: add a row to the history and raise the minor version with it";

    lilv_node_free (uri);
    lilv_node_free (bundleUri);
    lilv_world_free (world);
}

// The presets under one name wherever a user meets them: lv2info and any lilv
// host, a VST3 host's program list, and the renderer.
TEST (Lv2Bundle, presetsAreNamedAlikeInLv2TheVst3AndTheRenderer)
{
    const auto names = presetNames();

    const auto info = runTool ({ "lv2info", TAVIK_LV2_URI });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    juce::StringArray listed;
    listed.addLines (info.output.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("\n\n", false, false));
    listed.trim();
    listed.removeEmptyStrings();
    EXPECT_EQ (sorted (listed), sorted (names)) << info.output;

    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);
    ASSERT_TRUE (host.found());
    juce::StringArray labels;
    for (const auto& preset : host.presets())
        labels.add (preset.label);
    EXPECT_EQ (sorted (labels), sorted (names));

    auto vst3 = HostedPlugin::load();
    ASSERT_NE (vst3, nullptr);
    juce::StringArray programs;
    for (int i = 0; i < vst3->getNumPrograms(); ++i)
        programs.add (vst3->getProgramName (i));
    EXPECT_EQ (programs, names);

    const auto list = runTool ({ TAVIK_RENDER_EXE, "--list-presets" });
    ASSERT_EQ (list.exitCode, 0) << list.output;
    juce::StringArray rendered;
    for (const auto& line : juce::StringArray::fromLines (list.output.trimEnd()))
        rendered.add (line.upToFirstOccurrenceOf ("  ", false, false));
    EXPECT_EQ (rendered, names) << list.output;
}

// Each preset chosen in an LV2 host (lilv's state restore of the bundle's
// preset), in a VST3 host (its program) and with tavik-render --preset leaves
// the same settings, Bypass (switched on first) untouched; the LV2 state then
// restores them exactly into a fresh instance.
TEST (Lv2Bundle, aPresetGivesTheSameSettingsInLv2TheVst3AndTheRenderer)
{
    Scratch scratch;
    const auto in = scratch.file ("in.wav");
    ASSERT_TRUE (writeFloatWav (in, TestAudio::programme (2, blockSize, sampleRate, 5)));

    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);
    ASSERT_TRUE (host.found());
    const auto lv2Presets = host.presets();

    for (size_t i = 0; i < FactoryPresets::all.size(); ++i)
    {
        const auto& preset = FactoryPresets::all[i];
        SCOPED_TRACE (preset.name);

        const auto found = std::find_if (lv2Presets.begin(), lv2Presets.end(), [&] (const auto& p) { return p.label == preset.name; });
        ASSERT_NE (found, lv2Presets.end());
        auto lv2 = host.instantiate (sampleRate, blockSize);
        ASSERT_NE (lv2, nullptr);
        lv2->activate();
        ASSERT_TRUE (lv2->setParameter ("bypass", 1.0f));
        lv2->run (blockSize);
        ASSERT_TRUE (lv2->applyPreset (found->uri));
        const auto lv2State = lv2->saveState();
        const auto fromLv2 = savedValues (fromLv2State (lv2State));

        auto vst3 = HostedPlugin::load();
        ASSERT_NE (vst3, nullptr);
        vst3->getParameters()[Parameters::bypass]->setValue (1.0f);
        vst3->setCurrentProgram ((int) i);
        juce::MemoryBlock vst3State;
        vst3->getStateInformation (vst3State);
        const auto fromVst3 = savedValues (fromVst3State (vst3State));

        const auto stateFile = scratch.file ("preset.state");
        const auto rendered = runTool ({ TAVIK_RENDER_EXE, "--plugin", HostedPlugin::bundle().getFullPathName(), "--overwrite",
                                         "--no-loudness", "--preset", juce::String (preset.name).toUpperCase(), "--set", "bypass=on",
                                         "--save-state", stateFile.getFullPathName(), in.getFullPathName(),
                                         scratch.file ("out.wav").getFullPathName() });
        ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
        juce::MemoryBlock renderState;
        ASSERT_TRUE (stateFile.loadFileAsData (renderState));
        const auto fromRenderer = savedValues (fromVst3State (renderState));

        ASSERT_EQ (fromLv2.size(), (size_t) Parameters::count) << lv2State;
        EXPECT_EQ (fromLv2, fromVst3);
        EXPECT_EQ (fromLv2, fromRenderer);
        EXPECT_EQ (fromLv2.at ("bypass").getFloatValue(), 1.0f);

        for (const auto parameter : FactoryPresets::soundParameters)
        {
            const auto& row = Parameters::row (parameter);
            EXPECT_NEAR (fromLv2.at (row.id).getFloatValue(), FactoryPresets::valueOf (preset, parameter),
                         1.0e-5f * (row.end - row.start)) << row.id;
        }

        auto restored = host.instantiate (sampleRate, blockSize);
        ASSERT_NE (restored, nullptr);
        ASSERT_TRUE (restored->restoreState (lv2State));
        EXPECT_EQ (restored->saveState(), lv2State);
    }
}

// The look-ahead's latency through the LV2 latency port, valid in every run
// (run(0) included), and the audio delayed by exactly what it says.
TEST (Lv2Bundle, theLatencyPortFollowsTheLookaheadAndTheAudioMatchesIt)
{
    Lv2Host host (lv2Bundle().getFullPathName().toStdString(), TAVIK_LV2_URI);
    auto plugin = host.instantiate (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->activate();
    plugin->run (0);
    EXPECT_EQ (plugin->latency(), 0);

    // Turned up while running: the port tells the host once the plug-in has taken it in.
    ASSERT_TRUE (plugin->setParameter ("lookahead", 5.0f));
    plugin->run (0);
    for (int tries = 0; tries < 100 && plugin->latency() == 0; ++tries)
    {
        juce::Thread::sleep (20);
        plugin->run (0);
    }
    ASSERT_EQ (plugin->latency(), 960);

    // Hosts restart the plug-in on a latency change; the delay then starts empty.
    plugin->deactivate();
    plugin->activate();

    for (const auto enabled : { true, false })
    {
        SCOPED_TRACE (enabled ? "enabled" : "bypassed by the host");
        plugin->setEnabled (enabled);
        juce::AudioBuffer<float> input (2, 8 * blockSize);
        input.clear();
        // Well under the threshold, after the host bypass's crossfade has settled.
        input.setSample (0, 2000, 0.005f);
        input.setSample (1, 2000, -0.005f);
        const auto out = renderLv2 (*plugin, input);
        EXPECT_EQ (plugin->latency(), 960);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), i == 2960 ? input.getSample (ch, 2000) : 0.0f) << ch << ", " << i;
    }

    // A state saved with it reopens with it: the latency is right from the first run(0).
    const auto state = plugin->saveState();
    plugin->deactivate();
    auto reopened = host.instantiate (sampleRate, blockSize);
    ASSERT_NE (reopened, nullptr);
    reopened->activate();
    ASSERT_TRUE (reopened->restoreState (state));
    reopened->run (0);
    EXPECT_EQ (reopened->latency(), 960);
    reopened->deactivate();
}
