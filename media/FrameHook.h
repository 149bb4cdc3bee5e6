// The video hook registry: plug-in modules that alter decoded pictures in place, kept in a
// session's list and called for every picture it hands over.
#pragma once

#include "media/FrameHookApi.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tessaly {

// One added plug-in instance; allocated zeroed with av_mallocz, freed with av_free.
struct TFrameHookEntry {
    TFrameHookEntry* Next;
    TFrameHookConfigure* Configure; // may be null
    TFrameHookProcess* Process;
    TFrameHookRelease* Release; // may be null
    void* Context;
};

// Loads the plug-in named by argv[0], configures a new instance with the whole vector and
// appends it to the list. Returns 0, or -2 (no file name, no "Process", or arguments without
// "Configure"), -1 (the module does not load), -12 (no memory), -22 ("Configure" refused).
// On failure the list is unchanged and the reason, if any, is logged at error level.
// Call it from one thread per list; the module table is shared safely.
int FrameHookAdd(TFrameHookEntry*& list, int argc, char* argv[]);

// Runs every instance's "Process" on the picture, in list order.
void FrameHookProcess(TFrameHookEntry* list, THookPicture* picture, int pixelFormat, int width,
                      int height, int64_t pts);

// Calls every instance's "Release" once, frees the entries and empties the list. The modules
// stay loaded.
void FrameHookRelease(TFrameHookEntry*& list);

// The plug-in modules loaded in this process, by file name exactly as the option gave it,
// compared without letter case. A module is loaded once and never unloaded: instances of it
// may still be running in other sessions. This class is explicitly thread-safe.
class THookModules {
public:
    // The module of that name, loaded on first use; nullptr with the loader's text in error
    // when it does not load (nothing is then remembered).
    void* Load(const std::string& fileName, std::string& error);
    // The module of that name if it was loaded, else nullptr.
    void* Find(const std::string& fileName) const;
    std::size_t Count() const;

private:
    struct TNoCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    mutable std::mutex Lock;
    std::map<std::string, void*, TNoCaseLess> Modules;
};

THookModules& HookModules();

} // namespace tessaly
