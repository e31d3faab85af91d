#include "processor/StateBlockCheck.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <string_view>

namespace
{
    /** Far deeper than any state the plug-in or a host's wrapper writes (two
        levels), far shallower than what exhausts a thread's stack. */
    constexpr int maxStateNesting = 64;

    /** Every lead byte followed by as many continuation bytes as it announces. */
    bool isValidUtf8 (std::string_view text) noexcept
    {
        for (size_t i = 0; i < text.size();)
        {
            const auto lead = static_cast<unsigned char> (text[i++]);
            const int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                            : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;

            if (extra < 0 || text.size() - i < static_cast<size_t> (extra))
                return false;

            for (int k = 0; k < extra; ++k)
                if ((static_cast<unsigned char> (text[i++]) & 0xC0) != 0x80)
                    return false;
        }

        return true;
    }

    /** A single forward pass over the text; no recursion, so nesting depth costs nothing. */
    class WellFormedXml
    {
    public:
        explicit WellFormedXml (std::string_view t) noexcept : text (t) {}

        bool check() noexcept
        {
            if (! skipMisc())
                return false;

            if (! startsWith ("<") || startsWith ("</"))
                return false;

            int depth = 0;

            for (;;)
            {
                if (startsWith ("<!--"))
                {
                    if (! skipMarkup())
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    // Instructions belong before the root; inside it the parser stumbles on them.
                    return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (depth == 0 || ! skipPast ("]]>"))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    pos += 2;
                    if (depth == 0 || ! skipName())
                        return false;
                    skipSpace();
                    if (! consume ('>'))
                        return false;
                    if (--depth == 0)
                        break;
                }
                else if (startsWith ("<"))
                {
                    ++pos;
                    bool selfClosing = false;
                    if (! readStartTag (selfClosing))
                        return false;
                    if (selfClosing && depth == 0)
                        break;
                    // The parser recurses once per level: a deep enough block exhausts the stack.
                    if (! selfClosing && ++depth > maxStateNesting)
                        return false;
                }
                else
                {
                    // Character data between tags: anything but '<'.
                    if (depth == 0 || pos >= text.size())
                        return false;
                    const auto next = text.find ('<', pos);
                    if (next == std::string_view::npos)
                        return false;
                    pos = next;
                }
            }

            return skipMisc() && pos == text.size();
        }

    private:
        bool startsWith (std::string_view s) const noexcept { return text.substr (pos, s.size()) == s; }

        bool consume (char c) noexcept
        {
            if (pos < text.size() && text[pos] == c)
            {
                ++pos;
                return true;
            }
            return false;
        }

        void skipSpace() noexcept
        {
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
                ++pos;
        }

        bool skipPast (std::string_view end) noexcept
        {
            const auto at = text.find (end, pos);
            if (at == std::string_view::npos)
                return false;
            pos = at + end.size();
            return true;
        }

        /** A comment or processing instruction. */
        bool skipMarkup() noexcept { return startsWith ("<!--") ? skipPast ("-->") : skipPast ("?>"); }

        /** Whitespace, comments and processing instructions outside the root. */
        bool skipMisc() noexcept
        {
            for (;;)
            {
                skipSpace();
                if (startsWith ("<!--") || startsWith ("<?"))
                {
                    if (! skipMarkup())
                        return false;
                    continue;
                }
                return true;
            }
        }

        static bool isNameChar (char c) noexcept
        {
            return ! (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '<'
                      || c == '=' || c == '"' || c == '\'' || c == '!' || c == '?');
        }

        bool skipName() noexcept
        {
            const auto start = pos;
            while (pos < text.size() && isNameChar (text[pos]))
                ++pos;
            return pos > start;
        }

        bool readStartTag (bool& selfClosing) noexcept
        {
            if (! skipName())
                return false;

            for (;;)
            {
                const auto before = pos;
                skipSpace();

                if (consume ('>'))
                    return true;

                if (startsWith ("/>"))
                {
                    pos += 2;
                    selfClosing = true;
                    return true;
                }

                // An attribute needs space before it, a name, '=' and a quoted value without '<'.
                if (pos == before || ! skipName())
                    return false;
                skipSpace();
                if (! consume ('='))
                    return false;
                skipSpace();
                if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                    return false;
                const auto quote = text[pos++];
                const auto end = text.find (quote, pos);
                if (end == std::string_view::npos || text.substr (pos, end - pos).find ('<') != std::string_view::npos)
                    return false;
                pos = end + 1;
            }
        }

        std::string_view text;
        size_t pos = 0;
    };
}

bool isSafeToParseStateBlock (const void* data, int sizeInBytes) noexcept
{
    const auto* bytes = static_cast<const char*> (data);

    if (bytes == nullptr || sizeInBytes <= 8 || std::memcmp (bytes, "VC2!", 4) != 0)
        return true;

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return true;

    const auto textBytes = static_cast<size_t> (std::min (length, sizeInBytes - 8));
    const std::string_view text (bytes + 8, textBytes);

    return text.find ('\0') == std::string_view::npos
           && isValidUtf8 (text)
           && WellFormedXml (text).check();
}
