// Running a program of ours from a test, through the shell.
#pragma once

#include <string>

namespace tessaly::test {

struct TRun {
    int ExitCode;       // -1 when it did not exit normally
    std::string Output; // what it wrote where the command sends it
};

// Runs a shell command line and collects its standard output.
TRun RunShell(const std::string& command);

} // namespace tessaly::test
