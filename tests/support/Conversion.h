// One whole conversion through a session, the way the tests drive the engine.
#pragma once

#include "engine/FFmpeg.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::test {

using TOptions = std::vector<std::pair<std::string, std::string>>;

// Resets the session, sets the input options, opens the input, sets the output options, opens
// the output and runs in the calling thread. The run's error, or "" when it finished.
std::string Convert(TCustomFFmpeg& session, const std::string& input, const std::string& output,
                    const TOptions& outputOptions, const TOptions& inputOptions = {});
// Starts the session's run threaded, calls started (if any) before the worker is resumed, and
// waits two minutes at most for the end notification; false when it did not come.
bool RunThreaded(TCustomFFmpeg& session,
                 const std::function<void(TCustomFFmpeg&)>& started = nullptr);
// The same with a session of its own.
std::string Convert(const std::string& input, const std::string& output,
                    const TOptions& outputOptions, const TOptions& inputOptions = {});

} // namespace tessaly::test
