// Test media, written by our own generator on first use and kept in the build tree.
#pragma once

#include "media/LibAVOwners.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tessaly::test {

// Binds the media libraries through the system's search, or fails the calling test.
void BindLibraries();

// The path of a clip of the given kind (see tessaly-mkmedia --list), generating it if absent.
std::string MediaPath(const std::string& kind);
// A variant of a kind with its own size, rate or duration, cached under the variant's name.
std::string MediaPath(const std::string& kind, const std::string& variant, int width, int height,
                      int fps, double duration = 2.0);

// A file opened for reading back, its streams' information read; null when it cannot be opened.
TInputContextPtr OpenMedia(const std::string& file);

// A file's whole contents; empty when it cannot be read.
std::string FileBytes(const std::string& path);

// Where a stopped conversion keeps what it wrote of an output: "NAME.partial.EXT" beside it.
std::string PartialOutput(const std::string& output);
// The temporary files of unfinished outputs in the folder (none once every run has ended).
std::vector<std::string> TemporaryOutputs(const std::string& folder);

// A fresh folder removed with everything in it when the object dies.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return Folder; }
    std::string File(const std::string& name) const { return (Folder / name).string(); }

private:
    std::filesystem::path Folder;
};

} // namespace tessaly::test
