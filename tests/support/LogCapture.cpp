/*
 * Gathers log messages through the libraries' process-wide callback into one shared list, which
 * the constructor empties, so only one capture may live at a time. A mutex guards the list because
 * codec threads can log too.
 */
#include "support/LogCapture.h"

#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

#include <mutex>

namespace tessaly::test {

namespace {

std::mutex Lock;
std::vector<std::pair<int, std::string>> Captured;

void Callback(void*, int level, const char* format, va_list args) {
    std::string text = FormatTextV(format, args);
    std::lock_guard guard(Lock);
    Captured.emplace_back(level, std::move(text));
}

} // namespace

TLogCapture::TLogCapture() {
    {
        std::lock_guard guard(Lock);
        Captured.clear();
    }
    av::av_log_set_callback(Callback);
}

TLogCapture::~TLogCapture() {
    av::av_log_set_callback(av::av_log_default_callback);
}

std::vector<std::pair<int, std::string>> TLogCapture::Lines() const {
    std::lock_guard guard(Lock);
    // Returned as a copy made under the lock, so callers can walk it while logging goes on.
    return Captured;
}

bool TLogCapture::Contains(int level, const std::string& text) const {
    for (const auto& [lineLevel, lineText] : Lines())
        if (lineLevel == level && lineText == text)
            return true;
    return false;
}

} // namespace tessaly::test
