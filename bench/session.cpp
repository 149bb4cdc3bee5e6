// Runs one Tessaly session from the command line, for the benchmarks:
//   tessaly-session INPUT OUTPUT [name=value ...]
// Each name=value is an engine option given before the output is created.
#include "engine/FFmpeg.h"
#include "media/AVUtilHlpr.h"
#include "media/ModuleLoader.h"

#include <cstdio>
#include <cstring>
#include <exception>

// Opens the input, applies the command line's options, then opens the output and runs. Wrong usage
// gives 2, any failure or unfinished run 1, success 0.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Usage: tessaly-session INPUT OUTPUT [name=value ...]\n");
        return 2;
    }
    if (!tessaly::LoadLibraries(tessaly::DefaultLibraryFolder(), true)) {
        std::fprintf(stderr, "%s\n", tessaly::LibraryError().c_str());
        return 1;
    }
    tessaly::av::av_log_set_level(AV_LOG_ERROR);
    tessaly::TCustomFFmpeg session;
    // An exception from setting options or opening files ends as a message and status 1 instead of
    // terminating the program.
    try {
        session.ResetSession();
        session.SetOption("v", "-1");
        if (!session.OpenInputFile(argv[1])) {
            std::fprintf(stderr, "%s\n", session.LastErrorText().c_str());
            return 1;
        }
        // Options start at the third argument and are set in the order given, after the input is
        // open, so they cannot affect how it was opened.
        for (int i = 3; i < argc; ++i) {
            const char* equals = std::strchr(argv[i], '=');
            // Only the first equals sign splits: "vf=scale=640:480" gives the name "vf" and the
            // value "scale=640:480". Without one, the whole argument is the name and the value is
            // empty.
            std::string name = equals ? std::string(argv[i], size_t(equals - argv[i])) : argv[i];
            session.SetOption(name, equals ? equals + 1 : "");
        }
        if (!session.OpenOutputFile(argv[2])) {
            std::fprintf(stderr, "%s\n", session.LastErrorText().c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    session.StartRun(false);
    if (session.ErrorOccurred()) {
        std::fprintf(stderr, "%s\n", session.ErrorMessage().c_str());
        return 1;
    }
    return session.Finished() ? 0 : 1;
}
