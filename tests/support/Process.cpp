#include "support/Process.h"

#include "support/TestMedia.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/wait.h>

namespace tessaly::test {

void UseOwnConfigHome() {
    static std::once_flag once;
    std::call_once(once, [] {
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

} // namespace tessaly::test
