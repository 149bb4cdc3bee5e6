/*
 * Opens a shared library, checks its major version and hands each resolved address to its table
 * entry's Assign. Bind loads the module, then ResolveAll fills the table. Module and Bound are
 * separate states, so a Bind after a failed resolve tries again on the handle already open. Error
 * keeps the text of the last failure.
 */
#include "media/LibraryBinder.h"

#include "media/ModuleLoader.h"
#include "media/TextFormat.h"

#include <cstdio>
#include <dlfcn.h>
#include <stdexcept>

namespace tessaly {

namespace {

// Reading dlerror also clears it, so the text is fetched once per failure.
std::string LastDlError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

struct TMissingEntry : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

// The strings and the entry table are referenced, not copied, so they must outlive the binder.
TLibraryBinder::TLibraryBinder(const char* versionedPattern, int major, const char* plainName,
                               std::span<const TEntry> entries)
    : VersionedPattern(versionedPattern), MajorVersion(major), PlainName(plainName),
      Entries(entries) {}

std::string TLibraryBinder::FileName(bool versioned) const {
    if (!versioned)
        return PlainName;
    char name[256];
    // The pattern takes one int: "libswscale.so.%d" with major 7 gives "libswscale.so.7".
    std::snprintf(name, sizeof name, VersionedPattern, MajorVersion);
    return name;
}

bool TLibraryBinder::Bind(std::string& message, const std::string& folder, bool versioned) {
    Versioned = versioned;
    bool result = true;
    if (!Module) {
        std::string name = FileName(versioned);
        dlerror();
        Module = LoadModule(folder, name);
        if (!Module) {
            Error = FormatText("Load libraray %s error: %s", name.c_str(), LastDlError().c_str());
            result = false;
        }
    }
    // A library already bound skips both steps: the result stays true and message is left
    // untouched.
    if (Module && !Bound)
        result = ResolveAll();
    if (!result)
        message = Error;
    return result;
}

bool TLibraryBinder::ResolveAll() {
    std::string name = FileName(Versioned);
    auto resolve = [&](const TEntry& entry) {
        dlerror();
        void* address = dlsym(Module, entry.Name);
        if (!address)
            throw TMissingEntry(FormatText("Load function %s@%s error: %s", entry.Name,
                                           name.c_str(), LastDlError().c_str()));
        return address;
    };
    try {
        // Calling into a library of another major version than our headers' would crash.
        void* versionAddress = resolve(Entries.front());
        unsigned version = reinterpret_cast<unsigned (*)()>(versionAddress)();
        // The version packs major, minor and micro as 16, 8 and 8 bits: 3876196 reads as
        // 59.37.100. No entry has been assigned yet, so a mismatch has nothing to clear.
        if (static_cast<int>(version >> 16) != MajorVersion) {
            Error = FormatText("Load libraray %s error: the library has version %u.%u.%u, this "
                               "program needs major version %d",
                               name.c_str(), version >> 16, (version >> 8) & 0xff, version & 0xff,
                               MajorVersion);
            return false;
        }
        for (const TEntry& entry : Entries)
            entry.Assign(resolve(entry));
    } catch (const TMissingEntry& e) {
        Error = e.what();
        // Entries before the missing one were already assigned; clearing the whole table leaves no
        // half-bound library.
        for (const TEntry& entry : Entries)
            entry.Assign(nullptr);
        return false;
    }
    Bound = true;
    return true;
}

void TLibraryBinder::Unload() {
    if (Module)
        dlclose(Module);
    Module = nullptr;
    Bound = false;
    // The addresses pointed into the closed module, so they are cleared along with the handle.
    for (const TEntry& entry : Entries)
        entry.Assign(nullptr);
}

} // namespace tessaly
