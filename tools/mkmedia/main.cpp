// tessaly-mkmedia: writes the test media the tests ask for, and damaged copies of files.
#include "engine/FFmpeg.h"
#include "media/AVUtilHlpr.h"
#include "media/ModuleLoader.h"
#include "tools/mkmedia/MediaWriter.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// ExitFailure means the command line was accepted but the work failed; ExitUsage means the command
// line itself was wrong, and goes with the usage text on stderr.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// The stream is a parameter because requested help goes to stdout with status 0, while a complaint
// sends the same text to stderr.
void PrintUsage(std::FILE* to) {
    std::fputs("Usage:\n"
               "  tessaly-mkmedia [--duration SEC] [--size WxH] [--rate FPS] KIND OUTPUT\n"
               "  tessaly-mkmedia cut INPUT OUTPUT BYTES\n"
               "  tessaly-mkmedia flip INPUT OUTPUT COUNT [SEED]\n"
               "  tessaly-mkmedia --list\n"
               "  tessaly-mkmedia --options   (the engine's option names)\n"
               "KIND is one of:",
               to);
    for (const std::string& kind : tessaly::testmedia::ClipKinds())
        std::fprintf(to, " %s", kind.c_str());
    std::fputs("\n", to);
}

// Whole-string numbers only: "12x" or "" is a usage error, not 12 or 0.
bool ParseInt(const std::string& text, long long min, long long max, long long& value) {
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number. Without the check, 99999999999999999999 would come back as LLONG_MAX
    // and pass where max is LLONG_MAX.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    // value is written even when the result is false, so callers may use it only after true.
    return errno == 0 && *end == '\0' && value >= min && value <= max;
}

bool ParseDouble(const std::string& text, double& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // Zero and negative numbers fail here, and so does "nan", which strtod accepts, because
    // comparing it with 0 is false.
    return errno == 0 && *end == '\0' && value > 0;
}

bool ParseSize(const std::string& text, int& width, int& height) {
    // "640x360" splits at index 3 into "640" and "360". "x360" fails on its empty half, and
    // "640x360x2" fails because "360x2" is not a whole number.
    const auto x = text.find_first_of("xX");
    long long w = 0, h = 0;
    if (x == std::string::npos || !ParseInt(text.substr(0, x), 1, INT_MAX, w) ||
        !ParseInt(text.substr(x + 1), 1, INT_MAX, h))
        return false;
    // Both halves are at most INT_MAX, so the casts lose nothing. A failed parse returns earlier
    // and leaves width and height untouched.
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Returns the exit status so that callers can complain and leave in one statement.
int Usage(const std::string& complaint) {
    std::fprintf(stderr, "tessaly-mkmedia: %s\n", complaint.c_str());
    PrintUsage(stderr);
    return ExitUsage;
}

int Cut(const std::vector<std::string>& args) {
    long long bytes = 0;
    // The size test comes first so that args[2] is read only when it exists. Zero bytes is a valid
    // request.
    if (args.size() != 3 || !ParseInt(args[2], 0, LLONG_MAX, bytes))
        return Usage("cut needs INPUT OUTPUT BYTES");
    tessaly::testmedia::CutFile(args[0], args[1], bytes);
    return 0;
}

int Flip(const std::vector<std::string>& args) {
    // Without SEED the seed is 1, so repeated runs pick the same positions.
    long long count = 0, seed = 1;
    if (args.size() < 3 || args.size() > 4 || !ParseInt(args[2], 0, INT_MAX, count) ||
        (args.size() == 4 && !ParseInt(args[3], 0, UINT_MAX, seed)))
        return Usage("flip needs INPUT OUTPUT COUNT [SEED]");
    tessaly::testmedia::FlipBytes(args[0], args[1], static_cast<int>(count),
                                  static_cast<unsigned>(seed));
    return 0;
}

int Write(const std::vector<std::string>& args) {
    tessaly::testmedia::TClipSpec wanted;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Each option tests this before ++i, which both reads the value and keeps the loop from
        // seeing it again as an argument.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--duration") {
            if (!hasValue || !ParseDouble(args[++i], wanted.Duration))
                return Usage("--duration needs a positive number of seconds");
        } else if (arg == "--size") {
            if (!hasValue || !ParseSize(args[++i], wanted.Width, wanted.Height))
                return Usage("--size needs WIDTHxHEIGHT");
        } else if (arg == "--rate") {
            long long fps = 0;
            if (!hasValue || !ParseInt(args[++i], 1, 1000, fps))
                return Usage("--rate needs a whole number of frames per second");
            wanted.Fps = static_cast<int>(fps);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and counts as positional.
            return Usage("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return Usage("expected KIND OUTPUT");
    wanted.Kind = positional[0];
    // The kind is checked before the libraries load, so a misspelt kind is reported as a usage
    // error even where they cannot be loaded.
    bool known = false;
    for (const std::string& kind : tessaly::testmedia::ClipKinds())
        known = known || kind == wanted.Kind;
    if (!known)
        return Usage("unknown kind " + wanted.Kind);

    // WriteClip needs the libraries bound first. Cut and Flip run without this step.
    if (!tessaly::LoadLibraries(tessaly::DefaultLibraryFolder(), true)) {
        std::fprintf(stderr, "%s\n", tessaly::LibraryError().c_str());
        return ExitFailure;
    }
    tessaly::av::av_log_set_level(AV_LOG_ERROR);
    tessaly::testmedia::WriteClip(wanted, positional[1]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            return Usage("nothing to do");
        // This must be a copy: the erase below shifts the elements, so a reference to args[0]
        // would then name the next argument.
        const std::string command = args[0];
        if (command == "--help" || command == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        // The engine's own option names, for seeding the option fuzzer.
        if (command == "--options") {
            for (const std::string& name : tessaly::TCustomFFmpeg::OptionTableNames())
                std::printf("%s\n", name.c_str());
            return 0;
        }
        if (command == "--list") {
            if (args.size() != 1)
                return Usage("--list takes no arguments");
            for (const std::string& kind : tessaly::testmedia::ClipKinds())
                std::printf("%s\n", kind.c_str());
            return 0;
        }
        // Cut and Flip expect their operands from index 0, without the command word.
        args.erase(args.begin());
        if (command == "cut")
            return Cut(args);
        if (command == "flip")
            return Flip(args);
        // The first word was no command, so it is Write's own first argument, either an option or
        // the kind, and goes back in front.
        args.insert(args.begin(), command);
        return Write(args);
    } catch (const std::exception& e) {
        // Failures thrown by the media writers end here as a message and status 1.
        std::fprintf(stderr, "tessaly-mkmedia: %s\n", e.what());
        return ExitFailure;
    }
}
