/*
 * Drives a conversion session from start to end for tests, either in the calling thread with the
 * outcome returned as text, or in a worker thread with a limited wait for its end.
 */
#include "support/Conversion.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessaly::test {

std::string Convert(TCustomFFmpeg& s, const std::string& input, const std::string& output,
                    const TOptions& outputOptions, const TOptions& inputOptions) {
    s.ResetSession();
    // Options are set just before the open they are meant for, so the output ones wait until the
    // input is open.
    for (const auto& [name, value] : inputOptions)
        s.SetOption(name, value);
    if (!s.OpenInputFile(input))
        return s.LastErrorText();
    for (const auto& [name, value] : outputOptions)
        s.SetOption(name, value);
    if (!s.OpenOutputFile(output))
        return s.LastErrorText();
    s.StartRun(false);
    if (s.ErrorOccurred())
        return s.ErrorMessage();
    return s.Finished() ? "" : "not finished";
}

std::string Convert(const std::string& input, const std::string& output,
                    const TOptions& outputOptions, const TOptions& inputOptions) {
    TCustomFFmpeg session;
    return Convert(session, input, output, outputOptions, inputOptions);
}

bool RunThreaded(TCustomFFmpeg& session, const std::function<void(TCustomFFmpeg&)>& started) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    session.TerminateHandler = [&](TCustomFFmpeg&) {
        std::lock_guard guard(lock);
        done = true;
        ended.notify_all();
    };
    TFFmpegThread* worker = session.StartRun(true);
    if (!worker)
        return false;
    if (started)
        started(session);
    worker->Resume();
    std::unique_lock wait(lock);
    const bool came = ended.wait_for(wait, std::chrono::minutes(2), [&] { return done; });
    // The handler needs this lock to finish, and it uses the locals above, so after a timeout they
    // have to stay alive until the run has ended.
    wait.unlock();
    if (!came)
        session.WaitForEnd();
    return came;
}

} // namespace tessaly::test
