// Copies the streams of one file into another with a Tessaly session, for the benchmarks.
#include "engine/FFmpeg.h"
#include "media/AVUtilHlpr.h"
#include "media/ModuleLoader.h"

#include <cstdio>

// Exit status: 2 for wrong usage, 1 when a step fails or the run does not finish, 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: tessaly-remux INPUT OUTPUT\n");
        return 2;
    }
    if (!tessaly::LoadLibraries(tessaly::DefaultLibraryFolder(), true)) {
        std::fprintf(stderr, "%s\n", tessaly::LibraryError().c_str());
        return 1;
    }
    tessaly::av::av_log_set_level(AV_LOG_ERROR);
    tessaly::TCustomFFmpeg session;
    session.ResetSession();
    session.SetOption("v", "-1");
    if (!session.OpenInputFile(argv[1])) {
        std::fprintf(stderr, "%s\n", session.LastErrorText().c_str());
        return 1;
    }
    // Copying passes the encoded streams on without decoding them. Both choices are made before
    // the output is opened, as that call works from the options set so far.
    session.SetOption("vcodec", "copy");
    session.SetOption("acodec", "copy");
    if (!session.OpenOutputFile(argv[2])) {
        std::fprintf(stderr, "%s\n", session.LastErrorText().c_str());
        return 1;
    }
    session.StartRun(false);
    if (session.ErrorOccurred()) {
        std::fprintf(stderr, "%s\n", session.ErrorMessage().c_str());
        return 1;
    }
    // A run without an error may still not have finished, and that counts as failure too.
    return session.Finished() ? 0 : 1;
}
