// The commands of tessaly-cli. Each returns the process exit code.
#pragma once

#include "engine/LogRouting.h"

#include <string>
#include <utility>
#include <vector>

namespace tessaly::cli {

// Prints what the probe finds in each file; 1 when any file could not be read.
int ProbeCommand(const std::vector<std::string>& files);

struct TRunArguments {
    std::string Input, Output;
    std::vector<std::pair<std::string, std::string>> InputOptions, OutputOptions;
    bool Quiet = false;
    TLogLevel LogLevel = llError;
};

// Converts one file: 0 when it finished, 1 on failure, 130 when stopped by a signal.
int RunCommand(const TRunArguments& args);

} // namespace tessaly::cli
