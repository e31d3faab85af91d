#include "host/HostedPlugin.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>

// The bundle has to stand alone on a musician's machine: Highway is compiled
// into it, so loading it brings no Highway library into the host.
// tests/host/load-without-highway.sh runs this case again in a mount namespace
// where Highway's shared library is hidden (TAVIK_HIGHWAY_HIDDEN=1).

namespace
{
    std::vector<std::string> loadedObjects()
    {
        std::vector<std::string> names;
        dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
                         {
                             static_cast<std::vector<std::string>*> (data)->emplace_back (info->dlpi_name != nullptr ? info->dlpi_name : "");
                             return 0;
                         },
                         &names);
        return names;
    }

    bool contains (const std::string& s, const char* part)
    {
        return s.find (part) != std::string::npos;
    }
}

TEST (Bundle, loadsAndCompressesWithoutHighwaysLibrary)
{
    if (const auto* hidden = std::getenv ("TAVIK_HIGHWAY_HIDDEN"); hidden != nullptr && std::string (hidden) == "1")
    {
        auto* handle = dlopen ("libhwy.so.1", RTLD_NOW | RTLD_LOCAL);
        EXPECT_EQ (handle, nullptr) << "Highway's library is still reachable, so this run proves nothing";
        if (handle != nullptr)
            dlclose (handle);
    }

    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->getParameters()[0]->setValue (0.3f); // a threshold the programme crosses
    plugin->prepareToPlay (48000.0, 512);

    const auto source = TestAudio::programme (2, 48000, 48000.0, 11);
    auto buffer = source;
    TestAudio::processInBlocks (*plugin, buffer, 512);
    EXPECT_GT (source.getRMSLevel (0, 0, 48000) / buffer.getRMSLevel (0, 0, 48000), 1.2f); // the kernels ran

    const auto objects = loadedObjects();
    EXPECT_TRUE (std::any_of (objects.begin(), objects.end(), [] (const auto& n) { return contains (n, "Ostrawerk Tavik.so"); }))
        << "the module is not among the loaded objects, so the list below is not the host's";
    for (const auto& name : objects)
        EXPECT_FALSE (contains (name, "libhwy")) << name;
    plugin->releaseResources();
}
