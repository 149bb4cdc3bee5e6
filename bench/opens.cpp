// Runs a command and counts the opens of the files in a folder meanwhile, with inotify read
// while the command runs, so that a long run loses no event:
//   tessaly-opens FOLDER COMMAND [ARGUMENT...]
// Prints "OPENS FILES" (open events, distinct names) on stdout; exits with the command's status.
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tessaly-opens FOLDER COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes too: the kernel merges like events not read yet, two opens in a row into one.
    if (watch < 0 || inotify_add_watch(watch, argv[1], IN_OPEN | IN_CLOSE) < 0) {
        std::perror("tessaly-opens: inotify");
        return 2;
    }
    pid_t child = 0;
    if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror("tessaly-opens: cannot start the command");
        return 2;
    }
    long opens = 0;
    bool lost = false;
    std::set<std::string> names;
    auto drain = [&] {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                lost = lost || (event->mask & IN_Q_OVERFLOW);
                if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len) {
                    ++opens;
                    names.insert(event->name);
                }
            }
    };
    int status = 0;
    for (;;) {
        pollfd ready{watch, POLLIN, 0};
        poll(&ready, 1, 100);
        drain();
        if (waitpid(child, &status, WNOHANG) == child)
            break;
    }
    drain();
    if (lost)
        std::fprintf(stderr, "tessaly-opens: events were lost, the count is too low\n");
    std::printf("%ld %zu\n", opens, names.size());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
