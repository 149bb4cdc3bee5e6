// The commands of tessaly-cli. Each returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace tessaly::cli {

// Prints what the probe finds in each file; 1 when any file could not be read.
int ProbeCommand(const std::vector<std::string>& files);

} // namespace tessaly::cli
