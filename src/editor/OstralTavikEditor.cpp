#include "editor/OstralTavikEditor.h"

#include "dsp/HistoryPoint.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "processor/PluginIdentity.h"
#include "ui/Palette.h"
#include "tips/ParameterTips.h"
#include "ui/PanelDrawing.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    juce::String utf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    /** A binding of `control` to the parameter `parameterId`, or null when the tree has no such parameter. */
    template <typename Binding, typename Control>
    std::unique_ptr<Binding> bind (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, Control& control)
    {
        if (auto* parameter = state.getParameter (parameterId))
            return std::make_unique<Binding> (*parameter, control);

        return nullptr;
    }
}

OstralTavikEditor::OstralTavikEditor (OstralTavikProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit)
{
    setLookAndFeel (&lookAndFeel);

    // Once per editor: the faceplate is drawn again on every step of a live resize.
    wordmarkImage = loadWordmarkImage();
    logoImage = loadLogoImage();

    addAndMakeVisible (historyView);

    // One knob per row of the parameter table that has a caption, in table order.
    static_assert ([]
    {
        size_t captioned = 0;
        for (const auto& row : Parameters::table)
            captioned += row.knobTitle != nullptr ? 1 : 0;
        return captioned;
    }() == std::tuple_size_v<decltype (knobs)>);

    auto knob = knobs.begin();

    for (const auto& row : Parameters::table)
        if (row.knobTitle != nullptr)
            setupKnob (*knob++, row);

    jassert (knob == knobs.end());

    const auto setupPill = [this] (OstraPillButton& pill, std::unique_ptr<ButtonParameterBinding>& attachment,
                                   const juce::String& parameterId)
    {
        pill.setClickingTogglesState (true);
        addAndMakeVisible (pill);
        attachment = bind<ButtonParameterBinding> (processorRef.apvts, parameterId, pill);
        addTip (pill, parameterId);
    };

    setupPill (autoReleaseButton, autoReleaseAttachment, ParameterIds::autoRelease);
    setupPill (autoGainButton, autoGainAttachment, ParameterIds::autoMakeup);
    setupPill (detectorButton, detectorAttachment, ParameterIds::rms);
    setupPill (keyButton, keyAttachment, ParameterIds::keyInput);

    keyState.setJustificationType (juce::Justification::centredRight);
    keyState.setFont (lookAndFeel.getDisplayFont (13.0f));
    addChildComponent (keyState);

    tooltips.add (historyView, utf8 (ParameterTips::history.english), utf8 (ParameterTips::history.spanish));

    outputTrimSlider.setSliderStyle (juce::Slider::LinearVertical);
    outputTrimSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 18);
    addAndMakeVisible (outputTrimSlider);

    outputLabel.setText ("[ OUTPUT ]", juce::dontSendNotification);
    outputLabel.setJustificationType (juce::Justification::centred);
    outputLabel.setColour (juce::Label::textColourId, Palette::text);
    addAndMakeVisible (outputLabel);

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (vuArc);
    addAndMakeVisible (bypassToggle);
    addAndMakeVisible (tooltips.getLangSwitch());

    outputTrimAttachment = bind<SliderParameterBinding> (processorRef.apvts, ParameterIds::outputTrim, outputTrimSlider);
    bypassAttachment = bind<ButtonParameterBinding> (processorRef.apvts, ParameterIds::bypass, bypassToggle);

    addTip (outputTrimSlider, ParameterIds::outputTrim);
    addTip (bypassToggle, ParameterIds::bypass);

    setupLookahead();

    setSize (1160, 620);
    setResizable (true, true);
    setResizeLimits (980, 560, 1700, 1000);

    setUpAccessibility();
    refreshKeyState();

    // Whatever queued up while no editor was open is old news: the display
    // starts from the audio that follows.
    processorRef.discardQueuedHistory();
    startTimer (33);
}

OstralTavikEditor::~OstralTavikEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void OstralTavikEditor::setupKnob (KnobUnit& unit, const Parameters::Row& row)
{
    unit.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    unit.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 16);
    unit.slider.setTextValueSuffix (juce::String (" ") + row.unit);
    addAndMakeVisible (unit.slider);

    unit.caption.setText (row.knobTitle, juce::dontSendNotification);
    unit.caption.setJustificationType (juce::Justification::centred);
    unit.caption.setColour (juce::Label::textColourId, Palette::text);
    addAndMakeVisible (unit.caption);

    unit.attachment = bind<SliderParameterBinding> (processorRef.apvts, row.id, unit.slider);
    // The title spells out what the caption abbreviates.
    unit.slider.setTitle (row.name);
    addTip (unit.slider, row.id);
}

void OstralTavikEditor::setupLookahead()
{
    lookaheadSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    lookaheadSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, lookaheadBoxWidth, 16);
    addAndMakeVisible (lookaheadSlider);

    lookaheadCaption.setText ("LOOKAHEAD", juce::dontSendNotification);
    lookaheadCaption.setJustificationType (juce::Justification::centredRight);
    lookaheadCaption.setColour (juce::Label::textColourId, Palette::text);
    lookaheadCaption.setBorderSize ({});
    addAndMakeVisible (lookaheadCaption);

    lookaheadAttachment = bind<SliderParameterBinding> (processorRef.apvts, ParameterIds::lookahead, lookaheadSlider);

    if (lookaheadAttachment != nullptr)
    {
        // At 0 there is no lookahead and no latency: the box says so rather than "0.0 ms".
        // The unit goes into the text, not the suffix, so "OFF" stands alone.
        const auto fromParameter = lookaheadSlider.textFromValueFunction;
        lookaheadSlider.textFromValueFunction = [fromParameter] (double value)
        {
            return value <= 0.0 ? juce::String ("OFF") : fromParameter (value) + " ms";
        };

        const auto toParameter = lookaheadSlider.valueFromTextFunction;
        lookaheadSlider.valueFromTextFunction = [toParameter] (const juce::String& text)
        {
            return text.trim().equalsIgnoreCase ("OFF") ? 0.0 : toParameter (text);
        };

        lookaheadSlider.updateText();
    }

    addTip (lookaheadSlider, ParameterIds::lookahead);
}

void OstralTavikEditor::addTip (juce::SettableTooltipClient& control, const juce::String& parameterId)
{
    if (const auto* tip = ParameterTips::find (parameterId.toRawUTF8()))
        tooltips.add (control, utf8 (tip->english), utf8 (tip->spanish));
}

std::vector<juce::Component*> OstralTavikEditor::controlsInReadingOrder()
{
    std::vector<juce::Component*> controls;

    for (auto& unit : knobs)
        controls.push_back (&unit.slider);

    for (auto* other : std::initializer_list<juce::Component*> { &autoReleaseButton, &autoGainButton, &detectorButton,
                                                                 &lookaheadSlider, &outputTrimSlider, &keyButton, &bypassToggle,
                                                                 &tooltips.getLangSwitch() })
        controls.push_back (other);

    return controls;
}

void OstralTavikEditor::setUpAccessibility()
{
    setTitle (PluginIdentity::name);

    // The editor is the group screen readers list the controls in, and Tab stays inside it.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    for (auto& unit : knobs)
        unit.caption.setAccessible (false);

    autoReleaseButton.setTitle ("Auto Release");
    autoGainButton.setTitle ("Auto Gain");
    // Its caption names the state (PEAK or RMS); the title names the switch, which is on for RMS.
    detectorButton.setTitle ("RMS Detector");
    keyButton.setTitle ("External Key");
    keyState.setTitle ("Key input");
    outputTrimSlider.setTitle ("Output");
    outputTrimSlider.setSpokenSuffix (" dB");
    outputLabel.setAccessible (false);
    lookaheadSlider.setTitle (Parameters::row (Parameters::lookahead).name);
    lookaheadCaption.setAccessible (false);
    bypassToggle.setTitle ("Bypass");
    historyView.setTitle ("History");

    // Tab never stops on the display, but screen readers list it, after the language switch.
    historyView.setExplicitFocusOrder (tooltips.getLangSwitch().getExplicitFocusOrder() + 1);

    // The display speaks the input level and the reduction; the output meters only draw.
    inputMeter.setAccessible (false);
    outputMeter.setAccessible (false);
    vuArc.setAccessible (false);

    // The resize corner is for the mouse; hosts resize the window for everyone else.
    for (auto* child : getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            child->setAccessible (false);
}

std::unique_ptr<juce::AccessibilityHandler> OstralTavikEditor::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

//==============================================================================
void OstralTavikEditor::resized()
{
    faceplate.clear();

    auto footer = getLocalBounds().removeFromBottom (22);
    tooltips.getLangSwitch().setBounds (footer.withSizeKeepingCentre (60, 17));

    auto main = getLocalBounds().reduced (22, 18);
    main.removeFromBottom (8);

    headerPanel = main.removeFromTop (54);
    main.removeFromTop (8);

    auto header = headerPanel.reduced (10, 8);
    bypassToggle.setBounds (header.removeFromRight (110));
    vuArc.setBounds (header.removeFromRight (96).reduced (2));
    header.removeFromRight (10);
    // The title keeps its place; the key's pill and state take the empty end of the strip.
    keyArea = header.removeFromRight (juce::jmin (300, header.getWidth() / 2));
    titleArea = header;
    auto keyRow = keyArea;
    keyButton.setBounds (keyRow.removeFromRight (120).reduced (4, 3));
    keyRow.removeFromRight (6);
    keyState.setBounds (keyRow);

    outputPanel = main.removeFromRight (124);
    main.removeFromRight (8);
    knobPanel = main.removeFromRight (juce::jlimit (430, 640, main.getWidth() * 52 / 100));
    main.removeFromRight (8);
    historyPanel = main;

    historyView.setBounds (historyPanel.reduced (8));

    auto grid = knobPanel.reduced (12, 10);
    auto pillRow = grid.removeFromBottom (40);
    grid.removeFromBottom (6);
    const auto colW = grid.getWidth() / 3;
    const auto rowH = grid.getHeight() / 3;

    for (int i = 0; i < static_cast<int> (knobs.size()); ++i)
    {
        auto& unit = knobs[static_cast<size_t> (i)];
        const auto cell = juce::Rectangle<int> (grid.getX() + (i % 3) * colW, grid.getY() + (i / 3) * rowH, colW, rowH).reduced (3);
        const auto labelH = juce::jmin (cell.getHeight(), 18);
        const auto knobArea = cell.withTrimmedTop (labelH);
        const auto knobSize = juce::jlimit (40, 78, juce::jmin (knobArea.getHeight() - 18, knobArea.getWidth()));
        const auto boxW = juce::jmax (knobSize, 64);
        const auto knobY = knobArea.getY() + (knobArea.getHeight() - knobSize - 18) / 2;

        unit.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, boxW, 16);
        unit.slider.setBounds (cell.getX() + (cell.getWidth() - boxW) / 2, knobY, boxW, knobSize + 18);
        unit.caption.setBounds (cell.getX(), knobY - 18, cell.getWidth(), 18);
    }

    autoReleaseButton.setBounds (pillRow.removeFromLeft (colW).reduced (8, 3));
    autoGainButton.setBounds (pillRow.removeFromLeft (colW).reduced (8, 3));
    detectorButton.setBounds (pillRow.reduced (8, 3));

    auto out = outputPanel.reduced (10);
    outputLabel.setBounds (out.removeFromBottom (20));
    inputMeter.setBounds (out.removeFromLeft (14));
    out.removeFromLeft (3);
    outputMeter.setBounds (out.removeFromLeft (14));
    out.removeFromLeft (3);
    outputTrimSlider.setBounds (out);

    layOutLookahead();

    keyboard.update();
}

void OstralTavikEditor::layOutLookahead()
{
    // In the footer, right-aligned under the pills, between the language switch and the
    // maker's address; everything above and beside it was placed without it.
    const auto& lang = tooltips.getLangSwitch().getBounds();
    const auto hostTextWidth = juce::roundToInt (std::ceil (juce::GlyphArrangement::getStringWidth (lookAndFeel.getDisplayFont (13.0f),
                                                                                                    footerHostText())));
    const auto left = lang.getRight() + 12;
    const auto right = juce::jmin (detectorButton.getRight(), getWidth() - 16 - hostTextWidth - 12);
    const auto strip = juce::Rectangle<int> (left, getHeight() - 20, juce::jmax (right - left, 0), 18);

    auto unit = strip.withTrimmedLeft (juce::jmax (strip.getWidth() - lookaheadWidth, 0));
    lookaheadCaption.setBounds (unit.removeFromLeft (juce::jmin (lookaheadCaptionWidth, unit.getWidth())));
    unit.removeFromLeft (juce::jmin (6, unit.getWidth()));
    lookaheadSlider.setBounds (unit);
}

//==============================================================================
juce::String OstralTavikEditor::footerProductText()
{
    return juce::String (PluginIdentity::name).toUpperCase() + utf8 (" · COMPRESSOR · v") + PluginIdentity::version;
}

juce::String OstralTavikEditor::footerHostText()
{
    return juce::URL (PluginIdentity::vendorUrl).getDomain();
}

void OstralTavikEditor::paint (juce::Graphics& g)
{
    // The history display paints all of this opaquely on every timer tick.
    juce::RectangleList<int> covered;

    if (historyView.isVisible())
    {
        covered = historyView.getOpaqueArea();
        covered.offsetAll (historyView.getPosition());
    }

    faceplate.paint (g, getLocalBounds(), covered);
}

juce::Image OstralTavikEditor::loadLogoImage()
{
    return juce::ImageFileFormat::loadFrom (BinaryData::dog_png, static_cast<size_t> (BinaryData::dog_pngSize));
}

juce::Image OstralTavikEditor::loadWordmarkImage()
{
    return juce::ImageFileFormat::loadFrom (BinaryData::wordmark_png, static_cast<size_t> (BinaryData::wordmark_pngSize));
}

void OstralTavikEditor::paintFaceplate (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    drawPanel (g, bounds, 14.0f);
    drawSideVents (g, bounds);
    drawCornerScrews (g, bounds, 12.0f);

    drawWell (g, headerPanel.toFloat(), false, 8.0f);
    drawWell (g, historyPanel.toFloat(), false, 8.0f);
    drawWell (g, knobPanel.toFloat(), true, 8.0f);
    drawWell (g, outputPanel.toFloat(), true, 8.0f);

    // Images are drawn with the current colour's alpha; the wells leave a translucent one behind.
    g.setOpacity (1.0f);

    auto area = titleArea;

    if (logoImage.isValid())
    {
        const auto side = juce::jmin (area.getWidth(), area.getHeight());
        g.drawImage (logoImage, juce::Rectangle<int> (area.getX(), area.getY(), side, area.getHeight()).toFloat(),
                     juce::RectanglePlacement::centred);
        area.removeFromLeft (side);
        area.removeFromLeft (8);
    }

    if (wordmarkImage.isValid())
    {
        const auto slot = juce::jmin (area.getWidth(), 200);
        g.drawImage (wordmarkImage,
                     juce::Rectangle<int> (area.getX(), area.getY() + 7, slot, juce::jmax (area.getHeight() - 14, 0)).toFloat(),
                     juce::RectanglePlacement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid));
        area.removeFromLeft (slot);
        area.removeFromLeft (18);
    }

    g.setColour (Palette::accentBright);
    g.setFont (lookAndFeel.getDisplayFont (22.0f));
    g.drawText (juce::String (PluginIdentity::product).toUpperCase(), area, juce::Justification::centredLeft, true);

    const auto w = getWidth();
    const auto h = getHeight();
    const auto strip = juce::jmin (h, 22);
    const auto footerText = juce::Rectangle<int> (16, h - strip + 3, juce::jmax (w - 32, 0), juce::jmax (strip - 6, 0)).toFloat();

    g.setColour (Palette::muted);
    g.setFont (lookAndFeel.getDisplayFont (13.0f));
    g.drawText (footerProductText(), footerText, juce::Justification::centredLeft, true);
    g.drawText (footerHostText(), footerText, juce::Justification::centredRight, true);
}

//==============================================================================
void OstralTavikEditor::timerCallback()
{
    // First, so the detector caption below already sees this tick's state.
    refreshBindings();

    std::array<HistoryPoint, OstralTavikProcessor::maxPullCount> records;
    std::array<float, OstralTavikProcessor::maxPullCount> levels;
    std::array<float, OstralTavikProcessor::maxPullCount> reductions;

    for (;;)
    {
        const auto n = processorRef.pullHistory (records.data());

        if (n <= 0)
            break;

        for (size_t i = 0; i < static_cast<size_t> (n); ++i)
        {
            levels[i] = records[i].inputDb;
            reductions[i] = records[i].reductionDb;
        }

        historyView.pushHistory (levels.data(), reductions.data(), n);

        // A short pull means the queue is empty for now.
        if (n < OstralTavikProcessor::maxPullCount)
            break;
    }

    if (const auto* threshold = processorRef.apvts.getRawParameterValue (ParameterIds::threshold))
        historyView.thresholdLineDb = threshold->load();

    historyView.repaintMovingParts();
    historyView.announceSummaryChange (juce::Time::getMillisecondCounter());

    refreshKeyState();

    const auto* caption = detectorButton.getToggleState() ? "RMS" : "PEAK";

    if (detectorButton.getButtonText() != caption)
    {
        detectorButton.setButtonText (caption);
        detectorButton.repaint();
    }

    inputMeter.levelDb = processorRef.inputLevelDb.load();
    inputMeter.repaint();

    const auto outputDb = processorRef.outputLevelDb.load();
    outputMeter.levelDb = outputDb;
    outputMeter.repaint();
    vuArc.levelDb = outputDb;
    vuArc.repaint();

    // The bypass dot pulses only while it is redrawn.
    bypassToggle.repaint();
}

void OstralTavikEditor::refreshKeyState()
{
    const auto asked = keyButton.getToggleState();
    const auto routed = processorRef.isKeyConnected();
    // Without a key routed the detector falls back to the input, and the display with it.
    historyView.setLevelIsKey (asked && routed);

    if (keyState.isVisible() != asked)
        keyState.setVisible (asked);

    const auto* text = routed ? "KEY CONNECTED" : "NO KEY: INPUT DRIVES";

    if (keyState.getText() != text)
    {
        keyState.setText (text, juce::dontSendNotification);
        keyState.setColour (juce::Label::textColourId, routed ? Palette::accentBright : Palette::muted);
    }
}

void OstralTavikEditor::refreshBindings()
{
    // Polled here rather than listened to: the framework tells parameter listeners
    // on the thread that set the value, which for host automation is the audio thread.
    for (auto& unit : knobs)
        if (unit.attachment != nullptr)
            unit.attachment->refresh();

    const std::array<ParameterBinding*, 7> others { autoReleaseAttachment.get(), autoGainAttachment.get(), detectorAttachment.get(),
                                                    keyAttachment.get(), outputTrimAttachment.get(), bypassAttachment.get(),
                                                    lookaheadAttachment.get() };

    for (auto* binding : others)
        if (binding != nullptr)
            binding->refresh();
}
