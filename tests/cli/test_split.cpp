// convert --split: a source's pictures encoded in chunks and joined, judged against the same
// conversion in one run: every picture once at its time, the sound as long, the same quality;
// and the pieces made by separate processes (a scheduler's array) joined alike.
#include "support/FrameCheck.h"
#include "support/MediaCheck.h"
#include "support/Process.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Four seconds with a keyframe every second (the writer's interval): chunks of about one,
// two or three seconds.
std::string Source(const std::string& kind) {
    return test::MediaPath(kind, "split", 320, 240, 25, 4.0);
}

std::string Cli(const std::string& arguments) {
    return std::string(TESSALY_CLI) + " convert --quiet " + arguments + " 2>&1";
}

// The one file a folder holds; empty when it holds none or several (a leftover piece).
std::string OnlyFile(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        found.push_back(entry.path().string());
    return found.size() == 1 ? found[0] : "";
}

// Two joins of the same pieces: the same pictures at the same times, the same sound, the same
// size (the header's creation time aside, the same file).
void ExpectSameJoin(const std::string& a, const std::string& b) {
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(fs::file_size(a), fs::file_size(b));
    const test::TVideoReadout x = test::ReadVideo(a), y = test::ReadVideo(b);
    ASSERT_EQ(x.Pictures.size(), y.Pictures.size());
    for (size_t i = 0; i < x.Pictures.size(); ++i) {
        EXPECT_EQ(x.Pictures[i].Time, y.Pictures[i].Time);
        EXPECT_EQ(x.Pictures[i].Index, y.Pictures[i].Index);
    }
    EXPECT_EQ(test::ReadAudio(a).Duration, test::ReadAudio(b).Duration);
    EXPECT_NEAR(test::LumaSsim(a, b), 1.0, 1e-9);
}

struct TSplitCase {
    const char* Kind;
    const char* Preset;
    int Chunks;
};

class SplitTest : public ::testing::TestWithParam<TSplitCase> {
protected:
    void SetUp() override { test::BindLibraries(); }
};

TEST_P(SplitTest, JoinedFileIsTheSingleRunsPicturesSoundAndQuality) {
    const TSplitCase& c = GetParam();
    const std::string source = Source(c.Kind);
    test::TTempDir single, split;
    const std::string preset = std::string("--preset ") + c.Preset;
    test::TRun one =
        test::RunShell(Cli(preset + " --output-dir " + single.Path().string() + " " + source));
    ASSERT_EQ(one.ExitCode, 0) << one.Output;
    test::TRun chunks =
        test::RunShell(Cli(preset + " --split " + std::to_string(c.Chunks) +
                           " --jobs 2 --output-dir " + split.Path().string() + " " + source));
    ASSERT_EQ(chunks.ExitCode, 0) << chunks.Output;
    const std::string reference = OnlyFile(single.Path()), joined = OnlyFile(split.Path());
    ASSERT_FALSE(joined.empty()) << "the pieces' folder is left beside the output";
    EXPECT_EQ(fs::path(joined).filename(), fs::path(reference).filename());

    const test::TVideoReadout original = test::ReadVideo(source);
    const test::TVideoReadout expected = test::ReadVideo(reference);
    const test::TVideoReadout got = test::ReadVideo(joined);
    EXPECT_EQ(got.DecodeErrors, 0);
    ASSERT_EQ(got.Pictures.size(), original.Pictures.size());
    ASSERT_EQ(got.Pictures.size(), expected.Pictures.size());
    for (size_t i = 0; i < got.Pictures.size(); ++i) {
        // The single run's times exactly; the source's to the millisecond Matroska keeps.
        EXPECT_NEAR(got.Pictures[i].Time, expected.Pictures[i].Time, 1e-6) << "picture " << i;
        EXPECT_NEAR(got.Pictures[i].Time - got.StreamStart,
                    original.Pictures[i].Time - original.StreamStart, 0.0015)
            << "picture " << i;
        EXPECT_EQ(got.Pictures[i].Index, original.Pictures[i].Index) << "picture " << i;
    }
    const test::TAudioReadout sound = test::ReadAudio(joined);
    const test::TAudioReadout soundOnce = test::ReadAudio(reference);
    EXPECT_NEAR(sound.Duration, soundOnce.Duration, 0.001);
    EXPECT_NEAR(sound.FirstSampleTime, soundOnce.FirstSampleTime, 0.001);
    EXPECT_TRUE(sound.MissingSpans.empty());
    EXPECT_NEAR(test::StreamStartOffset(joined), test::StreamStartOffset(reference), 0.0015);

    const double quality = test::LumaSsim(source, joined);
    const double qualityOnce = test::LumaSsim(source, reference);
    ASSERT_FALSE(std::isnan(quality));
    EXPECT_NEAR(quality, qualityOnce, 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, SplitTest,
    ::testing::Values(TSplitCase{"mp4-h264-aac", "18", 3}, // H.264 with B-frames into MP4
                      TSplitCase{"mkv-h264-vfr", "18", 3}, // a variable rate, times kept
                      TSplitCase{"mp4-h264-aac", "20", 2}, // H.265 into Matroska, sound copied
                      TSplitCase{"mp4-h264-aac", "22", 4}, // VP9 into WebM, a chunk a second
                      TSplitCase{"mp4-h264-aac", "21", 2}, // AV1 into WebM
                      // Sound from before the pictures: the chunks' starts off the grid.
                      TSplitCase{"mp4-frag-late-video", "18", 3},
                      // Every track: two sounds and subtitles in the sound's piece.
                      TSplitCase{"mkv-2audio-subs", "20", 3},
                      // x265's open GOPs: the cut's keyframe has pictures shown before it and
                      // decoded after it, which belong to the chunk before.
                      TSplitCase{"bench-hevc10-phone", "18", 2}),
    [](const auto& test) {
        std::string name = std::string(test.param.Kind) + "_preset" + test.param.Preset + "_" +
                           std::to_string(test.param.Chunks);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Pieces made by separate processes in any order, then joined: the same file as made at once.
TEST(SplitPieces, JoinedFromProcessesAsFromOneRun) {
    test::BindLibraries();
    const std::string source = Source("mp4-h264-aac");
    test::TTempDir local, shared, out;
    // One encoder thread each: the same pictures whatever the processes' share of the cores.
    const std::string common = "--preset 18 --threads 1 --split 3 ";
    ASSERT_EQ(test::RunShell(Cli(common + "--output-dir " + local.Path().string() + " " + source))
                  .ExitCode,
              0);
    const std::string dir = " --chunk-dir " + shared.Path().string() + " --output-dir " +
                            out.Path().string() + " " + source;
    for (const char* index : {"4", "1", "3"}) {
        test::TRun piece = test::RunShell(Cli(common + "--index " + index + dir));
        ASSERT_EQ(piece.ExitCode, 0) << piece.Output;
    }
    // Piece 2 is missing: the join says so and writes nothing.
    test::TRun early = test::RunShell(Cli(common + "--join" + dir));
    EXPECT_EQ(early.ExitCode, 1);
    EXPECT_NE(early.Output.find("piece 2 of 4 missing"), std::string::npos) << early.Output;
    EXPECT_TRUE(fs::is_empty(out.Path()));

    ASSERT_EQ(test::RunShell(Cli(common + "--index 2" + dir)).ExitCode, 0);
    test::TRun join = test::RunShell(Cli(common + "--join --report -" + dir));
    ASSERT_EQ(join.ExitCode, 0) << join.Output;
    EXPECT_NE(join.Output.find("\"result\":\"done\""), std::string::npos) << join.Output;
    EXPECT_NE(join.Output.find("\"output\":\"" + OnlyFile(out.Path()) + "\""), std::string::npos)
        << join.Output;
    ExpectSameJoin(OnlyFile(out.Path()), OnlyFile(local.Path()));
    EXPECT_TRUE(fs::is_empty(shared.Path())) << "the pieces stay after the join";

    // Two processes taking every other piece (--shard) make the same.
    for (const char* shard : {"1/2", "2/2"})
        ASSERT_EQ(test::RunShell(Cli(common + "--shard " + shard + dir)).ExitCode, 0);
    fs::remove(OnlyFile(out.Path()));
    ASSERT_EQ(test::RunShell(Cli(common + "--join" + dir)).ExitCode, 0);
    ExpectSameJoin(OnlyFile(out.Path()), OnlyFile(local.Path()));
}

// A chunk that cannot be made, or one made short, or a source that cannot be cut exactly,
// fails the file: nothing at the output's name, no folder of pieces left beside it.
TEST(SplitPieces, AFailedOrShortChunkFailsTheFile) {
    test::BindLibraries();
    test::TTempDir out, shared, longer, shorter;
    // The picture encoder refuses an odd width: every chunk fails, the sound does not.
    const std::string source = Source("mp4-h264-aac");
    test::TRun run = test::RunShell(Cli("--preset 18 --split 4 --option s=161x120 --output-dir " +
                                        out.Path().string() + " " + source));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find("a piece failed, nothing was joined"), std::string::npos)
        << run.Output;
    EXPECT_TRUE(fs::is_empty(out.Path()));

    // A source whose reader seeks by searching times, not by an index of keyframes: refused,
    // nothing made.
    test::TRun transport =
        test::RunShell(Cli("--preset 18 --split 2 --output-dir " + out.Path().string() + " " +
                           test::MediaPath("ts-mpeg2-interlaced", "split", 720, 576, 25, 2.0)));
    EXPECT_EQ(transport.ExitCode, 1);
    EXPECT_NE(transport.Output.find("--split needs a source in MP4, MOV or Matroska"),
              std::string::npos)
        << transport.Output;
    EXPECT_TRUE(fs::is_empty(out.Path()));

    // Piece 2 of 2 made from a shorter source of the same name, then joined with the longer.
    fs::copy_file(source, longer.File("clip.mp4"));
    fs::copy_file(test::MediaPath("mp4-h264-aac", "split-short", 320, 240, 25, 2.0),
                  shorter.File("clip.mp4"));
    const std::string dir = "--preset 18 --split 2 --chunk-dir " + shared.Path().string() +
                            " --output-dir " + out.Path().string() + " ";
    ASSERT_EQ(test::RunShell(Cli(dir + "--index 2 " + shorter.File("clip.mp4"))).ExitCode, 0);
    // The record beside the pieces says whose they are: another source's are never used, nor
    // pieces of other settings.
    const struct {
        std::string Arguments;
        const char* Why;
    } others[] = {{dir + longer.File("clip.mp4"), "another source"},
                  {dir + "--quality Best --index 1 " + shorter.File("clip.mp4"), "settings"},
                  {dir + "--quality Best --join " + shorter.File("clip.mp4"), "settings, join"}};
    for (const auto& other : others) {
        SCOPED_TRACE(other.Why);
        test::TRun refused = test::RunShell(Cli(other.Arguments));
        EXPECT_EQ(refused.ExitCode, 1);
        EXPECT_NE(refused.Output.find(" holds pieces of clip.mp4 made from another source, with "
                                      "other settings or cut otherwise"),
                  std::string::npos)
            << refused.Output;
        EXPECT_TRUE(fs::is_empty(out.Path()));
    }
    // Pieces without the record (an earlier version's) are still judged by their counts.
    fs::remove(shared.File(".clip.mp4.tessaly-pieces"));
    test::TRun join = test::RunShell(Cli(dir + longer.File("clip.mp4")));
    EXPECT_EQ(join.ExitCode, 1);
    EXPECT_NE(join.Output.find("chunk-2-of-2.mp4 has 25 pictures, 50 expected"), std::string::npos)
        << join.Output;
    EXPECT_TRUE(fs::is_empty(out.Path()));
}

// A dry run of a split says the chunks beside the streams, and a source it cannot split
// fails as the run would, writing nothing.
TEST(SplitPieces, ADryRunSaysTheChunks) {
    test::BindLibraries();
    test::TTempDir out;
    const std::string source = Source("mp4-h264-aac");
    const std::string transport =
        test::MediaPath("ts-mpeg2-interlaced", "split", 720, 576, 25, 2.0);
    test::TRun run = test::RunShell(Cli("--preset 18 --split 3 --dry-run --output-dir " +
                                        out.Path().string() + " " + source + " " + transport));
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_NE(run.Output.find("  split into 3 chunks from 0.000 s, 1.000 s and 3.000 s, the sound "
                              "and other streams once"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find(transport + ": --split needs a source in MP4, MOV or Matroska"),
              std::string::npos)
        << run.Output;
    EXPECT_TRUE(fs::is_empty(out.Path()));
}

// --keep-tree mirrors a split file's folder as it does a file converted whole.
TEST(SplitPieces, TheSourceTreeIsKept) {
    test::BindLibraries();
    test::TTempDir tree, out;
    fs::create_directories(tree.File("a/b"));
    fs::copy_file(Source("mp4-h264-aac"), tree.File("a/b/clip.mp4"));
    test::TRun run = test::RunShell(Cli("--preset 18 --split 2 --keep-tree " +
                                        tree.Path().string() + " --output-dir " +
                                        out.Path().string() + " " + tree.File("a/b/clip.mp4")));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(OnlyFile(out.File("a/b")), out.File("a/b/clip_(new).mp4"));
    EXPECT_EQ(test::ReadStreams(out.File("a/b/clip_(new).mp4")).size(), 2u);
}

// --skip-done: a split file's output is recorded when joined; a later run, split or not, or a
// process of the array, leaves it and makes no piece.
TEST(SplitPieces, ASplitFileDoneIsSkipped) {
    test::BindLibraries();
    test::TTempDir out, shared;
    const std::string source = Source("mp4-h264-aac");
    const std::string common = "--preset 18 --skip-done --output-dir " + out.Path().string() + " ";
    test::TRun first = test::RunShell(Cli(common + "--split 2 " + source));
    ASSERT_EQ(first.ExitCode, 0) << first.Output;
    const std::string output = out.File(fs::path(source).stem().string() + "_(new).mp4");
    ASSERT_TRUE(fs::exists(output)) << first.Output;
    const auto written = fs::last_write_time(output);
    for (const std::string& again :
         {common + "--split 2 --report - ", common + "--report - ",
          common + "--split 2 --index 1 --chunk-dir " + shared.Path().string() + " --report - "}) {
        SCOPED_TRACE(again);
        test::TRun run = test::RunShell(Cli(again + source));
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_NE(run.Output.find("\"result\":\"skipped\""), std::string::npos) << run.Output;
        EXPECT_EQ(fs::last_write_time(output), written);
    }
    EXPECT_TRUE(fs::is_empty(shared.Path())) << "no piece made";
}

// --split's usage errors: one line, exit status 2, before any file is touched.
TEST(SplitPieces, UsageErrors) {
    test::BindLibraries();
    const std::string source = Source("mp4-h264-aac");
    const struct {
        const char* Arguments;
        const char* Says;
    } cases[] = {
        {"--preset 28 --split 2", "--split needs a preset that encodes at a quality level"},
        {"--preset 18 --split 0", "--split needs a number of chunks from 1 to 10000 or auto"},
        {"--preset 18 --split many", "--split needs a number of chunks"},
        {"--preset 18 --join --chunk-dir x", "--join and --chunk-dir need --split"},
        {"--preset 18 --split 2 --index 1", "needs --chunk-dir"},
        {"--preset 18 --split auto --join --chunk-dir x", "not auto"},
        {"--preset 18 --split 2 --join --index 1 --chunk-dir x", "--join cannot be used with"},
        {"--preset 18 --split 2 --dry-run --index 1 --chunk-dir x",
         "--split cannot be used with --dry-run"},
        {"--preset 18 --split 2 --chunk-dir x other.mp4",
         "--chunk-dir takes the pieces of one FILE"},
    };
    for (const auto& c : cases) {
        test::TRun run = test::RunShell(Cli(std::string(c.Arguments) + " " + source));
        EXPECT_EQ(run.ExitCode, 2) << c.Arguments;
        EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
    }
}

} // namespace
} // namespace tessaly
