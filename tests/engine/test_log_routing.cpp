/*
 * Checks the path a message takes from av::av_log through the installed callback to the registered
 * log targets: pieces are joined per thread, split at line feeds, filtered by level, prefixed and
 * then delivered. Each test builds one or more TTestComponent objects, which register themselves,
 * logs through the library, and reads back what arrived. Delivery enters at RouteLibraryLine,
 * which finds the task of the logging thread and hands the line to DoLog for recording under a
 * mutex. The fixture installs the callback before each test and gives the library its default one
 * back afterwards.
 */
#include "engine/LogRouting.h"
#include "media/AVUtilHlpr.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

namespace tessaly {
namespace {

// One line as recorded: Index is the task of the logging thread, or -1 if it has none, and Level
// is already converted by ToLogLevel.
struct TLine {
    int Index;
    TLogLevel Level;
    std::string Text;
};

// A stand-in for the engine component: its own task list maps threads to task indexes.
class TTestComponent : public TLogTarget {
public:
    // Registering in the constructor body and removing in the destructor body means the mutex, map
    // and vector exist for as long as the target is registered.
    TTestComponent() { AddLogTarget(this); }
    ~TTestComponent() override { RemoveLogTarget(this); }

    void AddTask(std::thread::id thread, int index) {
        std::lock_guard guard(Lock);
        Tasks[thread] = index;
    }

    void RouteLibraryLine(std::thread::id thread, int level, const std::string& line) override {
        int index;
        {
            // The lock covers the lookup only. DoLog takes the same non-recursive mutex, so
            // calling it inside this block would deadlock.
            std::lock_guard guard(Lock);
            auto found = Tasks.find(thread);
            index = found == Tasks.end() ? -1 : found->second;
        }
        DoLog(index, level, line);
    }

    // The engine's own lines come here directly, without threshold, prefix or splitting.
    void DoLog(int index, int level, const std::string& text) {
        std::lock_guard guard(Lock);
        Received.push_back({index, ToLogLevel(level), text});
    }

    // Returns a copy made under the lock, so a test can inspect it while other threads still log.
    std::vector<TLine> Lines() {
        std::lock_guard guard(Lock);
        return Received;
    }

private:
    std::mutex Lock;
    std::map<std::thread::id, int> Tasks;
    std::vector<TLine> Received;
};

// A logging context of the libraries' shape: its first field points to its class.
struct TFakeCodecContext {
    // The callback receives the context as an untyped pointer and reads the class pointer from its
    // start, so no field may go in front of this one.
    const AVClass* Class;
};
const char* FakeItemName(void*) {
    return "mpeg4";
}
// Value initialisation zeroes every field not named here. The expected prefix shows the item name
// "mpeg4", not this class name.
const AVClass FakeClass = [] {
    AVClass fake{};
    fake.class_name = "AVCodecContext";
    fake.item_name = FakeItemName;
    return fake;
}();

class LogRouting : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
    void SetUp() override {
        InstallLogCallback();
        // Level 1 is llInfo, so AV_LOG_INFO lines get through. Setting it for each test also
        // undoes the 0 that the threshold test leaves behind.
        SetLibraryLogLevel(1);
        ClearLogList();
    }
    void TearDown() override {
        // The callback is process-wide; left in place it would also serve later suites in the same
        // program.
        av::av_log_set_callback(av::av_log_default_callback);
        ClearLogList();
    }
};

TEST_F(LogRouting, LevelsMapInOrder) {
    // Values beyond either end are clamped: -5 becomes llQuiet and 9 becomes llAll.
    const std::pair<int, TLogLevel> engine[] = {{-5, llQuiet}, {-1, llQuiet}, {0, llError},
                                                {1, llInfo},   {2, llDebug},  {3, llAll},
                                                {9, llAll}};
    for (auto [level, expected] : engine)
        EXPECT_EQ(ToLogLevel(level), expected) << level;
    const std::pair<int, int> library[] = {
        {AV_LOG_QUIET, -1},  {AV_LOG_PANIC, 0},   {AV_LOG_FATAL, 0},
        {AV_LOG_ERROR, 0},   {AV_LOG_WARNING, 0}, {AV_LOG_INFO, 1},
        {AV_LOG_VERBOSE, 2}, {AV_LOG_DEBUG, 2},   {AV_LOG_TRACE, 3}};
    for (auto [level, expected] : library) {
        EXPECT_EQ(LibraryToEngineLevel(level), expected) << level;
        // Several library levels share one engine level, so only the trip from engine to library
        // and back can be exact.
        EXPECT_EQ(LibraryToEngineLevel(EngineToLibraryLevel(expected)), expected);
    }
}

TEST_F(LogRouting, PiecesOnOneThreadMakeOneLineWithThePrefixInFront) {
    TTestComponent component;
    TFakeCodecContext context{&FakeClass};
    av::av_log(&context, AV_LOG_INFO, "frame %d ", 7);
    // No line feed has come yet, so the first piece must still be held back.
    EXPECT_TRUE(component.Lines().empty());
    av::av_log(&context, AV_LOG_INFO, "is %s\n", "broken");
    auto lines = component.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // "[", the context's name, " @ ", the class record's address in upper-case hex, "]".
    const std::string& text = lines[0].Text;
    const std::string head = "[mpeg4 @ ", tail = "]frame 7 is broken";
    // The head has 9 characters and the tail 18, so a text longer than 34 leaves at least 8 digits
    // for the address.
    ASSERT_GT(text.size(), head.size() + tail.size() + 7) << text;
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    std::string address = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
    EXPECT_EQ(lines[0].Level, llInfo);
    EXPECT_EQ(lines[0].Index, -1);
}

TEST_F(LogRouting, LineFeedsSplitAndTheRestWaits) {
    TTestComponent component;
    // Delivers "one" and "two" and holds "thr", which the next call completes to "three". The lone
    // line feed after that makes an empty fourth line.
    av::av_log(nullptr, AV_LOG_ERROR, "one\ntwo\nthr");
    av::av_log(nullptr, AV_LOG_ERROR, "ee\n");
    av::av_log(nullptr, AV_LOG_ERROR, "\n");
    auto lines = component.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].Text, "one");
    EXPECT_EQ(lines[1].Text, "two");
    EXPECT_EQ(lines[2].Text, "three");
    EXPECT_EQ(lines[3].Text, "");
    EXPECT_EQ(lines[0].Level, llError);
}

TEST_F(LogRouting, ThresholdDropsLibraryLinesButNotTheEnginesOwn) {
    TTestComponent component;
    SetLibraryLogLevel(0); // the component's llError
    // Info maps to 1, above the threshold of 0, and is dropped; the warning maps to 0 and passes.
    av::av_log(nullptr, AV_LOG_INFO, "library chatter\n");
    av::av_log(nullptr, AV_LOG_WARNING, "library warning\n");
    component.DoLog(-1, 1, "engine warning");
    auto lines = component.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Text, "library warning");
    EXPECT_EQ(lines[0].Level, llError);
    EXPECT_EQ(lines[1].Text, "engine warning");
    EXPECT_EQ(lines[1].Level, llInfo);
}

TEST_F(LogRouting, EveryComponentGetsEveryLineWithItsOwnTask) {
    TTestComponent first, second;
    first.AddTask(std::this_thread::get_id(), 3);
    av::av_log(nullptr, AV_LOG_INFO, "shared\n");
    ASSERT_EQ(first.Lines().size(), 1u);
    ASSERT_EQ(second.Lines().size(), 1u);
    EXPECT_EQ(first.Lines()[0].Index, 3);
    // The task was added to the first component only, so the same line has no task in the second.
    EXPECT_EQ(second.Lines()[0].Index, -1);
    EXPECT_EQ(second.Lines()[0].Text, "shared");
    { TTestComponent gone; }
    // The component made and destroyed in the block above must no longer be called.
    av::av_log(nullptr, AV_LOG_INFO, "after\n");
    EXPECT_EQ(first.Lines().size(), 2u);
}

TEST_F(LogRouting, InterleavedThreadsKeepTheirOwnLines) {
    TTestComponent component;
    // tasksKnown holds both workers until their ids are registered, firstPieces keeps two
    // unfinished lines pending at once, and secondPieces lets A finish before B, which fixes the
    // order checked below.
    std::latch tasksKnown(1), firstPieces(2), secondPieces(1);
    auto worker = [&](const char* name, bool leads) {
        tasksKnown.wait();
        av::av_log(nullptr, AV_LOG_INFO, "%s begins ", name);
        firstPieces.arrive_and_wait();
        if (!leads)
            secondPieces.wait();
        av::av_log(nullptr, AV_LOG_INFO, "and %s ends\n", name);
        if (leads)
            secondPieces.count_down();
    };
    std::thread a(worker, "A", true), b(worker, "B", false);
    component.AddTask(a.get_id(), 0);
    component.AddTask(b.get_id(), 1);
    tasksKnown.count_down();
    a.join();
    b.join();
    auto lines = component.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Text, "A begins and A ends");
    EXPECT_EQ(lines[1].Text, "B begins and B ends");
    EXPECT_EQ(lines[0].Index, 0);
    EXPECT_EQ(lines[1].Index, 1);
}

TEST_F(LogRouting, LongMessagesAreNeitherCutNorOverflowed) {
    TTestComponent component;
    std::string big(5000, 'x');
    av::av_log(nullptr, AV_LOG_INFO, "%s\n", big.c_str());
    // A line that never ends is delivered once it reaches the limit, nothing lost.
    std::string endless(LogLineLimit + 10, 'y');
    av::av_log(nullptr, AV_LOG_INFO, "%s", endless.c_str());
    // Arrives as a line of its own, which shows that delivering the endless one emptied the
    // pending text.
    av::av_log(nullptr, AV_LOG_INFO, "tail\n");
    auto lines = component.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Text, big);
    EXPECT_EQ(lines[1].Text, endless);
    EXPECT_EQ(lines[2].Text, "tail");
}

TEST_F(LogRouting, ManyThreadsLoggingAtOnceLoseAndTearNothing) {
    TTestComponent component;
    constexpr int Threads = 8, Messages = 400;
    std::vector<std::thread> workers;
    // Eight workers and the main thread. The main thread counts down only after every AddTask, so
    // no line can arrive with index -1.
    std::latch start(Threads + 1);
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int m = 0; m < Messages; ++m) {
                av::av_log(nullptr, AV_LOG_INFO, "thread %d ", t);
                av::av_log(nullptr, AV_LOG_INFO, "message %d", m);
                av::av_log(nullptr, AV_LOG_INFO, " done\n");
            }
        });
    for (int t = 0; t < Threads; ++t)
        component.AddTask(workers[t].get_id(), t);
    start.count_down();
    for (auto& worker : workers)
        worker.join();
    auto lines = component.Lines();
    // 8 threads times 400 messages make 3200 lines out of 9600 calls.
    ASSERT_EQ(lines.size(), size_t(Threads * Messages));
    std::vector<int> next(Threads, 0);
    for (const TLine& line : lines) {
        int thread = -1, message = -1;
        ASSERT_EQ(std::sscanf(line.Text.c_str(), "thread %d message %d done", &thread, &message), 2)
            << line.Text;
        // sscanf returns 2 even when the text after the second number is wrong, so the whole line
        // is rebuilt and compared.
        ASSERT_EQ(line.Text, "thread " + std::to_string(thread) + " message " +
                                 std::to_string(message) + " done");
        // The range is asserted before thread is used as an index into next.
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, Threads);
        EXPECT_EQ(line.Index, thread);
        EXPECT_EQ(message, next[thread]++) << "lines of one thread arrive in order";
    }
}

} // namespace
} // namespace tessaly
