#pragma once

/** How hosts and the editor name the product. The build passes the vendor
    address and version, so CMake stays the one place they are set. */
namespace PluginIdentity
{
    inline constexpr const char* name = "Ostrawerk Tavik";
    inline constexpr const char* vendor = "Ostrawerk";
    /** The product without the maker, as the faceplate's heading shows it. */
    inline constexpr const char* product = "Tavik";
    inline constexpr const char* version = TAVIK_VERSION_STRING;
    inline constexpr const char* vendorUrl = TAVIK_VENDOR_URL;
}
