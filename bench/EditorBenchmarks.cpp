// Editor rendering costs with JUCE's software renderer, as a host window would
// see them at the default 1160 x 620 and on a 2x display: a full repaint, the
// repaints of one meter-timer tick, one step of a live resize, and opening the editor. With --memory, what
// an open editor keeps resident at two sizes and two pixel scales instead.

#include "editor/EditorTestAccess.h"

#include "RunBenchmarks.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <iostream>
#include <memory>

namespace
{
    constexpr int width = 1160, height = 620;

    /** A prepared processor with its editor open at the default size and the
        history display full. Torn down as a host does. */
    struct OpenEditor
    {
        OstralTavikProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        OpenEditor()
        {
            processor.prepareToPlay (48000.0, 512);
            editor.reset (processor.createEditor());
            editor->setSize (width, height);

            std::array<float, TavikView::HistoryLength> levels {}, reductions {};
            for (size_t i = 0; i < levels.size(); ++i)
            {
                levels[i] = -30.0f + 20.0f * std::sin ((float) i * 0.05f);
                reductions[i] = std::max (0.0f, levels[i] + 18.0f) * 0.75f;
            }
            EditorTestAccess::historyView (tavikEditor()).pushHistory (levels.data(), reductions.data(), (int) levels.size());
        }

        ~OpenEditor()
        {
            processor.editorBeingDeleted (editor.get());
        }

        OstralTavikEditor& tavikEditor() { return static_cast<OstralTavikEditor&> (*editor); }
    };

    juce::Image canvas (float scale)
    {
        return juce::Image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale),
                            true, juce::SoftwareImageType());
    }

    void paintWhole (juce::Component& editor, juce::Image& image, float scale)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor.paintEntireComponent (g, false);
    }

    void fullRepaint (benchmark::State& state, float scale)
    {
        OpenEditor open;
        auto image = canvas (scale);

        // The first paint at a scale also draws the faceplate's cache; opening measures that.
        paintWhole (*open.editor, image, scale);

        for (auto _ : state)
        {
            paintWhole (*open.editor, image, scale);
            benchmark::ClobberMemory();
        }
    }

    /** One meter-timer tick: a tick's worth of history records, new meter levels,
        the tick itself, then painting what it repainted (the moving parts of the history
        display, three meters, bypass switch) as the window would, clipped to it. */
    void timerTick (benchmark::State& state, float scale)
    {
        OpenEditor open;
        auto& editor = open.tavikEditor();
        auto image = canvas (scale);

        // The window has shown the editor whole before the first tick.
        paintWhole (editor, image, scale);
        EditorTestAccess::tick (editor);

        juce::RectangleList<int> dirty;
        const auto collecting = EditorTestAccess::collectRepaints (editor, dirty);

        // About 33 ms of 128-sample chunks at 48 kHz.
        constexpr int recordsPerTick = 13;
        std::array<float, recordsPerTick> levels {}, reductions {};
        int tick = 0;

        for (auto _ : state)
        {
            for (int i = 0; i < recordsPerTick; ++i)
            {
                levels[(size_t) i] = -30.0f + 20.0f * std::sin ((float) (tick * recordsPerTick + i) * 0.05f);
                reductions[(size_t) i] = std::max (0.0f, levels[(size_t) i] + 18.0f) * 0.75f;
            }

            EditorTestAccess::historyView (editor).pushHistory (levels.data(), reductions.data(), recordsPerTick);
            open.processor.inputLevelDb = levels[0];
            open.processor.outputLevelDb = levels[0] - reductions[0];
            dirty.clear();
            EditorTestAccess::tick (editor);

            // A window clips to its dirty areas in physical pixels and then scales;
            // clipping after the scale would force the renderer onto path clipping.
            juce::Graphics g (image);
            auto physical = dirty;
            physical.transformAll (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (physical);
            g.addTransform (juce::AffineTransform::scale (scale));
            editor.paintEntireComponent (g, false);
            benchmark::ClobberMemory();
            ++tick;
        }
    }

    /** One step of a live resize: the host sets a new size, the editor lays itself out and
        the window paints it whole, which draws the faceplate afresh. The size walks a few
        pixels a step from the default up to 1384 x 780 and back, as a dragged corner does. */
    void resizeStep (benchmark::State& state, float scale)
    {
        OpenEditor open;
        auto& editor = *open.editor;
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1700.0f * scale), juce::roundToInt (1000.0f * scale),
                           true, juce::SoftwareImageType());
        paintWhole (editor, image, scale);
        int step = 0;

        for (auto _ : state)
        {
            const auto phase = step++ % 64;
            const auto distance = phase < 32 ? phase + 1 : 64 - phase;
            editor.setSize (width + 7 * distance, height + 5 * distance);
            paintWhole (editor, image, scale);
            benchmark::ClobberMemory();
        }
    }

    /** Building the editor (fonts, images, controls, bindings), laying it out,
        its first full paint at 1x, and closing it. */
    void openEditor (benchmark::State& state)
    {
        OstralTavikProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        auto image = canvas (1.0f);

        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            editor->setSize (width, height);
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }
}

namespace
{
    /** Prints what opening the editor at w x h and `scale` adds to resident memory,
        after two full paints. The window's own pixels (the canvas here) are the host's
        and resident before the editor opens, so they are not counted. */
    int measureEditorMemory (int w, int h, float scale)
    {
        OstralTavikProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale),
                           false, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colours::grey);
        const auto before = residentBytes();

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setSize (w, h);

        for (int i = 0; i < 2; ++i)
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            editor->paintEntireComponent (g, false);
        }

        std::cout << (residentBytes() - before) / (1024.0 * 1024.0) << "\n";
        processor.editorBeingDeleted (editor.get());
        return 0;
    }

    /** Each case in a fresh process, so one case's caches do not count for the next. */
    int measureEditorMemoryCases (const char* self)
    {
        std::cout << "Resident memory added by opening the editor and painting it twice (MB):\n\n"
                  << "| size | 1x | 2x |\n|---|---:|---:|\n";

        for (const auto& size : { juce::Point<int> (width, height), juce::Point<int> (1700, 1000) })
        {
            std::cout << "| " << size.x << " x " << size.y << " |";

            for (const auto scale : { "1", "2" })
            {
                juce::ChildProcess child;
                if (! child.start (juce::StringArray { self, "--memory-case", juce::String (size.x), juce::String (size.y), scale }))
                    return 1;

                std::cout << " " << juce::String (child.readAllProcessOutput().getDoubleValue(), 1) << " |";
            }

            std::cout << "\n";
        }

        return 0;
    }
}

BENCHMARK_CAPTURE (fullRepaint, 1x, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (fullRepaint, 2x, 2.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (timerTick, 1x, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (timerTick, 2x, 2.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (resizeStep, 1x, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (resizeStep, 2x, 2.0f)->Unit (benchmark::kMillisecond);
BENCHMARK (openEditor)->Unit (benchmark::kMillisecond);

// JUCE's message manager, fonts and image formats must exist before any editor.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc == 2 && juce::String (argv[1]) == "--memory")
        return measureEditorMemoryCases (argv[0]);

    if (argc == 5 && juce::String (argv[1]) == "--memory-case")
        return measureEditorMemory (std::atoi (argv[2]), std::atoi (argv[3]), (float) std::atof (argv[4]));

    return runBenchmarks (argc, argv);
}
