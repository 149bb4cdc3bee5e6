// Faults around a component run: a full file system, an output folder that cannot be written,
// an input removed or cut mid-run, a plug-in that refuses its arguments. A fault fails only its
// own task, with a text naming the file, touches no other file, and the run goes on.
#include "engine/EngineComponent.h"
#include "support/ComponentEvents.h"
#include "support/FileSizeCap.h"
#include "support/Privileges.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

using test::TEnd;

class Faults : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    static std::string ShortClip() {
        return test::MediaPath("mp4-h264-aac", "short", 320, 240, 25, 0.6);
    }

    // A task from input to output; false with the component's text when the output is refused.
    static bool AddTask(TCustomEngineComponent& component, const std::string& input,
                        const std::string& output, TOutputOptions out = CopyOptions()) {
        const int index = component.CreateTask(input, nullptr);
        EXPECT_GE(index, 0) << component.LastErrorText();
        if (component.AssignTaskOutput(index, output, &out))
            return true;
        // As the window and the command line do with a refused output.
        component.DeleteTask(index);
        return false;
    }
    static TOutputOptions CopyOptions() {
        TOutputOptions out;
        out.VideoCodec = "copy";
        out.AudioCodec = "copy";
        return out;
    }

    // Checks the run's two task ends: the first failed with the text, the second converted.
    void ExpectFailedThenConverted(const std::vector<TEnd>& ends, const std::string& text) {
        ASSERT_EQ(ends.size(), 3u);
        EXPECT_EQ(ends[0].Index, 0);
        EXPECT_FALSE(ends[0].Finished);
        EXPECT_TRUE(ends[0].Exception);
        EXPECT_EQ(ends[0].Message, text);
        EXPECT_EQ(ends[1].Index, 1);
        EXPECT_TRUE(ends[1].Finished);
        EXPECT_FALSE(ends[1].Exception) << ends[1].Message;
        TAVProbe probe;
        EXPECT_TRUE(probe.LoadFile(Dir.File("next.mkv"), "")) << probe.LastErrorText();
    }

    test::TTempDir Dir;
};

// A full file system shows while packets are written or, for an output that fits in the
// write buffer, only when the trailer is written.
TEST_F(Faults, FullFileSystemFailsTheTaskNamingItsOutput) {
    struct TCase {
        const char* Name;
        std::string Input, Output, Format;
        rlim_t Cap; // 0: none
        bool AtTrailer;
        std::string Text;
    };
    const std::string big = test::MediaPath("mp4-h264-aac", "5s", 320, 240, 25, 5.0);
    const std::string capped = Dir.File("capped.avi");
    const TCase cases[] = {
        {"file size cap", big, capped, "", 65536, false,
         "Could not write '" + capped + "': File too large"},
        {"no space while writing", big, "/dev/full", "avi", 0, false,
         "Could not write '/dev/full': No space left on device"},
        {"no space for the trailer", test::MediaPath("wav-u8"), "/dev/full", "wav", 0, true,
         "Could not write '/dev/full': No space left on device"},
    };
    const std::string next = ShortClip(), bystander = Dir.File("bystander.avi");
    std::ofstream(bystander, std::ios::binary) << std::string(100000, 'b');
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string input = test::FileBytes(c.Input);
        std::optional<test::TFileSizeCap> cap;
        if (c.Cap)
            cap.emplace(c.Cap);
        TEngineComponent component;
        ASSERT_TRUE(component.LoadMediaLibraries("", true));
        test::TEvents recorder(component);
        TOutputOptions out = CopyOptions();
        out.FileFormat = c.Format;
        ASSERT_TRUE(AddTask(component, c.Input, c.Output, out)) << component.LastErrorText();
        ASSERT_TRUE(AddTask(component, next, Dir.File("next.mkv"))) << component.LastErrorText();
        component.RunTasks(1);
        ExpectFailedThenConverted(recorder.RunEnds(), c.Text);
        cap.reset();
        EXPECT_EQ(recorder.Logged("Error writing the trailer of " + c.Output), c.AtTrailer)
            << "a failed write ends the run at once";
        EXPECT_EQ(test::FileBytes(c.Input), input);
        EXPECT_EQ(test::FileBytes(bystander), std::string(100000, 'b'));
        fs::remove(Dir.File("next.mkv"));
    }
}

// An output that cannot be created is refused when it is assigned (the window and the command
// line then drop the task); one whose folder goes away before the run fails in the run.
struct TFolderCase {
    const char* Name;
    // Makes the fault for the output given; true when it is for after the assignment.
    std::function<bool(const test::TTempDir& dir, std::string& output)> Fault;
};

// Failures name the case, not its bytes.
void PrintTo(const TFolderCase& c, std::ostream* os) {
    *os << c.Name;
}

class UnwritableOutputFolder : public Faults, public ::testing::WithParamInterface<TFolderCase> {};

TEST_P(UnwritableOutputFolder, FailsNamingTheOutputAndTheRunGoesOn) {
    const TFolderCase& c = GetParam();
    const test::TNoRootPowers user;
    std::string output;
    const bool afterAssignment = c.Fault(Dir, output);
    TEngineComponent component;
    ASSERT_TRUE(component.LoadMediaLibraries("", true));
    test::TEvents recorder(component);
    const std::string text = "Could not open '" + output + "'";
    EXPECT_EQ(AddTask(component, ShortClip(), output), afterAssignment);
    if (!afterAssignment)
        EXPECT_EQ(component.LastErrorText(), text);
    else
        fs::remove_all(fs::path(output).parent_path());
    ASSERT_TRUE(AddTask(component, ShortClip(), Dir.File("next.mkv")));
    component.RunTasks(1);
    const std::vector<TEnd> ends = recorder.RunEnds();
    if (afterAssignment) {
        ExpectFailedThenConverted(ends, text);
    } else {
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_TRUE(ends[0].Finished) << ends[0].Message;
    }
    EXPECT_FALSE(fs::exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnwritableOutputFolder,
    ::testing::Values(TFolderCase{"ReadOnlyFolder",
                                  [](const test::TTempDir& dir, std::string& output) {
                                      fs::create_directory(dir.File("locked"));
                                      fs::permissions(dir.File("locked"), fs::perms(0555));
                                      output = dir.File("locked/out.mkv");
                                      return false;
                                  }},
                      TFolderCase{"FolderIsAFile",
                                  [](const test::TTempDir& dir, std::string& output) {
                                      std::ofstream(dir.File("plain")) << "not a folder";
                                      output = dir.File("plain/out.mkv");
                                      return false;
                                  }},
                      TFolderCase{"FolderRemovedBeforeTheRun",
                                  [](const test::TTempDir& dir, std::string& output) {
                                      fs::create_directory(dir.File("gone"));
                                      output = dir.File("gone/out.mkv");
                                      return true;
                                  }}),
    [](const ::testing::TestParamInfo<TFolderCase>& test) { return test.param.Name; });

// An input removed while it is read is still whole to the run (the open file survives); one cut
// short ends early, and the task fails naming it, with its output complete up to the cut.
TEST_F(Faults, InputRemovedOrCutDuringTheRun) {
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Fault;
        bool Converted;
    } cases[] = {
        {"removed", [](const std::string& input) { fs::remove(input); }, true},
        {"cut to a third",
         [](const std::string& input) { fs::resize_file(input, fs::file_size(input) / 3); }, false},
        {"emptied", [](const std::string& input) { fs::resize_file(input, 0); }, false},
    };
    const std::string source = test::MediaPath("mp4-h264-aac"), next = ShortClip();
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(source, ""));
    TProbeFileInfo whole{};
    probe.QueryFileInfo(whole);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string input = Dir.File("input.mp4"), output = Dir.File("output.avi");
        fs::copy_file(source, input, fs::copy_options::overwrite_existing);
        TEngineComponent component;
        ASSERT_TRUE(component.LoadMediaLibraries("", true));
        test::TEvents recorder(component);
        // The custom hook sees every decoded picture on the run's thread: a fixed point mid-run.
        component.SetOnCustomHook([&](int index, TBitmap24&, int frame, int64_t, bool&, bool&) {
            if (index == 0 && frame == 10)
                c.Fault(input);
        });
        TOutputOptions out;
        out.CustomHook = true;
        ASSERT_TRUE(AddTask(component, input, output, out)) << component.LastErrorText();
        ASSERT_TRUE(AddTask(component, next, Dir.File("next.mkv")));
        component.RunTasks(1);
        const std::vector<TEnd> ends = recorder.RunEnds();
        if (c.Converted) {
            ASSERT_EQ(ends.size(), 3u);
            EXPECT_TRUE(ends[0].Finished) << ends[0].Message;
            EXPECT_TRUE(ends[1].Finished) << ends[1].Message;
        } else {
            ExpectFailedThenConverted(ends, input +
                                                ": I/O error occurred\r\nUsually that means that "
                                                "input file is truncated and/or corrupted.");
        }
        // A failed run leaves the output's name free; what it wrote is whole, beside it.
        EXPECT_EQ(fs::exists(output), c.Converted);
        const std::string written = c.Converted ? output : test::PartialOutput(output);
        ASSERT_TRUE(probe.LoadFile(written, "")) << "a complete file: " << probe.LastErrorText();
        TProbeFileInfo converted{};
        probe.QueryFileInfo(converted);
        if (c.Converted)
            EXPECT_NEAR(double(converted.Duration), double(whole.Duration), 100000);
        else
            EXPECT_LT(converted.Duration, whole.Duration / 2);
        probe.Close();
        fs::remove(Dir.File("next.mkv"));
        fs::remove(written);
    }
}

// A plug-in that cannot be added refuses the task's output with a text naming it, and the
// registry's reason arrives in the log.
TEST_F(Faults, RefusedHookPlugInFailsItsTaskOnly) {
    const std::string missing = Dir.File("libmissing.so");
    const struct {
        std::string Hook, Reason;
    } cases[] = {
        {HOOK_BADCONFIGURE " 1", "Failed to Configure " HOOK_BADCONFIGURE},
        {HOOK_NOPROCESS, "Failed to find Process entrypoint in " HOOK_NOPROCESS},
        {missing, missing + ": cannot open shared object file: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hook);
        TEngineComponent component;
        ASSERT_TRUE(component.LoadMediaLibraries("", true));
        test::TEvents recorder(component);
        TOutputOptions out;
        out.ExtOptions = "vhook=" + c.Hook;
        const std::string output = Dir.File("hooked.avi");
        EXPECT_FALSE(AddTask(component, ShortClip(), output, out));
        EXPECT_EQ(component.LastErrorText(), "Failed to add video hook function: " + c.Hook);
        EXPECT_TRUE(recorder.Logged(c.Reason));
        EXPECT_FALSE(fs::exists(output));
        ASSERT_TRUE(AddTask(component, ShortClip(), Dir.File("next.mkv")));
        component.RunTasks(1);
        const std::vector<TEnd> ends = recorder.RunEnds();
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_TRUE(ends[0].Finished) << ends[0].Message;
        fs::remove(Dir.File("next.mkv"));
    }
}

} // namespace
} // namespace tessaly
