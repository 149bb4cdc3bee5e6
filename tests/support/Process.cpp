/*
 * Runs programs for tests in two ways: a shell command whose output is read through a pipe until
 * it ends, or a spawned process that writes to a log and is waited for later by its id. Both first
 * point XDG_CONFIG_HOME at a private folder, which the children inherit through the environment.
 */
#include "support/Process.h"

#include "support/TestMedia.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tessaly::test {

void UseOwnConfigHome() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Static, so the folder outlives this lambda and stays until the test process exits.
        static TTempDir home;
        setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
    });
}

TRun RunShell(const std::string& command) {
    UseOwnConfigHome();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {-1, "popen failed"};
    TRun run{0, ""};
    std::array<char, 4096> buffer;
    for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.Output.append(buffer.data(), got);
    const int status = pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<char*> ArgumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

pid_t StartProgram(std::vector<std::string> arguments, const std::string& log) {
    UseOwnConfigHome();
    std::vector<char*> argv = ArgumentVector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The order matters: descriptor 1 is already the log here, so both streams share one file
    // offset and don't overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitProgram(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    // Signal 9, for example, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace tessaly::test
