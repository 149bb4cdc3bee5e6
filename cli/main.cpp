// tessaly-cli: the converter's engine from a terminal.
#include "cli/CommandTable.h"

#include "engine/EngineComponent.h"
#include "presets/untCommon.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

using namespace tessaly::cli;

int main(int argc, char** argv) {
    // Past a file size limit, a write should fail with a text naming the file, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string first = argc >= 2 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        Usage(stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("tessaly-cli %s (engine %s)\n", TESSALY_VERSION,
                    tessaly::TEngineComponent::Version().c_str());
        return 0;
    }
    if (first.empty())
        return UsageError("", "no command given");
    const TCommand* command = FindCommand(first);
    if (!command)
        return UsageError("", (first[0] == '-' ? "unknown option '" : "unknown command '") +
                                  first + "'");
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        // The commands that read the presets make the user's settings file first, as the
        // window does; help needs none.
        const auto flagsEnd = std::find(args.begin(), args.end(), "--");
        const bool help = std::find_if(args.begin(), flagsEnd, [](const std::string& a) {
                              return a == "-h" || a == "--help";
                          }) != flagsEnd;
        if (command->ReadsPresets && !help)
            if (const std::string warning = tessaly::PrepareSettings(); !warning.empty())
                std::fprintf(stderr, "tessaly-cli: %s\n", warning.c_str());
        return command->Run(*command, args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaly-cli: %s\n", e.what());
        return 1;
    }
}
