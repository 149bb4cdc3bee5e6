// tessaly-cli: the converter's engine from a terminal.
#include "cli/CommandTable.h"

#include "engine/EngineComponent.h"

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
        return UsageError("", (first[0] == '-' ? "unknown option '" : "unknown command '") + first +
                                  "'");
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        return command->Run(*command, args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaly-cli: %s\n", e.what());
        return 1;
    }
}
