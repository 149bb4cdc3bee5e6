// tessaly-cli: the converter's engine from a terminal.
#include "cli/Commands.h"

#include "engine/EngineComponent.h"
#include "engine/FFmpeg.h"
#include "media/AVUtilHlpr.h"
#include "media/ModuleLoader.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>

namespace {

void Usage(FILE* out) {
    std::fprintf(
        out, "Usage:\n"
             "  tessaly-cli probe FILE...\n"
             "  tessaly-cli run [OPTIONS] INPUT OUTPUT\n"
             "  tessaly-cli convert [--preset N|TITLE] [--quality LEVEL] [--output-dir DIR]\n"
             "                      [--overwrite] [--loudness] [--jobs N] [--from-list LIST]\n"
             "                      [--shard K/N] [--skip-done] [--keep-tree DIR]\n"
             "                      [OPTIONS] FILE...\n"
             "  tessaly-cli presets\n"
             "  tessaly-cli --help | --version\n"
             "\n"
             "Commands:\n"
             "  probe   print the duration, size and streams of each media file\n"
             "  run     convert INPUT into OUTPUT; the container follows OUTPUT's extension\n"
             "  convert convert files with an output format preset, named like the window\n"
             "          does (clip_(new).avi beside the source unless --output-dir)\n"
             "  presets list the output format presets\n"
             "\n"
             "Options of convert:\n"
             "  --preset N|TITLE           the preset (default: the stored selection)\n"
             "  --quality LEVEL            Best, High, Standard or Small, for a constant-quality\n"
             "                             preset (default: the stored choice)\n"
             "  --loudness                 normalise the loudness (EBU R128), for a sound-only\n"
             "                             preset that offers it\n"
             "  --output-dir DIR           write into DIR instead of beside the source\n"
             "  --overwrite                replace an existing output instead of numbering\n"
             "  --jobs N                   convert N files at once (default: one per core)\n"
             "  --from-list LIST           also convert the files LIST names, one path a line\n"
             "                             as it is (blank lines skipped), after those given\n"
             "                             as arguments; - reads the list from standard input\n"
             "  --shard K/N                convert only shard K of N (1 <= K <= N, K counted\n"
             "                             from 1): every N-th file from the K-th of all the\n"
             "                             files, in order, a file named twice counted once\n"
             "  --skip-done                leave a file whose output (its plain NAME_(new).EXT)\n"
             "                             an earlier --skip-done run completed from the same\n"
             "                             source with the same settings (the record in\n"
             "                             .tessaly-done); others are converted in its place\n"
             "  --keep-tree DIR            mirror the sources' folders under DIR in the\n"
             "                             output folder (dir/a/x.mp4 -> out/a/x_(new).EXT)\n"
             "\n"
             "Two sources are never written to one output: a name another file of the run\n"
             "has gets the next free _(new_N).\n"
             "\n"
             "Options of run and convert:\n"
             "  --option NAME=VALUE        an engine option for the output, for example\n"
             "                             vcodec=mpeg4, b=1000000, s=640x480, acodec=copy\n"
             "  --input-option NAME=VALUE  an engine option for the input, for example ss=10\n"
             "  --allow-urls               let sources (and list lines) be URLs: http, https,\n"
             "                             rtsp, ... (--input-option protocol_whitelist=LIST\n"
             "                             chooses the protocols); without it every source\n"
             "                             is a local file, read as named\n"
             "  --threads N                codec threads per file (default 0: as many as\n"
             "                             the machine has)\n"
             "  --quiet                    no progress and no summary\n"
             "  --log-level LEVEL          quiet, error (default), info, debug or all\n"
             "\n"
             "An output appears only when complete. Ctrl-C (SIGINT) or SIGTERM stops the\n"
             "conversion; the output's name is then as it was and what was converted is kept\n"
             "as NAME.partial.EXT (--option keep_partial=0 removes it).\n"
             "Exit status: 0 every file finished (or was skipped), 1 a file failed (the others\n"
             "were converted), 2 wrong usage (an option, an unreadable list, a bad shard, an\n"
             "unknown preset), 3 every file finished but some not all of their source (done\n"
             "with warnings), 128 + the signal when stopped by one (130 SIGINT, 143 SIGTERM).\n");
}

bool SplitOption(const char* text, std::pair<std::string, std::string>& option) {
    const char* equals = std::strchr(text, '=');
    if (!equals || equals == text)
        return false;
    option = {std::string(text, size_t(equals - text)), equals + 1};
    return true;
}

// Parses the arguments of run and convert; 0 when they are usable, else the exit code.
int Parse(int argc, char** argv, tessaly::cli::TConvertArguments& args, bool convert) {
    std::vector<std::string>& files = args.Files;
    std::vector<std::string> lists;
    static const std::map<std::string, tessaly::TLogLevel> Levels = {{"quiet", tessaly::llQuiet},
                                                                     {"error", tessaly::llError},
                                                                     {"info", tessaly::llInfo},
                                                                     {"debug", tessaly::llDebug},
                                                                     {"all", tessaly::llAll}};
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::pair<std::string, std::string> option;
        if ((arg == "--option" || arg == "--input-option") && i + 1 < argc) {
            if (!SplitOption(argv[++i], option)) {
                std::fprintf(stderr, "tessaly-cli: %s needs NAME=VALUE, not '%s'\n", arg.c_str(),
                             argv[i]);
                return 2;
            }
            (arg == "--option" ? args.OutputOptions : args.InputOptions).push_back(option);
        } else if (arg == "--quiet") {
            args.Quiet = true;
        } else if (arg == "--allow-urls") {
            args.InputOptions.push_back({"protocol_whitelist", tessaly::cli::UrlProtocols});
        } else if (arg == "--threads" && i + 1 < argc) {
            char* end = nullptr;
            long threads = std::strtol(argv[++i], &end, 10);
            if (*end || threads < 0 || threads > INT_MAX) {
                std::fprintf(stderr, "tessaly-cli: --threads needs a number (0: automatic)\n");
                return 2;
            }
            args.Threads = int(threads);
        } else if (convert && arg == "--preset" && i + 1 < argc) {
            args.Preset = argv[++i];
        } else if (convert && arg == "--quality" && i + 1 < argc) {
            args.Quality = argv[++i];
        } else if (convert && arg == "--loudness") {
            args.Loudness = true;
        } else if (convert && arg == "--output-dir" && i + 1 < argc) {
            args.OutputDir = argv[++i];
        } else if (convert && arg == "--overwrite") {
            args.Overwrite = true;
        } else if (convert && arg == "--jobs" && i + 1 < argc) {
            args.Jobs = std::atoi(argv[++i]);
            if (args.Jobs < 1) {
                std::fprintf(stderr, "tessaly-cli: --jobs needs a number of at least 1\n");
                return 2;
            }
        } else if (convert && arg == "--from-list" && i + 1 < argc) {
            lists.push_back(argv[++i]);
        } else if (convert && arg == "--shard" && i + 1 < argc) {
            if (!tessaly::cli::ParseShard(argv[++i], args.ShardIndex, args.ShardCount)) {
                std::fprintf(stderr,
                             "tessaly-cli: --shard needs K/N with 1 <= K <= N (K counted from "
                             "1), not '%s'\n",
                             argv[i]);
                return 2;
            }
        } else if (convert && arg == "--skip-done") {
            args.SkipDone = true;
        } else if (convert && arg == "--keep-tree" && i + 1 < argc) {
            args.KeepTree = argv[++i];
        } else if (arg == "--log-level" && i + 1 < argc) {
            auto level = Levels.find(argv[++i]);
            if (level == Levels.end()) {
                std::fprintf(stderr, "tessaly-cli: unknown log level '%s'\n", argv[i]);
                return 2;
            }
            args.LogLevel = level->second;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "tessaly-cli: unknown option '%s'\n", arg.c_str());
            Usage(stderr);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    // The lists' files come after the arguments'; an empty list is no usage error: a shard
    // may well have nothing to do.
    for (const std::string& list : lists) {
        std::string error;
        if (!tessaly::cli::ReadFileList(list, files, error)) {
            std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
            return 2;
        }
    }
    if (convert ? files.empty() && lists.empty() : files.size() != 2) {
        Usage(stderr);
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Past a file size limit, a write should fail with a text naming the file, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        Usage(stdout);
        return 0;
    }
    if (argc >= 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("tessaly-cli %s (engine %s)\n", TESSALY_VERSION,
                    tessaly::TEngineComponent::Version().c_str());
        return 0;
    }
    try {
        // The commands that read the presets make the user's settings file first, as the
        // window does.
        if (argc >= 2 && (!std::strcmp(argv[1], "presets") || !std::strcmp(argv[1], "convert")))
            if (const std::string warning = tessaly::PrepareSettings(); !warning.empty())
                std::fprintf(stderr, "tessaly-cli: %s\n", warning.c_str());
        if (argc >= 2 && !std::strcmp(argv[1], "presets"))
            return tessaly::cli::PresetsCommand();
        if (argc >= 2 && (!std::strcmp(argv[1], "run") || !std::strcmp(argv[1], "convert"))) {
            const bool convert = !std::strcmp(argv[1], "convert");
            tessaly::cli::TConvertArguments args;
            if (int usage = Parse(argc, argv, args, convert))
                return usage;
            if (convert)
                return tessaly::cli::ConvertCommand(args);
            tessaly::cli::TRunArguments run;
            static_cast<tessaly::cli::TCommonArguments&>(run) = args;
            run.Input = args.Files[0];
            run.Output = args.Files[1];
            return tessaly::cli::RunCommand(run);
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
        return tessaly::cli::ProbeCommand(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaly-cli: %s\n", e.what());
        return 1;
    }
}
