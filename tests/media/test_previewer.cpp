/*
 * Checks the time text, the 24-bit bitmap and the previewer that shows frames in a window, with no
 * window system needed. The previewer gets its windows from TFakeBackend, which runs the work
 * handed to it on a thread of its own while the caller waits. What happens to a window goes into a
 * shared TWindowRecord that the tests read once that work is done. Window calls on a wrong thread
 * are counted where they happen and judged in TearDown. A previewer uses the back end that was set
 * when it was constructed, so SetUp installs one first.
 */
#include "media/Bitmap24.h"
#include "media/Previewer.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

TEST(TimeText, GivesHoursMinutesSecondsAndMilliseconds) {
    struct TCase {
        int64_t Microseconds;
        const char* Text;
    };
    // Digits below a millisecond are cut, not rounded: 59999999 stays at 59.999. Hours run past 24
    // and take as many digits as they need. INT64_MIN has no positive counterpart and reads as
    // N/A, while the value one above it is still a time.
    const TCase cases[] = {
        {3723045678, "01:02:03.045"},
        {0, "00:00:00.000"},
        {999, "00:00:00.000"},
        {59999999, "00:00:59.999"},
        {90000000000, "25:00:00.000"},
        {INT64_MAX, "2562047788:00:54.775"},
        {-1500000, "-00:00:01.500"},
        {INT64_MIN + 1, "-2562047788:00:54.775"},
        {INT64_MIN, "N/A"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TimeText(c.Microseconds), c.Text) << c.Microseconds;
}

TEST(Bitmap24, IsEmptyUntilSized) {
    TBitmap24 bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    bitmap.SetSize(5, 2);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 2);
    bitmap.SetSize(0, 0);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    // Zero is a valid size, a negative one is not, and the constructor holds to the same rule as
    // SetSize.
    EXPECT_THROW(bitmap.SetSize(-1, 2), std::invalid_argument);
    EXPECT_THROW(TBitmap24(2, -1), std::invalid_argument);
}

TEST(Bitmap24, RowsAreApartAndHoldThreeBytesAPixel) {
    // A line needs 3, 6, 9, 12, 15 or 21 bytes here, which covers all four remainders that the
    // padding to a multiple of 4 has to deal with.
    for (int width : {1, 2, 3, 4, 5, 7}) {
        SCOPED_TRACE(width);
        TBitmap24 bitmap(width, 3);
        EXPECT_GE(bitmap.Stride(), 3 * width);
        EXPECT_EQ(bitmap.Stride() % 4, 0);
        // The whole bitmap is written before anything is read back, so rows that overlapped would
        // overwrite each other and show. The largest value, 16 * 2 + 20 = 52, fits a byte.
        for (int y = 0; y < 3; ++y)
            for (int i = 0; i < 3 * width; ++i)
                bitmap.Scanline(y)[i] = static_cast<uint8_t>(16 * y + i);
        const TBitmap24& view = bitmap;
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(view.Scanline(y), bitmap.Scanline(y));
            for (int x = 0; x < width; ++x)
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_EQ(view.Pixel(x, y, channel), 16 * y + 3 * x + channel);
        }
    }
}

TEST(Bitmap24, KeepsItsContentsWhenTheSizeStays) {
    TBitmap24 bitmap(3, 2);
    bitmap.FillRect(0, 0, 3, 2, 1, 2, 3);
    // Setting the size it already has must not clear the pixels. Channel 2 is red, the first
    // colour given to FillRect.
    bitmap.SetSize(3, 2);
    EXPECT_EQ(bitmap.Pixel(2, 1, 2), 1);
}

TEST(Bitmap24, MovingTakesThePixelsAndEmptiesTheSource) {
    TBitmap24 source(3, 2);
    source.FillRect(0, 0, 3, 2, 1, 2, 3);
    TBitmap24 target(std::move(source));
    // The language leaves a moved-from object open in general; this class promises an empty
    // bitmap, and that is why the source may still be asked for its size.
    EXPECT_EQ(source.Width(), 0);
    EXPECT_EQ(source.Height(), 0);
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.Pixel(2, 1, 0), 3);

    TBitmap24 other(5, 5);
    // Assignment drops the 5x5 pixels the target had and takes over both size and contents.
    other = std::move(target);
    EXPECT_EQ(target.Width(), 0);
    EXPECT_EQ(other.Width(), 3);
    EXPECT_EQ(other.Height(), 2);
    EXPECT_EQ(other.Pixel(2, 1, 2), 1);
    other = TBitmap24();
    EXPECT_EQ(other.Width(), 0);
}

TEST(Bitmap24, FillRectWritesBlueGreenRed) {
    TBitmap24 bitmap(3, 3);
    // Painted black first, so that the checks do not depend on what a new bitmap contains.
    bitmap.FillRect(0, 0, 3, 3, 0, 0, 0);
    bitmap.FillRect(1, 1, 1, 1, 10, 20, 30);
    // Colours are passed as red, green, blue but stored the other way round: 10, 20, 30 lies in
    // memory as 30, 20, 10. The nine bytes are the row's three pixels without its padding.
    const uint8_t* row = bitmap.Scanline(1);
    EXPECT_EQ((std::vector<uint8_t>(row, row + 9)),
              (std::vector<uint8_t>{0, 0, 0, 30, 20, 10, 0, 0, 0}));
    EXPECT_EQ(bitmap.Pixel(1, 1, 0), 30);
    EXPECT_EQ(bitmap.Pixel(1, 1, 2), 10);
    EXPECT_EQ(bitmap.Pixel(1, 0, 0), 0);
    EXPECT_EQ(bitmap.Pixel(1, 2, 0), 0);
}

TEST(Bitmap24, FillRectIsClippedToTheBitmap) {
    struct TCase {
        int X, Y, Width, Height;
        int Left, Top, Right, Bottom; // what must be painted, right and bottom excluded
    };
    // The extreme rows guard the edge arithmetic. INT_MAX - 1 plus a width of INT_MAX does not fit
    // an int, and a wrapped sum could paint in the wrong place. INT_MIN + INT_MAX is -1, so that
    // box ends left of the bitmap, while -5 with the same width still covers the full row. Empty
    // and negative sizes paint nothing.
    const TCase cases[] = {
        {1, 1, 2, 1, 1, 1, 3, 2},
        {-2, -1, 3, 2, 0, 0, 1, 1},
        {3, 2, 5, 5, 3, 2, 4, 3},
        {-10, -10, 100, 100, 0, 0, 4, 3},
        {-5, 1, INT_MAX, 1, 0, 1, 4, 2},
        {4, 0, 2, 2, 0, 0, 0, 0},
        {0, -5, 4, 5, 0, 0, 0, 0},
        {1, 1, 0, 2, 0, 0, 0, 0},
        {2, 2, -1, -1, 0, 0, 0, 0},
        {INT_MAX - 1, 0, INT_MAX, 3, 0, 0, 0, 0},
        {INT_MIN, 0, INT_MAX, 3, 0, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << "," << c.Y << " " << c.Width << "x" << c.Height);
        TBitmap24 bitmap(4, 3);
        bitmap.FillRect(0, 0, 4, 3, 0, 0, 0);
        bitmap.FillRect(c.X, c.Y, c.Width, c.Height, 9, 9, 9);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                // Rows with all four bounds zero expect no paint, since no x is below 0.
                bool inside = x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom;
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_EQ(bitmap.Pixel(x, y, channel), inside ? 9 : 0) << x << "," << y;
            }
    }
}

TEST(Bitmap24, PixelRefusesPointsOutside) {
    const TBitmap24 bitmap(4, 3);
    // The first column, row and channel past the end are refused as well as a negative one.
    EXPECT_THROW(bitmap.Pixel(-1, 0, 0), std::out_of_range);
    EXPECT_THROW(bitmap.Pixel(4, 0, 0), std::out_of_range);
    EXPECT_THROW(bitmap.Pixel(0, 3, 0), std::out_of_range);
    EXPECT_THROW(bitmap.Pixel(0, 0, 3), std::out_of_range);
}

// A main thread of the test's own: work handed to it runs there in order while the caller waits.
class TMainThread {
public:
    // The worker enters Loop during construction and touches the lock and the queue at once, so
    // those must exist by then.
    TMainThread() : Thread([this] { Loop(); }) {}
    ~TMainThread() {
        {
            std::lock_guard<std::mutex> guard(Lock);
            // Set under the lock: otherwise the change could fall between the worker's test of the
            // condition and its going to sleep, and the wake-up would be lost.
            Stopping = true;
        }
        Wake.notify_one();
        Thread.join();
    }
    std::thread::id Id() const { return Thread.get_id(); }
    bool IsCurrent() const { return std::this_thread::get_id() == Id(); }
    void Run(const std::function<void()>& work) {
        // Work handed over from the main thread itself runs on the spot; queued, it would wait for
        // a thread that is busy waiting for it.
        if (IsCurrent()) {
            work();
            return;
        }
        // The task carries an exception thrown by the work back to the caller, where get() throws
        // it again.
        std::packaged_task<void()> task(work);
        // The future has to be taken before the task is moved into the queue.
        std::future<void> done = task.get_future();
        {
            std::lock_guard<std::mutex> guard(Lock);
            Queue.push_back(std::move(task));
        }
        Wake.notify_one();
        // Waiting here also makes what the work wrote visible to the caller, so the tests read the
        // window records without a lock.
        done.get();
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Wake.wait(lock, [this] { return Stopping || !Queue.empty(); });
            // The test is on the queue and not on Stopping, so work already queued is still done
            // before the thread ends.
            if (Queue.empty())
                return;
            std::packaged_task<void()> task = std::move(Queue.front());
            Queue.pop_front();
            // The lock is let go while the task runs, so other threads can queue work meanwhile.
            lock.unlock();
            task();
            lock.lock();
        }
    }

    // Guards Queue and Stopping.
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::packaged_task<void()>> Queue;
    bool Stopping = false;
    std::thread Thread; // last: it starts running once the members above exist
};

struct TPaint {
    // Kept for comparing addresses; the picture is not copied and may be gone by the time the
    // record is read.
    const TBitmap24* Picture;
    std::string Caption;
};

// What one window went through; outlives the window. Touched on the main thread only, read by
// the test after the work handed there has finished.
struct TWindowRecord {
    int Width = 0;
    int Height = 0;
    std::vector<TPaint> Paints;
    bool Closed = false;
    bool Released = false;
};

class TFakeBackend;

class TFakeWindow : public TPreviewWindow {
public:
    TFakeWindow(TFakeBackend& backend, std::shared_ptr<TWindowRecord> record)
        : Backend(backend), Record(std::move(record)) {}
    ~TFakeWindow() override;
    void Paint(const TBitmap24& picture, const std::string& caption) override;
    bool Closed() const override;

private:
    // A plain reference: the back end has to outlive its windows.
    TFakeBackend& Backend;
    std::shared_ptr<TWindowRecord> Record;
};

class TFakeBackend : public TPreviewBackend {
public:
    std::unique_ptr<TPreviewWindow> CreateWindow(int width, int height) override {
        CheckOnMainThread();
        // Counted before the refusal, so a request that got no window shows up too.
        ++WindowRequests;
        // Null is the back end's way of saying that there will be no window.
        if (RefuseWindows)
            return nullptr;
        auto record = std::make_shared<TWindowRecord>();
        record->Width = width;
        record->Height = height;
        // The back end and the window share the record, so it can still be read after the
        // previewer has destroyed the window.
        Windows.push_back(record);
        return std::make_unique<TFakeWindow>(*this, Windows.back());
    }
    void RunOnMainThread(const std::function<void()>& work) override {
        {
            std::lock_guard<std::mutex> guard(CallersLock);
            // Notes who hands work over, not where it runs. The list has its own lock because this
            // method may be entered from several threads.
            Callers.push_back(std::this_thread::get_id());
        }
        Main.Run(work);
    }
    // Counts instead of failing on the spot. The counter is atomic because the calls it looks for
    // come from other threads.
    void CheckOnMainThread() {
        if (!Main.IsCurrent())
            ++OffMainThreadCalls;
    }
    // The user closes the window, which happens on the main thread.
    void CloseWindow(int index) {
        // A bad index makes at() throw on the main thread, and Run brings the exception back to
        // the test.
        Main.Run([&] { Windows.at(index)->Closed = true; });
    }
    std::vector<std::thread::id> CallerThreads() {
        std::lock_guard<std::mutex> guard(CallersLock);
        return Callers;
    }

    TMainThread Main;
    bool RefuseWindows = false;
    int WindowRequests = 0;
    std::atomic<int> OffMainThreadCalls{0};
    std::vector<std::shared_ptr<TWindowRecord>> Windows;

private:
    std::mutex CallersLock;
    std::vector<std::thread::id> Callers;
};

// The window's methods are defined down here because they call into TFakeBackend, which was merely
// declared when the window class was written.
TFakeWindow::~TFakeWindow() {
    Backend.CheckOnMainThread();
    Record->Released = true;
}

void TFakeWindow::Paint(const TBitmap24& picture, const std::string& caption) {
    Backend.CheckOnMainThread();
    Record->Paints.push_back({&picture, caption});
}

bool TFakeWindow::Closed() const {
    Backend.CheckOnMainThread();
    return Record->Closed;
}

class PreviewerTest : public testing::Test {
protected:
    void SetUp() override { SetPreviewBackend(Backend); }
    void TearDown() override {
        // The back end is a setting shared by the whole process, so it is taken out again before
        // the next test.
        SetPreviewBackend(nullptr);
        // This also covers windows destroyed together with a previewer that was local to the test.
        EXPECT_EQ(Backend->OffMainThreadCalls, 0);
    }

    std::shared_ptr<TFakeBackend> Backend = std::make_shared<TFakeBackend>();
};

TEST_F(PreviewerTest, WithoutBackEndShowsNothing) {
    SetPreviewBackend(nullptr);
    // Constructed while no back end is set. Setting one afterwards must not bring this previewer
    // to life.
    TPreviewer previewer;
    SetPreviewBackend(Backend);
    TBitmap24 picture(8, 8);
    EXPECT_FALSE(previewer.ShowFrame(picture, 1, 1000));
    EXPECT_FALSE(previewer.ShowFrame(picture, 2, 2000));
    // Frames that were not shown leave number and time at zero.
    EXPECT_EQ(previewer.FrameNumber(), 0);
    EXPECT_EQ(previewer.Time(), 0);
    EXPECT_TRUE(Backend->CallerThreads().empty());
}

TEST_F(PreviewerTest, KeepsTheBackEndItStartedWith) {
    TPreviewer previewer;
    // The reverse of the test above: taking the back end away does not stop a previewer that
    // already has it.
    SetPreviewBackend(nullptr);
    TBitmap24 picture(8, 8);
    EXPECT_TRUE(previewer.ShowFrame(picture, 1, 0));
    EXPECT_EQ(Backend->Windows.size(), 1u);
}

TEST_F(PreviewerTest, FirstFrameOpensAWindowOfItsSizeFromTheMainThread) {
    auto previewer = std::make_unique<TPreviewer>();
    TBitmap24 picture(32, 24);
    EXPECT_TRUE(previewer->ShowFrame(picture, 7, 3723045678));

    ASSERT_EQ(Backend->Windows.size(), 1u);
    const TWindowRecord& window = *Backend->Windows[0];
    EXPECT_EQ(window.Width, 32);
    EXPECT_EQ(window.Height, 24);
    ASSERT_EQ(window.Paints.size(), 1u);
    // The same address, so the caller's picture reaches the window without a copy in between.
    EXPECT_EQ(window.Paints[0].Picture, &picture);
    EXPECT_EQ(window.Paints[0].Caption, "01:02:03.045");
    EXPECT_EQ(previewer->FrameNumber(), 7);
    EXPECT_EQ(previewer->Time(), 3723045678);
    EXPECT_FALSE(Backend->CallerThreads().empty());
    // The work is handed over from the thread that called ShowFrame, not from a helper thread of
    // the previewer.
    for (std::thread::id caller : Backend->CallerThreads())
        EXPECT_EQ(caller, std::this_thread::get_id());

    // Destroying the previewer destroys its window. The reference to the record stays good because
    // the back end still holds it.
    previewer.reset();
    EXPECT_TRUE(window.Released);
}

TEST_F(PreviewerTest, LaterPicturesOfAnotherSizeKeepTheWindow) {
    TPreviewer previewer;
    TBitmap24 first(32, 24), smaller(16, 8), larger(64, 48);
    EXPECT_TRUE(previewer.ShowFrame(first, 1, 0));
    EXPECT_TRUE(previewer.ShowFrame(smaller, 2, 40000));
    // A frame without a usable time is shown all the same, with N/A as its caption.
    EXPECT_TRUE(previewer.ShowFrame(larger, 3, INT64_MIN));

    ASSERT_EQ(Backend->Windows.size(), 1u);
    const TWindowRecord& window = *Backend->Windows[0];
    EXPECT_EQ(window.Width, 32);
    EXPECT_EQ(window.Height, 24);
    ASSERT_EQ(window.Paints.size(), 3u);
    // Pictures go to the window in their own size; neither is the window remade nor the picture
    // replaced by a scaled one.
    EXPECT_EQ(window.Paints[1].Picture, &smaller);
    EXPECT_EQ(window.Paints[1].Caption, "00:00:00.040");
    EXPECT_EQ(window.Paints[2].Picture, &larger);
    EXPECT_EQ(window.Paints[2].Caption, "N/A");
    EXPECT_EQ(previewer.FrameNumber(), 3);
}

TEST_F(PreviewerTest, ClosedWindowEndsPreviewingForGood) {
    auto previewer = std::make_unique<TPreviewer>();
    TBitmap24 picture(16, 16);
    EXPECT_TRUE(previewer->ShowFrame(picture, 1, 1000));
    // This only sets a flag that the window reports through Closed(), so the previewer learns of
    // it at the next frame.
    Backend->CloseWindow(0);

    EXPECT_FALSE(previewer->ShowFrame(picture, 2, 2000));
    EXPECT_FALSE(previewer->ShowFrame(picture, 3, 3000));
    // Still the one request from the first frame: a closed window is not opened again.
    EXPECT_EQ(Backend->WindowRequests, 1);
    const TWindowRecord& window = *Backend->Windows[0];
    EXPECT_EQ(window.Paints.size(), 1u);
    // Number and time stay those of the last frame shown, 1 and 1000, not of the ones turned down.
    EXPECT_EQ(previewer->FrameNumber(), 1);
    EXPECT_EQ(previewer->Time(), 1000);

    previewer.reset();
    EXPECT_TRUE(window.Released);
}

TEST_F(PreviewerTest, RefusedWindowEndsPreviewing) {
    Backend->RefuseWindows = true;
    TPreviewer previewer;
    TBitmap24 picture(16, 16);
    EXPECT_FALSE(previewer.ShowFrame(picture, 1, 0));
    // The second frame has to fail without another request; one refusal settles it for this
    // previewer.
    EXPECT_FALSE(previewer.ShowFrame(picture, 2, 0));
    EXPECT_EQ(Backend->WindowRequests, 1);
}

// The inner block makes the destructor run before the checks, so neither construction nor
// destruction may hand work to the main thread.
TEST_F(PreviewerTest, WithoutFramesNoWindowIsMade) {
    { TPreviewer previewer; }
    EXPECT_EQ(Backend->WindowRequests, 0);
    EXPECT_TRUE(Backend->CallerThreads().empty());
}

} // namespace
} // namespace tessaly
