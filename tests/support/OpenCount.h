// How often the files of a folder are opened while an action runs, watched with inotify (so
// from outside a child process too).
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

namespace tessaly::test {

struct TOpens {
    std::map<std::string, int> Count; // by name in the folder
    // The most files open at one moment, from the order of their opens and closes.
    int MostAtOnce = 0;
    int Of(const std::string& name) const {
        const auto found = Count.find(name);
        return found == Count.end() ? 0 : found->second;
    }
};

template <typename TAction> TOpens OpensIn(const std::string& folder, TAction action) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_CLOSE);
    action();
    TOpens opens;
    std::map<std::string, int> open;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (!event->len || (event->mask & IN_ISDIR))
                continue;
            int& now = open[event->name];
            if (event->mask & IN_OPEN) {
                ++opens.Count[event->name];
                ++now;
            } else if (now > 0) {
                --now;
            }
            const auto held = std::count_if(open.begin(), open.end(),
                                            [](const auto& file) { return file.second > 0; });
            opens.MostAtOnce = std::max(opens.MostAtOnce, int(held));
        }
    close(watch);
    return opens;
}

} // namespace tessaly::test
