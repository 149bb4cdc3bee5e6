#include "media/Previewer.h"

#include "media/TextFormat.h"

#include <cinttypes>
#include <mutex>
#include <utility>

namespace tessaly {

namespace {

struct TInstalledBackend {
    std::mutex Lock;
    std::shared_ptr<TPreviewBackend> Backend;
};

// Function-local, so that a back end installed from another static's initialiser finds it.
TInstalledBackend& Installed() {
    static TInstalledBackend installed;
    return installed;
}

} // namespace

void SetPreviewBackend(std::shared_ptr<TPreviewBackend> backend) {
    TInstalledBackend& installed = Installed();
    std::lock_guard<std::mutex> guard(installed.Lock);
    installed.Backend.swap(backend);
    // The old back end, if this was its last owner, goes when the lock is released.
}

std::shared_ptr<TPreviewBackend> PreviewBackend() {
    TInstalledBackend& installed = Installed();
    std::lock_guard<std::mutex> guard(installed.Lock);
    return installed.Backend;
}

TPreviewer::TPreviewer() : Backend(PreviewBackend()) {}

TPreviewer::~TPreviewer() {
    if (Window)
        Backend->RunOnMainThread([this] { Window.reset(); });
}

bool TPreviewer::ShowFrame(const TBitmap24& picture, int frameNumber, int64_t time) {
    if (Finished)
        return false;
    if (!Backend) {
        Finished = true;
        return false;
    }
    // Finished is written on the main thread while this thread waits, and read after the wait.
    Backend->RunOnMainThread([&] {
        if (Window && Window->Closed()) {
            Finished = true;
            return;
        }
        if (!Window) {
            Window = Backend->CreateWindow(picture.Width(), picture.Height());
            if (!Window) {
                Finished = true;
                return;
            }
        }
        FrameNumberValue = frameNumber;
        TimeValue = time;
        Window->Paint(picture, TimeText(time));
    });
    return !Finished;
}

std::string TimeText(int64_t microseconds) {
    if (microseconds == INT64_MIN)
        return "N/A";
    // Unsigned, so that taking the magnitude cannot overflow.
    uint64_t magnitude = microseconds < 0 ? 0 - static_cast<uint64_t>(microseconds)
                                          : static_cast<uint64_t>(microseconds);
    return FormatText("%s%.2" PRIu64 ":%.2" PRIu64 ":%.2" PRIu64 ".%.3" PRIu64,
                      microseconds < 0 ? "-" : "", magnitude / 3600000000,
                      magnitude / 60000000 % 60, magnitude / 1000000 % 60,
                      magnitude % 1000000 / 1000);
}

} // namespace tessaly
