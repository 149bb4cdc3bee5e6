/*
 * Runs the frame-hook list against real loadable plug-ins and checks how they are loaded, called
 * and refused, and what one of them draws. Words pass through TArgs into FrameHookAdd, which puts
 * an instance on the fixture's List or returns a negative code; FrameHookProcess then hands a
 * picture along the list, and FrameHookRelease ends the instances and nulls the list. Recording
 * plug-ins keep their call log inside the module, so TRecorded opens the same path, clears the log
 * and reads it back. The module table outlives a single list, so tests compare its count with an
 * earlier reading, not a fixed number.
 */
#include "media/AVUtilHlpr.h"
#include "media/FrameHook.h"
#include "media/LibAV.h"
#include "media/TextFormat.h"
#include "support/LogCapture.h"
#include "support/TestMedia.h"
#include "tools/hooks/testhook.h"

#include <cctype>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tessaly {
namespace {

using TLines = std::vector<std::pair<int, std::string>>;

// An argument vector as a session builds it from the option text: the words, then a null.
class TArgs {
public:
    explicit TArgs(std::vector<std::string> words) : Words(std::move(words)) {
        // The pointers lead into the strings held by Words, so they are taken after the vector has
        // been moved in. Changing Words later would leave them stale.
        for (std::string& word : Words)
            Pointers.push_back(word.data());
        // The closing null is not counted: two words give Count() 2 and a vector of three
        // pointers.
        Pointers.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(Words.size()); }
    char** Vector() { return Pointers.data(); }

private:
    std::vector<std::string> Words;
    std::vector<char*> Pointers;
};

// The call log of one of the recording plug-ins, read through its own exports. Opening it
// here shares the module the registry loads.
class TRecorded {
public:
    explicit TRecorded(const char* path) : Module(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(Module, nullptr) << dlerror();
        // The log lives in the module and may still hold calls from earlier tests, so it is
        // cleared here. A TRecorded must therefore exist before the calls it is meant to see.
        Symbol<THookResetCalls>("HookResetCalls")();
    }
    // Gives back this object's own reference; a module that the registry holds as well stays
    // loaded.
    ~TRecorded() { dlclose(Module); }
    // A copy would close the same handle a second time.
    TRecorded(const TRecorded&) = delete;
    TRecorded& operator=(const TRecorded&) = delete;

    // Copies the records out, so a result already taken does not grow when the plug-in is called
    // again.
    std::vector<THookCall> Calls() const {
        std::vector<THookCall> calls;
        for (int i = 0; i < Symbol<THookCallCount>("HookCallCount")(); ++i)
            calls.push_back(*Symbol<THookCallAt>("HookCallAt")(i));
        return calls;
    }
    // One letter for a call, in the order they came: C for configure, P for process, R for
    // release. Two pictures through a plug-in without the other two entry points give "PP".
    std::string Kinds() const {
        std::string kinds;
        for (const THookCall& call : Calls())
            kinds += call.Kind;
        return kinds;
    }
    // Looked up when asked for, so a recording plug-in without this export can still be opened and
    // read.
    int ProcessCalls() const { return Symbol<TCounterCalls>("CounterCalls")(); }

private:
    // dlsym knows nothing of types: TFunction has to match the export's real signature. A missing
    // name throws here instead of being called through null.
    template <typename TFunction> TFunction* Symbol(const char* name) const {
        auto* function = reinterpret_cast<TFunction*>(dlsym(Module, name));
        if (!function)
            throw std::runtime_error(std::string("test plug-in lacks ") + name);
        return function;
    }

    void* Module;
};

// "a b c" as {"a", "b", "c"}.
std::vector<std::string> Split(const std::string& text) {
    // Extraction skips runs of blanks, so no empty word can come out.
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The pointers belong to the list and are dead once it is released.
std::vector<TFrameHookEntry*> Entries(TFrameHookEntry* list) {
    std::vector<TFrameHookEntry*> entries;
    for (; list; list = list->Next)
        entries.push_back(list);
    return entries;
}

class FrameHook : public ::testing::Test {
protected:
    void SetUp() override { test::BindLibraries(); }
    // Runs too when the list stayed empty or the test has released it already, so FrameHookRelease
    // has to accept a null list.
    void TearDown() override { FrameHookRelease(List); }

    int Add(std::vector<std::string> words) {
        // The vector dies when Add returns; a plug-in that wants its arguments later has to copy
        // them during the call.
        TArgs args(std::move(words));
        return FrameHookAdd(List, args.Count(), args.Vector());
    }

    TFrameHookEntry* List = nullptr;
};

TEST_F(FrameHook, SamePluginTwiceIsLoadedOnceAndRunsAsTwoInstancesInOrder) {
    TRecorded recorder(HOOK_RECORDER);
    // Another test in this process may have loaded the recorder before. Then the count must stay
    // as it is; otherwise it rises by one for the two adds together.
    const bool known = HookModules().Find(HOOK_RECORDER) != nullptr;
    const std::size_t modules = HookModules().Count();

    ASSERT_EQ(Add({HOOK_RECORDER, "first"}), 0);
    ASSERT_EQ(Add({HOOK_RECORDER, "second", "more"}), 0);
    EXPECT_EQ(HookModules().Count(), modules + (known ? 0 : 1));
    EXPECT_NE(HookModules().Find(HOOK_RECORDER), nullptr);

    std::vector<TFrameHookEntry*> entries = Entries(List);
    ASSERT_EQ(entries.size(), 2u);
    void* first = entries[0]->Context;
    void* second = entries[1]->Context;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Distinct contexts are what tells the two instances apart in the log below.
    ASSERT_NE(first, second);

    // 16x8 in 4:2:0 takes 128 bytes of Y and 32 each of U and V, 192 in all, so U starts at 128
    // and V at 160.
    uint8_t pixels[16 * 8 * 3 / 2] = {};
    THookPicture picture{{pixels, pixels + 128, pixels + 160, nullptr}, {16, 8, 8, 0}};
    FrameHookProcess(List, &picture, AV_PIX_FMT_YUV420P, 16, 8, 40000);
    FrameHookProcess(List, &picture, AV_PIX_FMT_YUV420P, 16, 8, 80000);
    // Released here and not left to TearDown, so that the release calls are in the log when it is
    // read. From now on the contexts serve as plain values to compare.
    FrameHookRelease(List);
    EXPECT_EQ(List, nullptr);

    using TCall = std::tuple<char, void*, int64_t>;
    std::vector<TCall> calls;
    for (const THookCall& call : recorder.Calls()) {
        calls.emplace_back(call.Kind, call.Context, call.Pts);
        if (call.Kind == 'C') {
            EXPECT_EQ(call.HighestIndex, 63);
        } else if (call.Kind == 'P') {
            EXPECT_EQ(call.Picture, &picture);
            EXPECT_EQ(std::tie(call.PixelFormat, call.Width, call.Height),
                      std::make_tuple(int(AV_PIX_FMT_YUV420P), 16, 8));
        }
    }
    // A picture passes through the whole list before the next one starts, and release follows the
    // order of adding, not the reverse.
    const std::vector<TCall> expected = {
        {'C', first, 0},     {'C', second, 0},     {'P', first, 40000}, {'P', second, 40000},
        {'P', first, 80000}, {'P', second, 80000}, {'R', first, 0},     {'R', second, 0}};
    EXPECT_EQ(calls, expected);
    ASSERT_EQ(recorder.Calls().size(), expected.size());
    // The file name counts as an argument: path and "first" make 2, path, "second" and "more" make
    // 3.
    EXPECT_EQ(recorder.Calls()[0].Argc, 2);
    EXPECT_EQ(recorder.Calls()[1].Argc, 3);
}

TEST_F(FrameHook, ModuleNamesAreComparedWithoutLetterCase) {
    ASSERT_EQ(Add({HOOK_RECORDER}), 0);
    const std::size_t modules = HookModules().Count();
    // No such file exists on a case-sensitive file system: only the table can supply it.
    std::string shouted = HOOK_RECORDER;
    // The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
    // which a plain char may hold.
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Were the path without lower-case letters, the rest would pass without proving anything.
    ASSERT_NE(shouted, HOOK_RECORDER);
    EXPECT_EQ(Add({shouted}), 0);
    EXPECT_EQ(HookModules().Count(), modules);
    EXPECT_EQ(HookModules().Find(shouted), HookModules().Find(HOOK_RECORDER));
}

TEST_F(FrameHook, PluginWithoutConfigureTakesNoArgumentsAndGetsNilContext) {
    TRecorded counter(HOOK_COUNTER);
    ASSERT_EQ(Add({HOOK_COUNTER}), 0);
    ASSERT_EQ(Entries(List).size(), 1u);
    // The missing entry points show as null in the list entry, and processing and releasing must
    // both cope with that.
    EXPECT_EQ(List->Configure, nullptr);
    EXPECT_EQ(List->Release, nullptr);
    EXPECT_EQ(List->Context, nullptr);

    // Four pixels of three bytes make the line size of 12; a packed format uses the first plane
    // alone.
    uint8_t pixels[4 * 4 * 3] = {};
    THookPicture picture{{pixels, nullptr, nullptr, nullptr}, {12, 0, 0, 0}};
    FrameHookProcess(List, &picture, AV_PIX_FMT_RGB24, 4, 4, 0);
    FrameHookProcess(List, &picture, AV_PIX_FMT_RGB24, 4, 4, 40000);
    FrameHookRelease(List);
    EXPECT_EQ(List, nullptr);
    EXPECT_EQ(counter.ProcessCalls(), 2);
    ASSERT_EQ(counter.Kinds(), "PP");
    for (const THookCall& call : counter.Calls())
        EXPECT_EQ(call.Context, nullptr);
}

TEST_F(FrameHook, CountBelowOneIsRefusedWhateverTheVectorHolds) {
    // The vector holds a loadable file name, so the refusal can come from the count alone.
    TArgs args({HOOK_COUNTER});
    EXPECT_EQ(FrameHookAdd(List, 0, args.Vector()), -2);
    EXPECT_EQ(List, nullptr);
}

// Every failure leaves a list that already holds an instance as it was.
struct TFailureCase {
    const char* Name;
    std::vector<std::string> Words;
    int Code;           // -1: the line is dlerror()'s text; -12: av_mallocz fails
    const char* Line;   // format of the one error line, given the file name; or null
    const char* Called; // what a recording plug-in saw afterwards; null for no plug-in
};

// An empty Called means the plug-in was loaded but none of its recorded entry points ran, while
// "C" means Configure ran and refused. A row with Called set needs a plug-in with the log exports,
// since the test opens it through TRecorded.
const TFailureCase FailureCases[] = {
    {"NoFileName", {}, -2, nullptr, nullptr},
    {"EmptyFileName", {""}, -2, nullptr, nullptr},
    {"MissingFile", {"/nonexistent/libnohook.so", "1"}, -1, nullptr, nullptr},
    {"MissingBareName", {"libtessaly-nohook.so"}, -1, nullptr, nullptr},
    {"NoProcess", {HOOK_NOPROCESS}, -2, "Failed to find Process entrypoint in %s\n", ""},
    {"ArgsWithoutConfigure",
     {HOOK_COUNTER, "1"},
     -2,
     "Failed to find Configure entrypoint in %s\n",
     ""},
    {"ConfigureRefuses", {HOOK_BADCONFIGURE, "1"}, -22, "Failed to Configure %s\n", "C"},
    {"NoMemoryForEntry", {HOOK_COUNTER}, -12, nullptr, ""},
};

// GoogleTest finds this by argument type and prints the row's name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const TFailureCase& row, std::ostream* out) {
    *out << row.Name;
}

// Adds the parameter to the existing fixture, so TEST_P bodies keep List, Add and the release in
// TearDown.
class FrameHookFailure : public FrameHook, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(FrameHookFailure, ReturnsItsCodeLogsItsLineAndLeavesTheListAsItWas) {
    const TFailureCase& row = GetParam();
    // This healthy instance is the list that has to survive the failure unchanged.
    ASSERT_EQ(Add({HOOK_RECORDER}), 0);
    TFrameHookEntry* before = List;
    std::unique_ptr<TRecorded> plugin;
    if (row.Called)
        plugin = std::make_unique<TRecorded>(row.Words[0].c_str());

    TLines expected;
    if (row.Code == -1) {
        // The loader's wording differs between systems, so the expected line is taken from a
        // failing dlopen of the same name. dlerror() forgets its message once read, hence the
        // single read that follows.
        ASSERT_EQ(dlopen(row.Words[0].c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
        expected.emplace_back(AV_LOG_ERROR, std::string(dlerror()) + "\n");
    } else if (row.Line) {
        expected.emplace_back(AV_LOG_ERROR, FormatText(row.Line, row.Words[0].c_str()));
    }

    // av_mallocz is reached through a pointer that can be swapped. The real one is kept so that it
    // can be put back after the one call under test.
    auto* mallocz = av::av_mallocz;
    if (row.Code == -12)
        av::av_mallocz = [](size_t) -> void* { return nullptr; };
    int code;
    TLines lines;
    {
        // The capture covers just the call under test, and its lines are copied out before it
        // ends.
        test::TLogCapture log;
        code = Add(row.Words);
        lines = log.Lines();
    }
    // Put back before any check can leave the test; otherwise later tests would run with an
    // allocator that fails.
    av::av_mallocz = mallocz;

    EXPECT_EQ(code, row.Code);
    EXPECT_EQ(lines, expected);
    // Same head and no successor: the refused instance was put neither in front nor behind.
    EXPECT_EQ(List, before);
    EXPECT_EQ(before->Next, nullptr);
    if (row.Code == -1) {
        // A file that could not be loaded must leave no entry in the module table.
        EXPECT_EQ(HookModules().Find(row.Words[0]), nullptr);
    }
    if (plugin) {
        // Loaded, so kept; the refused instance is never processed nor released.
        EXPECT_NE(HookModules().Find(row.Words[0]), nullptr);
        uint8_t pixel[3] = {};
        THookPicture picture{{pixel, nullptr, nullptr, nullptr}, {3, 0, 0, 0}};
        // Picture and release go through the surviving list. If the refused instance were still on
        // it, its log would gain a P or an R beyond what the row expects.
        FrameHookProcess(List, &picture, AV_PIX_FMT_RGB24, 1, 1, 0);
        FrameHookRelease(List);
        EXPECT_EQ(plugin->Kinds(), row.Called);
    }
}

// Row names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, FrameHookFailure, ::testing::ValuesIn(FailureCases),
                         [](const auto& test) { return test.param.Name; });

// A picture with padding at the end of every line, filled with a background value.
struct TPlanes {
    TPlanes(int format, int width, int height) {
        const bool packed = format == AV_PIX_FMT_RGB24 || format == AV_PIX_FMT_BGR24;
        const int planes = packed ? 1 : format == AV_PIX_FMT_NV12 ? 2 : 3;
        int shiftX = 0, shiftY = 0;
        if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_NV12)
            shiftX = shiftY = 1;
        else if (format == AV_PIX_FMT_YUV422P)
            shiftX = 1;
        for (int i = 0; i < planes; ++i) {
            // Chroma sizes round up, so the odd last column and row keep their samples: 13x9 in
            // 4:2:0 gives 7x5, since (13 + 1) >> 1 is 7 and (9 + 1) >> 1 is 5.
            Width[i] = i == 0 ? width : (width + (1 << shiftX) - 1) >> shiftX;
            Height[i] = i == 0 ? height : (height + (1 << shiftY) - 1) >> shiftY;
            // The second plane of NV12 holds U and V side by side, two bytes to a position.
            BytesPerPixel[i] = packed ? 3 : format == AV_PIX_FMT_NV12 && i == 1 ? 2 : 1;
            // Five spare bytes a line, 13 + 5 = 18 for luma, expose code that takes the width for
            // the line size.
            Picture.linesize[i] = Width[i] * BytesPerPixel[i] + 5;
            // The planes start as 0x11, 0x22 and 0x33, so a mix-up between them shows.
            Bytes[i].assign(static_cast<size_t>(Picture.linesize[i]) * Height[i],
                            static_cast<uint8_t>(0x11 * (i + 1)));
            // The picture points into Bytes, which must not be resized from here on. Unused planes
            // keep a null pointer, and that ends the checking loop.
            Picture.data[i] = Bytes[i].data();
        }
        ShiftX = shiftX;
        ShiftY = shiftY;
    }

    THookPicture Picture{};
    std::vector<uint8_t> Bytes[4];
    int Width[4] = {}, Height[4] = {}, BytesPerPixel[4] = {};
    int ShiftX = 0, ShiftY = 0;
};

struct TBoxCase {
    const char* Name;
    int Format;
    const char* Arguments;         // x y width height colour
    std::vector<uint8_t> Expected; // per plane (Y U V), or the packed pixel's bytes
    int Clip[4];                   // the box clipped to the 13x9 picture: x0 y0 x1 y1
};

// The Y U V triples are limited-range BT.601 values, red being 81, 90, 240. Clipping is worked out
// by hand: a box at -3,-2 of 5x4 ends at 2,2, which leaves 0,0 to 2,2.
const TBoxCase BoxCases[] = {
    {"Yuv420EvenRed", AV_PIX_FMT_YUV420P, "2 4 6 4 ff0000", {81, 90, 240}, {2, 4, 8, 8}},
    {"Yuv420OddGreen", AV_PIX_FMT_YUV420P, "3 1 3 3 00ff00", {145, 54, 34}, {3, 1, 6, 4}},
    {"Yuv420ClippedBlue", AV_PIX_FMT_YUV420P, "9 5 40 40 0000FF", {41, 240, 110}, {9, 5, 13, 9}},
    {"Yuv420ClippedWhite", AV_PIX_FMT_YUV420P, "-3 -2 5 4 ffffff", {235, 128, 128}, {0, 0, 2, 2}},
    {"Yuv422Red", AV_PIX_FMT_YUV422P, "1 2 4 3 ff0000", {81, 90, 240}, {1, 2, 5, 5}},
    {"Yuv444Red", AV_PIX_FMT_YUV444P, "1 2 4 3 ff0000", {81, 90, 240}, {1, 2, 5, 5}},
    {"Rgb24", AV_PIX_FMT_RGB24, "1 1 3 2 123456", {0x12, 0x34, 0x56}, {1, 1, 4, 3}},
    {"Bgr24", AV_PIX_FMT_BGR24, "1 1 3 2 123456", {0x56, 0x34, 0x12}, {1, 1, 4, 3}},
    {"OutsidePicture", AV_PIX_FMT_YUV420P, "20 20 4 4 ff0000", {}, {}},
    {"OtherFormatUntouched", AV_PIX_FMT_NV12, "1 1 4 4 ff0000", {}, {}},
};

void PrintTo(const TBoxCase& row, std::ostream* out) {
    *out << row.Name;
}

class FrameHookDrawBox : public FrameHook, public ::testing::WithParamInterface<TBoxCase> {};

TEST_P(FrameHookDrawBox, PaintsTheClippedBoxInItsColourAndNothingElse) {
    const TBoxCase& row = GetParam();
    ASSERT_EQ(Add(Split(std::string(DRAWBOX_HOOK) + " " + row.Arguments)), 0);

    TPlanes planes(row.Format, 13, 9);
    const std::vector<uint8_t> background[4] = {planes.Bytes[0], planes.Bytes[1], planes.Bytes[2],
                                                planes.Bytes[3]};
    FrameHookProcess(List, &planes.Picture, row.Format, 13, 9, 0);

    const bool packed = row.Format == AV_PIX_FMT_RGB24 || row.Format == AV_PIX_FMT_BGR24;
    for (int i = 0; i < 4 && planes.Picture.data[i]; ++i) {
        // Chroma positions are scaled back to picture pixels. In Yuv420OddGreen the box spans x 3
        // to 6: sample 1 covers pixels 2 and 3 and is painted, sample 3 covers 6 and 7 and is not.
        const int shiftX = i == 0 ? 0 : planes.ShiftX, shiftY = i == 0 ? 0 : planes.ShiftY;
        const int step = planes.BytesPerPixel[i];
        for (size_t at = 0; at < planes.Bytes[i].size(); ++at) {
            // Padding bytes come out with x at or beyond the plane's width, so they count as
            // outside and must keep the background.
            const int x = static_cast<int>(at % planes.Picture.linesize[i]) / step;
            const int y = static_cast<int>(at / planes.Picture.linesize[i]);
            // A sample takes the colour when any picture pixel it covers lies in the box.
            const bool inside = !row.Expected.empty() && x < planes.Width[i] &&
                                (x + 1) << shiftX > row.Clip[0] && x << shiftX < row.Clip[2] &&
                                (y + 1) << shiftY > row.Clip[1] && y << shiftY < row.Clip[3];
            // Packed rows list the bytes of one pixel, so the byte is picked by its place in the
            // line. The line size has to be taken off first: lines are 44 bytes long, and byte 44
            // opens a pixel although 44 % 3 is 2.
            const uint8_t want =
                inside ? row.Expected[packed ? at % planes.Picture.linesize[i] % 3 : i]
                       : background[i][at];
            ASSERT_EQ(planes.Bytes[i][at], want) << "plane " << i << " at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameHookDrawBox, ::testing::ValuesIn(BoxCases),
                         [](const auto& test) { return test.param.Name; });

TEST_F(FrameHook, DrawBoxRefusesBadArguments) {
    // A missing word, a surplus one, numbers with letters in them, sizes that are zero, negative
    // or too large for an int, and colours that are not exactly six hex digits. Negative positions
    // are absent because they are allowed and get clipped.
    for (const char* arguments :
         {"1 1 4 4", "1 1 4 4 ff0000 x", "a 1 4 4 ff0000", "1 1x 4 4 ff0000", "1 1 0 4 ff0000",
          "1 1 4 -4 ff0000", "1 1 99999999999 4 ff0000", "1 1 4 4 ff00", "1 1 4 4 gg0000",
          "1 1 4 4 ff00001", "1 1 4 4 #ff000"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(Add(Split(std::string(DRAWBOX_HOOK) + " " + arguments)), -22);
    }
    // None of the refusals may leave an instance behind.
    EXPECT_EQ(List, nullptr);
}

} // namespace
} // namespace tessaly
