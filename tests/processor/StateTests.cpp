/*
 * Checks how the processor writes its state and what it accepts back, along with its answers to a
 * host about programs, buses and MIDI. Most tests set a parameter to a known value, hand over a
 * block, then read the values back, so a value left alone can be told from a restored one. The
 * blocks come from the processor itself or are assembled byte by byte, which lets tests break the
 * header, the text or the nesting separately. The last two tests also call isSafeToParseStateBlock
 * directly, to pin down which texts it turns away.
 */
#include "processor/OstralTavikProcessor.h"
#include "processor/StateBlockCheck.h"
#include "support/BusLayoutCases.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace
{
    using TestAudio::setParameter;

    // Reads the parameter in its own units, such as -24 for a threshold in dB, whereas allValues
    // collects the host's 0 to 1 values. Expectations written in dB or percent need this one.
    float value (OstralTavikProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

    // Keeps the order of getParameters(), so two vectors can be compared element by element,
    // between two instances or before and after a restore.
    std::vector<float> allValues (OstralTavikProcessor& p)
    {
        std::vector<float> v;
        for (auto* param : p.getParameters())
            v.push_back (param->getValue());
        return v;
    }

    /** A state block in the framework's binary form around the given XML text. */
    juce::MemoryBlock stateBlock (const juce::String& xml)
    {
        // The layout is four magic bytes, a little-endian 32-bit text length, the text and a zero
        // byte. sizeInBytes() counts the terminator, so the length field subtracts one while the
        // write keeps it: "<A/>" gives a length of 4 and a block of 4 + 4 + 5 = 13 bytes.
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        const auto utf8 = xml.toUTF8();
        out.writeInt ((int) utf8.sizeInBytes() - 1);
        out.write (utf8.getAddress(), utf8.sizeInBytes());
        return out.getMemoryBlock();
    }

    /** The same around raw bytes, which need not be valid text. */
    juce::MemoryBlock rawStateBlock (const char* bytes, int length)
    {
        // The caller counts the bytes because the text may hold zeros or broken UTF-8, which a
        // juce::String would not carry through unchanged. A wrong count would cut the text or read
        // past the literal.
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt (length);
        out.write (bytes, (size_t) length);
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // The threshold text goes in unescaped, so a case can put any spelling there. The fixed ratio
    // of 6 is a witness: if it arrives, the block was parsed and applied, whatever became of the
    // threshold.
    juce::String paramsXml (const juce::String& thresholdValue)
    {
        return "<PARAMETERS><PARAM id=\"threshold\" value=\"" + thresholdValue
               + "\"/><PARAM id=\"ratio\" value=\"6\"/></PARAMETERS>";
    }
}

TEST (State, savedBlockIsTheFrameworkXmlFormat)
{
    OstralTavikProcessor p;
    setParameter (p, "threshold", -24.0f);
    juce::MemoryBlock block;
    p.getStateInformation (block);

    // Header and terminator take 8 + 1 = 9 bytes, so more than 9 means there is some text. The
    // assertion has to come first, since the lines below read at fixed offsets.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    // The stored length covers the text alone; adding the 8 header bytes and the closing zero must
    // give the whole block, with nothing trailing.
    EXPECT_EQ ((size_t) length + 9, block.getSize());
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, length));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumChildElements(), 16);
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("id") && child->hasAttribute ("value"));
    }
    EXPECT_EQ (xml->getChildByAttribute ("id", "threshold")->getDoubleAttribute ("value"), -24.0);
}

TEST (State, restoresEveryParameterIntoAFreshInstance)
{
    OstralTavikProcessor a;
    // Fourteen of the sixteen saved parameters are moved here. The other two are still covered,
    // because allValues compares the full list on both instances.
    const std::pair<const char*, float> changes[] = {
        { "threshold", -31.5f }, { "ratio", 7.3f }, { "attack", 2.4f }, { "release", 812.0f }, { "autoRelease", 1.0f },
        { "knee", 3.3f }, { "makeup", 5.5f }, { "autoMakeup", 1.0f }, { "mix", 64.0f }, { "scHp", 133.0f },
        { "link", 42.0f }, { "rms", 1.0f }, { "outputTrim", -7.7f }, { "bypass", 1.0f },
    };
    for (const auto& [id, v] : changes)
        setParameter (a, id, v);

    juce::MemoryBlock block;
    a.getStateInformation (block);
    OstralTavikProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (allValues (a), allValues (b));
    // The tolerance allows for float rounding when a value is converted to the 0 to 1 range and
    // back. The comparison above needs none, as both sides hold normalised values.
    for (const auto& [id, v] : changes)
        EXPECT_NEAR (value (b, id), v, 1.0e-4f) << id;

    // Saving the restored state again gives the same bytes.
    juce::MemoryBlock again;
    b.getStateInformation (again);
    EXPECT_EQ (again, block);
}

TEST (State, blocksThatDoNotParseChangeNothing)
{
    OstralTavikProcessor p;
    setParameter (p, "ratio", 9.0f);
    // The snapshot has ratio at 9, while the blocks built from paramsXml carry 6 and a threshold
    // of -30, so even a partly applied block would show.
    const auto before = allValues (p);

    auto negativeLength = stateBlock (paramsXml ("-30"));
    // Byte 7 is the highest byte of the little-endian length. Setting it to 0x80 turns on the sign
    // bit, so the length reads as negative although the text behind it is intact.
    static_cast<unsigned char*> (negativeLength.getData())[7] = 0x80;

    auto wrongMagic = stateBlock (paramsXml ("-30"));
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // Each entry breaks one thing: no data, a header promising one byte that never comes, a wrong
    // magic, a negative length, an unclosed tag, plain text, then bad bytes. The numbers given to
    // rawStateBlock are exact byte counts, embedded zeros included, so they must change with the
    // literals.
    const juce::MemoryBlock blocks[] = {
        {},
        juce::MemoryBlock ("VC2!\x01\0\0\0", 8),
        wrongMagic,
        negativeLength,
        stateBlock ("<PARAMETERS><PARAM id=\"threshold\" value=\"-30\"/"),
        stateBlock ("not xml at all"),
        // A multi-byte sequence cut short at the end of the text (found by fuzzing:
        // the framework's parser read past the end of it).
        rawStateBlock ("<PARAMETERS><PARAM id=\"threshold\" value=\"\xF0", 42),
        rawStateBlock ("<PARAMETERS><PARAM id=\"threshold\" value=\"-30\xC3\"/></PARAMETERS>", 61),
        // A zero byte inside the text (the parser could loop on it forever).
        rawStateBlock ("<PARAMETERS>\n  <PARAM id=\"rat\0\0<?xml version=\"1.0\"?>\n[olde=\"1e30\"", 65),
    };

    // One processor takes all the blocks in turn, so a change made by an early one would also fail
    // the checks after it.
    for (const auto& block : blocks)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (allValues (p), before) << block.getSize();
    }
}

TEST (State, restoredValuesAreSanitised)
{
    // Out-of-range numbers clamp; anything that is not a finite number leaves
    // the parameter where it was. The other PARAM in the block still applies.
    struct Case { const char* text; float expected; };
    // The threshold starts at -21, inside its range of -40 to 0, so the three outcomes stay
    // distinct. "1e30" is finite and clamps to 0, "-1e30" clamps to -40, and "-25dB" is not wholly
    // a number, so -21 remains. Surrounding spaces are accepted: " -25 " gives -25.
    const Case cases[] = {
        { "-30", -30.0f },
        { "1e30", 0.0f },
        { "-1e30", -40.0f },
        { "12", 0.0f },
        { "nan", -21.0f },
        { "inf", -21.0f },
        { "-inf", -21.0f },
        { "loud", -21.0f },
        { "", -21.0f },
        { "-25dB", -21.0f },
        { " -25 ", -25.0f },
        { "1e999999999999", -21.0f },  // beyond double: not a finite number
        { "+5", 0.0f },
        { "+-5", -21.0f },
        { "0x10", -21.0f },
    };

    for (const auto& c : cases)
    {
        OstralTavikProcessor p;
        setParameter (p, "threshold", -21.0f);
        const auto block = stateBlock (paramsXml (c.text));
        p.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_FLOAT_EQ (value (p, "threshold"), c.expected) << '"' << c.text << '"';
        // Ratio must reach 6 in every case, which shows that a rejected threshold skips that one
        // parameter and not the rest of the block.
        EXPECT_FLOAT_EQ (value (p, "ratio"), 6.0f) << c.text;
        EXPECT_TRUE (std::isfinite (p.readSettings().thresholdDb));
    }
}

TEST (State, aForeignTreeLendsItsValuesButNeverBecomesTheState)
{
    // Another plug-in's or version's block: other root, extra attributes and
    // children. Only the values of our own PARAM children are taken over.
    const juce::String foreign = "<OTHER_PLUGIN version=\"9\" secret=\"x\">"
                                 "<PARAM id=\"threshold\" value=\"-33\" automation=\"lane 4\"/>"
                                 "<PARAM id=\"ratio\"/>"
                                 "<PARAM id=\"unknownKnob\" value=\"3\"/>"
                                 "<PARAM value=\"-5\"/>"
                                 "<EXTRA><PARAM id=\"attack\" value=\"40\"/></EXTRA>"
                                 "<CUSTOM id=\"knee\" value=\"1\"/>"
                                 "</OTHER_PLUGIN>";
    OstralTavikProcessor p;
    // Moved to 5 first, so that the PARAM naming ratio without a value can be seen to leave it
    // there, not reset it.
    setParameter (p, "ratio", 5.0f);
    const auto block = stateBlock (foreign);
    p.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (value (p, "threshold"), -33.0f);
    EXPECT_FLOAT_EQ (value (p, "ratio"), 5.0f);   // no value: unchanged
    EXPECT_FLOAT_EQ (value (p, "attack"), 10.0f); // nested deeper: not ours
    // The CUSTOM element has the right id and a value of 1, but its tag is not PARAM, so knee
    // stays at 6.
    EXPECT_FLOAT_EQ (value (p, "knee"), 6.0f);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    // The foreign root's version and secret attributes must not survive into the next save, nor
    // may the extra automation attribute, which the count of two per child below rules out.
    EXPECT_EQ (xml->getNumAttributes(), 0);
    EXPECT_EQ (xml->getNumChildElements(), 16);

    juce::StringArray ids;
    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2) << child->toString();
        EXPECT_EQ (child->getNumChildElements(), 0);
        ids.add (child->getStringAttribute ("id"));
    }

    juce::StringArray expectedIds;
    // The base parameter type in this list has no ID; the cast reaches the ranged type that does.
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            expectedIds.add (ranged->getParameterID());

    // Sorting takes child order out of the comparison. Duplicates are kept, so a parameter saved
    // twice or missing still fails.
    ids.sort (false);
    expectedIds.sort (false);
    EXPECT_EQ (ids, expectedIds);
}

TEST (State, hostAnswers)
{
    OstralTavikProcessor p;
    EXPECT_EQ (p.getName(), "Ostrawerk Tavik");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 9); // "Default" and the factory presets
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    // Valid indices run from 0 to 8, so 9 is the first one past the end and must give an empty
    // name.
    EXPECT_EQ (p.getProgramName (9), "");
    EXPECT_TRUE (p.hasEditor());
}

TEST (State, busLayouts)
{
    // Main buses mono or stereo, the same in and out; the side-chain key off, mono or stereo.
    OstralTavikProcessor p;
    for (const auto& c : BusLayoutCases::all())
    {
        juce::AudioProcessor::BusesLayout layout;
        // Order matters: the main input is added first and the key second, and the layout is
        // matched to the processor's buses by position.
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.key);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << BusLayoutCases::describe (c);
    }

    // No main input at all: nothing to compress (a VST3 host deactivates a bus instead).
    juce::AudioProcessor::BusesLayout noInput;
    noInput.inputBuses.add (juce::AudioChannelSet::disabled());
    noInput.inputBuses.add (juce::AudioChannelSet::disabled());
    noInput.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noInput));

    EXPECT_EQ (p.getBus (true, OstralTavikProcessor::keyBus)->getName(), "Sidechain");
    EXPECT_FALSE (p.getBus (true, OstralTavikProcessor::keyBus)->isEnabled());
}

TEST (State, onlyWellFormedTextReachesTheParser)
{
    // Takes a std::string and writes size() bytes, so the case with a zero inside its text arrives
    // whole. stateBlock goes through juce::String and could not carry it.
    auto block = [] (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    OstralTavikProcessor p;
    juce::MemoryBlock written;
    p.getStateInformation (written);

    struct Case { std::string text; bool safe; };
    // The check looks at structure, not meaning, so a mismatched closing name passes. In the row
    // with the missing quote, the id's value runs up to the quote before 6, which then stands
    // where an attribute or the tag's end is due. The row with a zero gives its length of 8
    // explicitly, because a plain literal would end at the zero.
    const Case cases[] = {
        { written.toString().substring (8).toStdString(), true },
        { "<PARAMETERS><PARAM id='ratio' value=\"6\"/><!-- note --></PARAMETERS>", true },
        { "<?xml version=\"1.0\"?>\n<A><B>text &amp; more<![CDATA[<x>]]></B></A>\n<?pi x?>", true },
        { "<A><?pi x?></A>", false },                                          // instructions only outside the root
        { "<PARAMETERS><PARAM id=\"ratio\" value=\"6\"/>", false },            // never closed
        { "<PARAMETERS></PARAMS>", true },                                     // names are the parser's business
        { "<PARAMETERS><PARAM id=\"ratio value=\"6\"/></PARAMETERS>", false }, // quote runs into the next
        { "<PARAMETERS><PARAM id=\"a<b\"/></PARAMETERS>", false },
        { "<?xml version=\"1.0\" <A/>", false },                              // instruction never closed
        { "<A/><B/>", false },                                                 // two roots
        { "text<A/>", false },
        { "<!DOCTYPE A><A/>", false },
        { "<A><!-- open </A>", false },
        { std::string ("<A>\0</A>", 8), false },
        { "<A>\xC3</A>", false },                                              // cut-short UTF-8
    };

    for (const auto& c : cases)
    {
        const auto b = block (c.text);
        EXPECT_EQ (isSafeToParseStateBlock (b.getData(), (int) b.getSize()), c.safe) << c.text;
    }

    // Headers the framework refuses itself are left to it.
    EXPECT_TRUE (isSafeToParseStateBlock ("VC2!", 4));
    // True here does not mean the block will load: blocksThatDoNotParseChangeNothing shows that a
    // wrong magic leaves the parameters alone.
    EXPECT_TRUE (isSafeToParseStateBlock ("XXXX\x05\0\0\0<A/>", 13));
}

TEST (State, deeplyNestedBlocksAreRefusedBeforeTheParserRecurses)
{
    // The parser recurses once per element: 50,000 levels in a host's block
    // exhausted the stack. Real states nest two deep.
    const auto nested = [] (int depth)
    {
        // The root is level one, so depth - 1 inner elements reach the requested depth: 64 means
        // the root and 63 nested <a>. The ratio PARAM closes itself beside that chain and adds no
        // further level.
        std::string text = "<PARAMETERS><PARAM id=\"ratio\" value=\"6\"/>";
        for (int i = 0; i < depth - 1; ++i)
            text += "<a>";
        for (int i = 0; i < depth - 1; ++i)
            text += "</a>";
        return text + "</PARAMETERS>";
    };

    struct Case { int depth; bool safe; };

    // 64 and 65 sit on either side of the limit, so moving it by one level fails a case.
    for (const auto& c : { Case { 2, true }, Case { 64, true }, Case { 65, false }, Case { 50000, false } })
    {
        SCOPED_TRACE (c.depth);
        const auto block = stateBlock (nested (c.depth));
        EXPECT_EQ (isSafeToParseStateBlock (block.getData(), (int) block.getSize()), c.safe);

        // A refused block changes nothing; an accepted one restores its ratio.
        OstralTavikProcessor p;
        setParameter (p, "ratio", 9.0f);
        p.setStateInformation (block.getData(), (int) block.getSize());
        // Starting from 9, a reading of 6 proves the block was applied and 9 that it was refused,
        // which ties the direct check above to what setStateInformation does.
        EXPECT_EQ (value (p, "ratio"), c.safe ? 6.0f : 9.0f);
    }
}
