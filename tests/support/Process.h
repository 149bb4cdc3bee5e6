// Running a program of ours from a test, through the shell.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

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
// The argv of a program's arguments, ending with a null; they must outlive it.
std::vector<char*> ArgumentVector(std::vector<std::string>& arguments);
// Starts a program in the background (arguments[0] is its path) with its stdout and stderr
// going to the log file, in that settings folder too; its process id, or -1.
pid_t StartProgram(std::vector<std::string> arguments, const std::string& log);
// The exit code of a program started so; 128 + the signal when one ended it, -1 on failure.
int WaitProgram(pid_t pid);

} // namespace tessaly::test
