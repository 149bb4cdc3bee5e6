#include "support/TestMedia.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace tessaly {
namespace {

struct TRun {
    int ExitCode;
    std::string Output; // stdout and stderr together
};

TRun RunCli(const std::string& arguments) {
    std::string command = std::string(TESSALY_CLI) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {-1, "popen failed"};
    TRun run{0, ""};
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Output.append(buffer.data(), got);
    int status = pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class Cli : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
};

TEST_F(Cli, ProbePrintsDurationSizeAndStreams) {
    std::string avi = test::MediaPath("avi-mpeg4-mp3");
    std::string mkv = test::MediaPath("mkv-2audio-subs");
    TRun run = RunCli("probe '" + avi + "' '" + mkv + "'");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    for (const std::string& expected :
         {avi + "\n", std::string("  Duration:  0:00:02.0"),
          "  Size:      " + std::to_string(std::filesystem::file_size(avi)) + " bytes\n",
          std::string("  Stream #0: video mpeg4, 320x240, 25 fps"),
          std::string("  Stream #1: audio mp3, 44100 Hz, 2 channels"), mkv + "\n",
          std::string("  Stream #2: audio mp2, 44100 Hz"), std::string(", language fra"),
          std::string("  Stream #3: subtitle subrip\n")})
        EXPECT_NE(run.Output.find(expected), std::string::npos) << expected << "\n" << run.Output;
}

TEST_F(Cli, ProbeFailuresAndUsage) {
    test::TTempDir dir;
    std::string missing = dir.File("missing.avi");
    TRun run = RunCli("probe '" + missing + "' '" + test::MediaPath("wav-u8") + "'");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find(missing + ": no such file or directory\n"), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("audio pcm_u8, 11025 Hz, 1 channel"), std::string::npos)
        << run.Output;

    EXPECT_EQ(RunCli("").ExitCode, 2);
    EXPECT_EQ(RunCli("probe").ExitCode, 2);
    EXPECT_EQ(RunCli("frobnicate x").ExitCode, 2);
}

// A "LibAV" folder beside the program is the only place the libraries are taken from.
TEST_F(Cli, TakesTheLibrariesFromTheFolderBesideTheProgram) {
    test::TTempDir dir;
    std::filesystem::copy_file(TESSALY_CLI, dir.Path() / "tessaly-cli");
    std::filesystem::create_directory(dir.Path() / "LibAV");
    for (const char* name : {"libavutil.so.57", "libswresample.so.4", "libswscale.so.6",
                             "libavcodec.so.59", "libavformat.so.59"})
        std::filesystem::create_symlink(std::filesystem::path(LIBAV_SYSTEM_DIR) / name,
                                        dir.Path() / "LibAV" / name);
    // Unloading after the failure abandons what the libraries' initialisers allocated.
    std::string command = "ASAN_OPTIONS=detect_leaks=0 " + dir.File("tessaly-cli") + " probe '" +
                          test::MediaPath("wav-u8") + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << output;
    EXPECT_EQ(output.rfind("Load libraray libavfilter.so.8 error: ", 0), 0u) << output;
}

} // namespace
} // namespace tessaly
