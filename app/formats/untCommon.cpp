#include "app/formats/untCommon.h"

#include "media/ModuleLoader.h"

#include <algorithm>
#include <filesystem>
#include <sys/vfs.h>
#include <thread>

namespace tessaly {

int DefaultSimultaneous() {
    return std::max(1, int(std::thread::hardware_concurrency()));
}

bool IsCdRomPath(const std::string& path) {
    // The nearest existing folder tells the file system the path would land on.
    std::filesystem::path probe =
        path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
    std::error_code ec;
    while (!probe.empty() && !std::filesystem::exists(probe, ec))
        probe = probe.parent_path();
    struct statfs info {};
    if (probe.empty() || statfs(probe.c_str(), &info) != 0)
        return false;
    constexpr long Iso9660 = 0x9660, Udf = 0x15013346;
    return info.f_type == Iso9660 || info.f_type == Udf;
}

std::string SettingsFileName() {
    return ProgramFolder() + "/Tessaly.ini";
}

std::string FactoryFileName() {
    return ProgramFolder() + "/VideoFormat.dat";
}

} // namespace tessaly
