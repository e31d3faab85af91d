#include "editor/EditorTestAccess.h"
#include "editor/OnScreenEditor.h"
#include "processor/ParameterIds.h"
#include "support/TestAudio.h"
#include "tips/TempHome.h"
#include "ui/UiTestSupport.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace
{
    using EditorFocusRing = tipstest::TempHome;
    using Access = EditorTestAccess;
    using windowtest::OnScreenEditor;

    /** The window as the reference shows it: bypassed (the record dot would pulse), fixed
        meter levels and a full history, nothing under the pointer. */
    void stage (OstralTavikProcessor& processor, OstralTavikEditor& editor)
    {
        TestAudio::setParameter (processor, ParameterIds::bypass, 1.0f);
        processor.inputLevelDb = -14.0f;
        processor.outputLevelDb = -9.0f;

        std::array<float, TavikView::HistoryLength> levels {}, reductions {};

        for (size_t k = 0; k < levels.size(); ++k)
        {
            levels[k] = -30.0f + 18.0f * static_cast<float> (std::sin (0.05 * static_cast<double> (k)));
            reductions[k] = juce::jmax (0.0f, (levels[k] + 18.0f) * 0.75f);
        }

        Access::historyView (editor).pushHistory (levels.data(), reductions.data(), static_cast<int> (levels.size()));
        Access::tick (editor);
        windowtest::pumpMessages (50);
    }

    /** The editor's rendering from before it had a focus ring, or writes it from this build
        when TAVIK_WRITE_REFERENCE is set. */
    juce::File referenceFile()
    {
        return juce::File (TAVIK_TEST_REFERENCE_DIR).getChildFile ("editor-no-focus.png");
    }

    /** `image` after PNG coding, as the reference went through it: translucent pixels (the
        window's rounded corners) do not come back exactly. */
    juce::Image throughPng (const juce::Image& image)
    {
        juce::MemoryOutputStream encoded;
        juce::PNGImageFormat().writeImageToStream (image, encoded);
        return juce::ImageFileFormat::loadFrom (encoded.getData(), encoded.getDataSize());
    }

    /** What the reference predates: the external key's pill, the lookahead unit in the footer,
        and the version in the footer's product line.
        Everything outside them is drawn as it always was, so no earlier control moved. */
    juce::RectangleList<int> addedSince (OstralTavikEditor& editor)
    {
        juce::RectangleList<int> added;
        added.add (Access::keyButton (editor).getBounds());
        added.add (Access::lookaheadCaption (editor).getBounds());
        added.add (Access::lookaheadSlider (editor).getBounds());
        // The footer's product line names the version, which every release changes (clear
        // of the window's rounded corner, whose translucent pixels do not paste back alike).
        added.add ({ 16, editor.getHeight() - 20, editor.getWidth() / 3 - 16, 18 });
        return added;
    }

    /** Only the areas added since the reference are allowed to differ from it. */
    testing::AssertionResult looksLikeReference (const juce::Image& actual, const juce::RectangleList<int>& added)
    {
        const auto file = referenceFile();

        if (std::getenv ("TAVIK_WRITE_REFERENCE") != nullptr)
        {
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;

            if (! out.openedOk() || ! png.writeImageToStream (actual, out))
                return testing::AssertionFailure() << "could not write " << file.getFullPathName();

            return testing::AssertionSuccess();
        }

        const auto expected = juce::ImageFileFormat::loadFrom (file);

        if (! expected.isValid())
            return testing::AssertionFailure() << "no reference image at " << file.getFullPathName();

        if (expected.getBounds() != actual.getBounds())
            return testing::AssertionFailure() << "size differs from " << file.getFullPathName();

        auto decoded = throughPng (actual);

        for (const auto& area : added)
        {
            // The added parts' pixels taken from the reference, so only the rest is compared.
            const auto before = juce::Image (expected).getClippedImage (area).createCopy();
            juce::Graphics g (decoded);
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImageAt (before, area.getX(), area.getY());
        }
        const auto worst = uitest::worstDifference (expected, decoded);

        if (worst == 0)
            return testing::AssertionSuccess();

        const auto saved = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tavik-editor-actual", ".png");
        juce::FileOutputStream out (saved);
        juce::PNGImageFormat().writeImageToStream (actual, out);
        return testing::AssertionFailure() << "differs from " << file.getFullPathName() << " by up to " << worst
                                           << "; this rendering is in " << saved.getFullPathName();
    }
}

TEST_F (EditorFocusRing, WithoutKeyboardUseTheWindowLooksAsItAlwaysDid)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    OstralTavikProcessor processor;
    OnScreenEditor window (processor);
    ASSERT_TRUE (window.takeFocus());
    stage (processor, window.editor);

    const auto added = addedSince (window.editor);
    EXPECT_TRUE (looksLikeReference (window.snapshot(), added)) << "on opening";

    // A click gives the knob no keyboard focus; the mouse alone never shows the ring.
    auto& threshold = Access::knob (window.editor, 0).slider;
    window.click (threshold);
    windowtest::pumpMessages (50);
    EXPECT_EQ (threshold.getValue(), -18.0);
    EXPECT_FALSE (threshold.hasKeyboardFocus (true));

    EXPECT_TRUE (looksLikeReference (window.snapshot(), added)) << "after a click on the threshold knob";
}

TEST_F (EditorFocusRing, KeyboardFocusAddsTheAccentRingAroundTheKnobAndNothingElse)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    OstralTavikProcessor processor;
    OnScreenEditor window (processor);
    ASSERT_TRUE (window.takeFocus());
    stage (processor, window.editor);

    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile());
    ASSERT_TRUE (reference.isValid());

    // From no focus, Tab reaches the first control, the threshold knob.
    juce::Component::unfocusAllComponents();
    ASSERT_TRUE (window.press (juce::KeyPress (juce::KeyPress::tabKey)));
    auto& threshold = Access::knob (window.editor, 0).slider;
    ASSERT_EQ (OnScreenEditor::focused(), &threshold);

    const auto ringArea = threshold.getBounds().expanded (OstraFocusRing::margin);
    const auto added = addedSince (window.editor);
    EXPECT_EQ (Access::focusRing (window.editor).getBounds(), ringArea);

    const auto focused = throughPng (window.snapshot());
    auto changedOutside = 0;

    for (int y = 0; y < focused.getHeight(); ++y)
        for (int x = 0; x < focused.getWidth(); ++x)
            if (! ringArea.contains (x, y) && ! added.containsPoint (x, y) && focused.getPixelAt (x, y) != reference.getPixelAt (x, y))
                ++changedOutside;

    EXPECT_EQ (changedOutside, 0);

    // A closed outline in the main accent along all four sides of the ring's area.
    const auto edges = { ringArea.withHeight (3), ringArea.withTop (ringArea.getBottom() - 3),
                         ringArea.withWidth (3), ringArea.withLeft (ringArea.getRight() - 3) };

    for (const auto& edge : edges)
    {
        EXPECT_GT (uitest::countPixelsNear (focused, edge, Palette::accent, 24), edge.getWidth() * edge.getHeight() / 6) << edge.toString();
        EXPECT_EQ (uitest::countPixelsNear (reference, edge, Palette::accent, 24), 0) << edge.toString();
    }

    // Back to the mouse: the ring goes, and the window is as it was.
    window.click (Access::knob (window.editor, 4).slider);
    EXPECT_FALSE (Access::focusRing (window.editor).isVisible());
    EXPECT_TRUE (looksLikeReference (window.snapshot(), added));
}
