#include "media/ModuleLoader.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace tessaly {

void* LoadModule(const std::string& folder, const std::string& fileName) {
    if (folder.empty())
        return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Linux's loader does not search a module's own folder for its dependencies; the binders
    // are loaded in dependency order, so the folder's copies are in place before they are needed.
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += fileName;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string ProgramFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    return exe.parent_path().string();
}

std::string DefaultLibraryFolder() {
    std::error_code ec;
    auto folder = std::filesystem::path(ProgramFolder()) / "LibAV";
    if (std::filesystem::is_directory(folder, ec))
        return folder.string();
    return {};
}

} // namespace tessaly
