// Records an engine component's events for tests: task ends, progress and log lines, with
// waits for the end of a run.
#pragma once

#include "engine/EngineComponent.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly::test {

struct TEnd {
    int Index;
    bool Finished, Exception;
    std::string Message;
};

// Records the component's events and lets a test wait for the end of a run.
class TEvents {
public:
    explicit TEvents(TCustomEngineComponent& component) {
        component.SetOnTerminate(
            [this](int index, bool finished, bool exception, const std::string& message) {
                std::lock_guard guard(Lock);
                Ends.push_back({index, finished, exception, message});
                Changed.notify_all();
            });
        component.SetOnProgress([this](int index, int, int, int, float, float, int64_t, int) {
            std::lock_guard guard(Lock);
            Progress.push_back(index);
            Changed.notify_all();
        });
        component.SetOnLog([this](int index, TLogLevel level, const std::string& text) {
            std::lock_guard guard(Lock);
            Logs.push_back({index, level, text});
        });
    }
    bool WaitForRunEnd(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, limit,
                                [this] { return !Ends.empty() && Ends.back().Index == -1; });
    }
    // Until the task of that index has reported its end.
    bool WaitForTaskEnd(int index) {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::any_of(Ends.begin(), Ends.end(),
                               [&](const TEnd& end) { return end.Index == index; });
        });
    }
    bool WaitForProgress() {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, std::chrono::seconds(30),
                                [this] { return !Progress.empty(); });
    }
    std::vector<TEnd> TakeEnds() {
        std::lock_guard guard(Lock);
        return Ends;
    }
    struct TLog {
        int Index;
        TLogLevel Level;
        std::string Text;
    };
    std::vector<TLog> TakeLogs() {
        std::lock_guard guard(Lock);
        return Logs;
    }
    // The ends of a whole run, or a failure when it does not end.
    std::vector<TEnd> RunEnds() {
        EXPECT_TRUE(WaitForRunEnd()) << "the run did not end";
        return TakeEnds();
    }
    bool Logged(const std::string& text) {
        std::lock_guard guard(Lock);
        return std::any_of(Logs.begin(), Logs.end(),
                           [&](const TLog& log) { return log.Text == text; });
    }

private:
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<TEnd> Ends;
    std::vector<int> Progress;
    std::vector<TLog> Logs;
};

} // namespace tessaly::test
