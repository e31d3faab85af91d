#pragma once

/** Screens a host project's state block before the framework's XML parser sees
    it. That parser reads past the end of text that is not valid UTF-8 and can
    loop forever on some malformed markup, so a block is let through only when
    its text is valid UTF-8 without zero bytes and is well-formed XML (one root
    element, quoted attributes, matched tags, comments, CDATA and processing
    instructions closed, instructions only outside the root) and nested no deeper
    than 64 elements. Every block the plug-in writes passes. Blocks whose
    header the framework would refuse anyway are let through for it to refuse. */
bool isSafeToParseStateBlock (const void* data, int sizeInBytes) noexcept;
