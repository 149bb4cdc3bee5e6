// The frame previewer: shows a running task's encoded pictures in a small floating window. The
// window itself comes from a back end the application installs, so that media and engine stay
// free of any toolkit.
#pragma once

#include "media/Bitmap24.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessaly {

// One preview window, created by a back end; every call comes on the main thread.
class TPreviewWindow {
public:
    virtual ~TPreviewWindow() = default;
    // Draws at (0,0) at the picture's own size; the window keeps its first size.
    virtual void Paint(const TBitmap24& picture, const std::string& caption) = 0;
    // The user closed the window.
    virtual bool Closed() const = 0;
};

class TPreviewBackend {
public:
    virtual ~TPreviewBackend() = default;
    // A stay-on-top tool window centred on the screen, client area width x height, draggable by
    // any point of the picture. nullptr when no window can be made: previewing then stops.
    virtual std::unique_ptr<TPreviewWindow> CreateWindow(int width, int height) = 0;
    // Runs the work on the main thread and waits for it (directly when already there).
    virtual void RunOnMainThread(const std::function<void()>& work) = 0;
};

// Process-wide; nullptr removes it. Thread-safe.
void SetPreviewBackend(std::shared_ptr<TPreviewBackend> backend);
std::shared_ptr<TPreviewBackend> PreviewBackend();

// Called from a task's worker thread; all window work runs on the main thread while the caller
// waits, so the main thread must not wait for a lock the caller holds meanwhile.
class TPreviewer {
public:
    // Keeps the back end installed now for its whole life.
    TPreviewer();
    // Releases the window on the main thread.
    ~TPreviewer();
    TPreviewer(const TPreviewer&) = delete;
    TPreviewer& operator=(const TPreviewer&) = delete;

    // Creates the window on the first picture, at that picture's size, and paints the picture
    // with TimeText(time) as caption. False once the user closed the window, or when there is no
    // back end (previewing then switches itself off); nothing is stored or painted then, and the
    // window is never reopened.
    bool ShowFrame(const TBitmap24& picture, int frameNumber, int64_t time);
    // Of the last picture shown.
    int FrameNumber() const { return FrameNumberValue; }
    int64_t Time() const { return TimeValue; }

private:
    std::shared_ptr<TPreviewBackend> Backend;
    std::unique_ptr<TPreviewWindow> Window;
    bool Finished = false;
    int FrameNumberValue = 0;
    int64_t TimeValue = 0;
};

// "N/A" for the no-value marker INT64_MIN; else hours:minutes:seconds.milliseconds, two digits
// at least for the first three, hours not wrapped at 24. A negative time is its magnitude after
// a minus sign.
std::string TimeText(int64_t microseconds);

} // namespace tessaly
