// One dynamically bound library: its file names, its module handle and the table of entry
// points resolved from it. Not thread-safe: binding happens on one thread before any use.
#pragma once

#include <span>
#include <string>

namespace tessaly {

class TLibraryBinder {
public:
    struct TEntry {
        const char* Name;
        void (*Assign)(void* address); // stores the resolved address, or clears it with nullptr
    };

    // The first entry must be the library's "<name>_version" function: it is resolved and
    // checked against the headers' major version before anything else.
    TLibraryBinder(const char* versionedPattern, int major, const char* plainName,
                   std::span<const TEntry> entries);
    TLibraryBinder(const TLibraryBinder&) = delete;
    TLibraryBinder& operator=(const TLibraryBinder&) = delete;

    // Loads the module (when not loaded yet) and resolves every entry point. On failure the
    // message receives this library's error; a module that loaded stays loaded (see Unload).
    bool Bind(std::string& message, const std::string& folder, bool versioned);
    bool IsBound() const { return Bound; }
    void Unload();

    std::string FileName(bool versioned) const;
    const std::string& LastError() const { return Error; }
    void* Handle() const { return Module; }
    int Major() const { return MajorVersion; }

private:
    bool ResolveAll();

    const char* VersionedPattern;
    int MajorVersion;
    const char* PlainName;
    std::span<const TEntry> Entries;
    void* Module = nullptr;
    bool Bound = false;
    bool Versioned = true;
    std::string Error;
};

} // namespace tessaly
