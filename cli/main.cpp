// tessaly-cli: the converter's engine from a terminal.
#include "cli/Commands.h"

#include "engine/FFmpeg.h"
#include "media/AVUtilHlpr.h"
#include "media/ModuleLoader.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

void Usage(FILE* out) {
    std::fprintf(out, "Usage: tessaly-cli probe FILE...\n"
                      "  probe   print the duration, size and streams of each media file\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        Usage(stdout);
        return 0;
    }
    if (argc < 3 || std::strcmp(argv[1], "probe") != 0) {
        Usage(stderr);
        return 2;
    }
    if (!tessaly::LoadLibraries(tessaly::DefaultLibraryFolder(), true)) {
        std::fprintf(stderr, "%s\n", tessaly::LibraryError().c_str());
        return 1;
    }
    tessaly::av::av_log_set_level(AV_LOG_ERROR);
    try {
        return tessaly::cli::ProbeCommand(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaly-cli: %s\n", e.what());
        return 1;
    }
}
