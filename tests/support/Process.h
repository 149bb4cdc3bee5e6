// Running a program of ours from a test, through the shell.
#pragma once

#include <string>

namespace tessaly::test {

struct TRun {
    int ExitCode;       // -1 when it did not exit normally
    std::string Output; // what it wrote where the command sends it
};

// Runs a shell command line and collects its standard output. Our programs started by the
// tests keep their settings in a folder of this test process, not in the user's (or root's).
TRun RunShell(const std::string& command);
// Sets XDG_CONFIG_HOME to that folder, once; RunShell calls it.
void UseOwnConfigHome();

} // namespace tessaly::test
