/*
 * Loads hook modules through one process-wide table and runs the instances made from them.
 * FrameHookAdd gets the module, looks up its entry points, configures an instance and links it in;
 * FrameHookProcess then walks that list, and FrameHookRelease takes it apart. Entries hold raw
 * function pointers into their modules, which stay valid because the table never unloads one. The
 * table has a mutex, the lists have none.
 */
#include "media/FrameHook.h"

#include "media/AVUtilHlpr.h"

#include <dlfcn.h>
#include <strings.h>

namespace tessaly {

namespace {

template <typename TFunction> TFunction* Lookup(void* module, const char* name) {
    return reinterpret_cast<TFunction*>(dlsym(module, name));
}

// An entry that never made it into a list: its instance was not configured, so there is
// nothing to release.
int Discard(TFrameHookEntry* entry, int code) {
    av::av_free(entry);
    return code;
}

} // namespace

bool THookModules::TNoCaseLess::operator()(const std::string& a, const std::string& b) const {
    // "Blur.so" and "blur.so" are one key, so whichever spelling loads first serves both.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

void* THookModules::Load(const std::string& fileName, std::string& error) {
    // Held across dlopen as well, so two threads asking for the same name cannot both load it. The
    // mutex is not recursive: code that runs while a module loads must not call back into this
    // table.
    std::lock_guard guard(Lock);
    auto found = Modules.find(fileName);
    if (found != Modules.end())
        return found->second;
    // Linux's loader takes a name with a '/' as a path and searches for a bare one; the
    // current directory and PATH play no part, so neither is touched.
    void* module = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // Reading dlerror also clears it, so the text is fetched once and kept.
        const char* text = dlerror();
        error = text ? text : fileName + ": cannot be loaded";
        return nullptr;
    }
    Modules.emplace(fileName, module);
    return module;
}

void* THookModules::Find(const std::string& fileName) const {
    std::lock_guard guard(Lock);
    auto found = Modules.find(fileName);
    return found != Modules.end() ? found->second : nullptr;
}

std::size_t THookModules::Count() const {
    std::lock_guard guard(Lock);
    return Modules.size();
}

THookModules& HookModules() {
    static THookModules modules;
    return modules;
}

int FrameHookAdd(TFrameHookEntry*& list, int argc, char* argv[]) {
    // An empty name would make dlopen hand back the program itself.
    if (argc < 1 || !argv || !argv[0] || !*argv[0])
        return -2;
    const char* fileName = argv[0];

    std::string error;
    void* module = HookModules().Load(fileName, error);
    if (!module) {
        av::av_log(nullptr, AV_LOG_ERROR, "%s\n", error.c_str());
        return -1;
    }

    // Zeroed memory matters: Next must be null to end the list, and Configure is promised a null
    // context.
    auto* entry = static_cast<TFrameHookEntry*>(av::av_mallocz(sizeof(TFrameHookEntry)));
    if (!entry)
        return -12;
    entry->Configure = Lookup<TFrameHookConfigure>(module, "Configure");
    entry->Process = Lookup<TFrameHookProcess>(module, "Process");
    entry->Release = Lookup<TFrameHookRelease>(module, "Release");

    if (!entry->Process) {
        av::av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n", fileName);
        return Discard(entry, -2);
    }
    // Without Configure a plug-in has no way to receive arguments, so it is accepted only when
    // argv holds just the file name.
    if (!entry->Configure && argc > 1) {
        av::av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n", fileName);
        return Discard(entry, -2);
    }
    if (entry->Configure &&
        entry->Configure(&entry->Context, argc, argv, TESSALY_HOOK_HIGHEST_INDEX) != 0) {
        av::av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", fileName);
        return Discard(entry, -22);
    }

    // Walking the links rather than the entries lets an empty list and a filled one share the same
    // code. Linking comes last, so every failure above leaves the list as it was.
    TFrameHookEntry** tail = &list;
    while (*tail)
        tail = &(*tail)->Next;
    *tail = entry;
    return 0;
}

void FrameHookProcess(TFrameHookEntry* list, THookPicture* picture, int pixelFormat, int width,
                      int height, int64_t pts) {
    // Process needs no null check, since FrameHookAdd refuses a module without it. Each instance
    // sees the pixels as the previous one left them.
    for (TFrameHookEntry* entry = list; entry; entry = entry->Next)
        entry->Process(entry->Context, picture, pixelFormat, width, height, pts);
}

void FrameHookRelease(TFrameHookEntry*& list) {
    while (list) {
        TFrameHookEntry* entry = list;
        // The head moves on before the entry is freed, as Next cannot be read afterwards.
        list = entry->Next;
        if (entry->Release)
            entry->Release(entry->Context);
        av::av_free(entry);
    }
}

} // namespace tessaly
