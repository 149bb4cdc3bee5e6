#include "fuzz/FuzzSupport.h"

#include "engine/FFmpeg.h"
#include "engine/LogRouting.h"
#include "media/AVUtilHlpr.h"
#include "media/ModuleLoader.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tessaly::fuzz {

void Initialize() {
    static const bool bound = [] {
        if (!LoadLibraries(DefaultLibraryFolder(), true)) {
            std::fprintf(stderr, "%s\n", LibraryError().c_str());
            std::abort();
        }
        av::av_log_set_level(AV_LOG_QUIET);
        SetLibraryLogLevel(-1);
        return true;
    }();
    (void)bound;
}

std::string ScratchPath(const std::string& suffix) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/tessaly-fuzz-" +
           std::to_string(getpid()) + suffix;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
}

} // namespace tessaly::fuzz
