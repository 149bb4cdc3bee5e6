#include "support/OpenCount.h"
#include "support/Process.h"
#include "support/TestMedia.h"

#include "media/AVCodecHlpr.h"
#include "media/AVProbe.h"
#include "presets/IniFile.h"
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tessaly {
namespace {

using test::TRun;

// stdout and stderr together. prefix: shell commands run before, in the same shell (a limit,
// say).
TRun RunCli(const std::string& arguments, const std::string& prefix = "") {
    return test::RunShell(prefix + std::string(TESSALY_CLI) + " " + arguments + " 2>&1");
}

// Runs tessaly-cli with stdout and stderr on a pseudo-terminal, as from an interactive shell.
// A death by signal gives 128 + the signal as the exit code.
TRun RunCliOnTerminal(std::vector<std::string> arguments) {
    test::UseOwnConfigHome();
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {-1, std::string("openpty failed: ") + std::strerror(errno)};
    arguments.insert(arguments.begin(), TESSALY_CLI);
    std::vector<char*> argv = test::ArgumentVector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, slave);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TESSALY_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    TRun run{-1, ""};
    // Read until the program's side is closed (EIO), so that it never blocks on a full pty.
    std::array<char, 4096> buffer;
    while (spawned == 0) {
        ssize_t got = read(master, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        run.Output.append(buffer.data(), size_t(got));
    }
    close(master);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid)
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The lines of an output that begin with the program's name.
std::vector<std::string> CliLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("tessaly-cli: ", 0) == 0)
            lines.push_back(line);
    return lines;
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

// How flags are read, for every command alike: a usage error is one line and a hint to the
// command's help; help goes to stdout with exit 0.
TEST_F(Cli, FlagRules) {
    test::TTempDir dir;
    const std::string wav = "'" + test::MediaPath("wav-u8") + "'";
    const std::string out = " --output-dir '" + dir.Path().string() + "' ";
    const struct {
        std::string Arguments;
        int ExitCode;
        std::string FirstLine;
    } cases[] = {
        {"", 2, "tessaly-cli: no command given"},
        {"frobnicate x", 2, "tessaly-cli: unknown command 'frobnicate'"},
        {"--frob", 2, "tessaly-cli: unknown option '--frob'"},
        {"probe", 2, "tessaly-cli: probe needs a FILE"},
        {"probe -x " + wav, 2, "tessaly-cli: unknown option '-x'"},
        {"convert --preset", 2, "tessaly-cli: option --preset needs a value"},
        {"convert --jobs 2x " + wav, 2, "tessaly-cli: --jobs needs a number of at least 1"},
        {"convert --jobs=0 " + wav, 2, "tessaly-cli: --jobs needs a number of at least 1"},
        {"run --threads ' 2' in out", 2, "tessaly-cli: --threads needs a number (0: automatic)"},
        {"convert --quiet=yes " + wav, 2, "tessaly-cli: option --quiet takes no value"},
        {"convert --jobs 2", 2, "tessaly-cli: convert needs a FILE or --from-list LIST"},
        {"run " + wav, 2, "tessaly-cli: run needs INPUT and OUTPUT"},
        {"presets extra", 2, "tessaly-cli: presets takes no FILE"},
        // A preset by a part of its title found in no other.
        {"convert --preset ipod " + wav, 2,
         "tessaly-cli: 'ipod' is part of several presets' titles: 1 2 3 4 5 6 (see tessaly-cli "
         "presets)"},
        {"convert --preset 'no such' " + wav, 2,
         "tessaly-cli: no preset 'no such' (see tessaly-cli presets)"},
        {"convert --quiet --preset 'flac audio'" + out + wav, 0, ""},
        {"convert --help", 0, "Usage: tessaly-cli convert [OPTIONS] FILE..."},
        {"run -h", 0, "Usage: tessaly-cli run [OPTIONS] INPUT OUTPUT"},
        {"probe --help " + wav, 0, "Usage: tessaly-cli probe [--json] FILE..."},
        {"presets --help", 0, "Usage: tessaly-cli presets [--settings FILE]"},
        // A value after '=' and after --; a file named like a flag after --.
        {"convert --quiet --preset=0 --jobs=1" + out + wav, 0, ""},
        {"probe -- -h.wav", 1, "tessaly-cli: -h.wav: no such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const TRun run = RunCli(c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output;
        EXPECT_EQ(run.Output.substr(0, run.Output.find('\n')), c.FirstLine) << run.Output;
        // Errors that point elsewhere ("see tessaly-cli presets") need no hint to the help.
        if (c.ExitCode == 2 && c.FirstLine.find("(see ") == std::string::npos) {
            const std::string command = c.Arguments.substr(0, c.Arguments.find(' '));
            const bool known = command == "probe" || command == "run" || command == "convert" ||
                               command == "presets";
            EXPECT_EQ(run.Output, c.FirstLine + "\nTry 'tessaly-cli " +
                                      (known ? command + " " : "") + "--help'.\n");
        }
    }
    // Each command's help lists its own flags only.
    const std::string runHelp = RunCli("run --help").Output;
    EXPECT_NE(runHelp.find("--threads N"), std::string::npos) << runHelp;
    EXPECT_EQ(runHelp.find("--preset"), std::string::npos) << runHelp;
    EXPECT_NE(RunCli("convert --help").Output.find("--preset N|TITLE"), std::string::npos);
}

// probe --json says what the text form says, read back by a JSON parser, and what only it says:
// orientation, colours and HDR levels, chapters, attachments; a file it cannot read has an
// error and the exit status is 1.
TEST_F(Cli, ProbeJsonMatchesTheTextForm) {
    using nlohmann::json;
    std::vector<std::string> files;
    std::string quoted;
    for (const char* kind : {"avi-mpeg4-mp3", "mkv-2audio-subs", "mp3-cover", "ts-layout-switch",
                             "mp4-h264-10bit", "mp4-rotate-90", "mp4-hevc10-pq", "ts-two-programs",
                             "mkv-853x480", "wav-u8", "mkv-chapters-font"}) {
        files.push_back(test::MediaPath(kind));
        quoted += " '" + files.back() + "'";
    }
    const TRun text = test::RunShell(std::string(TESSALY_CLI) + " probe" + quoted);
    ASSERT_EQ(text.ExitCode, 0) << text.Output;
    const TRun run = test::RunShell(std::string(TESSALY_CLI) + " probe --json" + quoted);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const json document = json::parse(run.Output);
    EXPECT_EQ(document["schema"], "tessaly-probe");
    EXPECT_EQ(document["version"], 1);
    ASSERT_EQ(document["files"].size(), files.size());
    std::map<std::string, json> byKind;
    for (size_t i = 0; i < files.size(); ++i) {
        const json& file = document["files"][i];
        SCOPED_TRACE(files[i]);
        ASSERT_EQ(file["file"], files[i]);
        byKind[std::filesystem::path(files[i]).stem().string()] = file;
        // The text form's lines, made again from the JSON.
        std::string expected =
            files[i] + "\n  Format:    " + file["format"].get<std::string>() + "\n";
        expected += "  Size:      " + std::to_string(file["size"].get<int64_t>()) + " bytes\n";
        EXPECT_NE(text.Output.find(expected.substr(expected.find("  Size"))), std::string::npos);
        EXPECT_NE(text.Output.find(expected.substr(0, expected.find("  Size"))), std::string::npos);
        char duration[32];
        std::snprintf(duration, sizeof duration, "(%.3f s)", file["duration"].get<double>());
        EXPECT_NE(text.Output.find(duration), std::string::npos) << duration;
        for (const json& stream : file["streams"]) {
            std::string line = "  Stream #" + std::to_string(stream["index"].get<int>()) + ": " +
                               stream["kind"].get<std::string>() + " " +
                               stream["codec"].get<std::string>();
            if (stream["kind"] == "video")
                line += ", " + std::to_string(stream["width"].get<int>()) + "x" +
                        std::to_string(stream["height"].get<int>());
            if (stream["kind"] == "audio")
                line += ", " + std::to_string(stream["sample_rate"].get<int>()) + " Hz, " +
                        std::to_string(stream["channels"].get<int>()) + " channel";
            const size_t at = text.Output.find(line, text.Output.find(files[i] + "\n"));
            ASSERT_NE(at, std::string::npos) << line << "\n" << text.Output;
            const std::string shown = text.Output.substr(at, text.Output.find('\n', at) - at);
            if (stream["language"].is_string() && stream["kind"] != "subtitle") {
                EXPECT_NE(shown.find(", language " + stream["language"].get<std::string>()),
                          std::string::npos)
                    << shown;
            }
            if (stream["kind"] == "video" && stream["rotation"] != 0) {
                EXPECT_NE(shown.find("shown turned " +
                                     std::to_string(stream["rotation"].get<int>()) +
                                     " degrees clockwise"),
                          std::string::npos)
                    << shown;
            }
        }
    }
    EXPECT_EQ(byKind["mp4-rotate-90"]["streams"][0]["rotation"], 90);
    const json& pq = byKind["mp4-hevc10-pq"]["streams"][0];
    EXPECT_EQ(pq["bit_depth"], 10);
    EXPECT_EQ(pq["colour"]["transfer"], "smpte2084");
    EXPECT_EQ(pq["colour"]["primaries"], "bt2020");
    EXPECT_EQ(pq["colour"]["hdr_metadata"]["content_light"]["max_cll"], 1000);
    EXPECT_DOUBLE_EQ(pq["colour"]["hdr_metadata"]["mastering_display"]["max_luminance"], 1000.0);
    const json& rip = byKind["mkv-chapters-font"];
    ASSERT_EQ(rip["chapters"].size(), 2u);
    EXPECT_EQ(rip["chapters"][1]["title"], "Chapter 2");
    EXPECT_DOUBLE_EQ(rip["chapters"][1]["start"], 1.0);
    EXPECT_EQ(rip["streams"][3]["kind"], "attachment");
    EXPECT_EQ(rip["streams"][3]["file_name"], "subtitles.ttf");
    EXPECT_EQ(byKind["mp3-cover"]["streams"][1]["cover_art"], true);

    test::TTempDir dir;
    const TRun missing =
        test::RunShell(std::string(TESSALY_CLI) + " probe --json '" + dir.File("gone.mkv") + "'" +
                       quoted.substr(0, quoted.find('\'', 2) + 1) + " 2>/dev/null");
    EXPECT_EQ(missing.ExitCode, 1);
    const json partial = json::parse(missing.Output);
    EXPECT_EQ(partial["files"][0]["error"], dir.File("gone.mkv") + ": no such file or directory");
    EXPECT_EQ(partial["files"][1]["streams"].size(), 2u);
}

// A file that cannot be read gives one line naming it once, the same from every command.
TEST_F(Cli, UnreadableInputGivesTheSameLineFromEveryCommand) {
    test::TTempDir dir;
    const std::string noise = dir.File("noise.avi");
    {
        // Fixed bytes: a chance match of some format's signature would show on every run.
        std::mt19937 random(7);
        std::ofstream out(noise, std::ios::binary);
        for (int i = 0; i < 65536; ++i)
            out.put(char(random()));
    }
    const std::string folder = dir.File("folder.avi");
    std::filesystem::create_directory(folder);
    const struct {
        std::string File;
        const char* Reason;
    } inputs[] = {
        {dir.File("missing.avi"), "no such file or directory"},
        {noise, "Unknown format"},
        {folder, "not a regular file"},
    };
    for (const auto& input : inputs) {
        const std::string file = "'" + input.File + "'";
        const std::vector<std::string> expected = {"tessaly-cli: " + input.File + ": " +
                                                   input.Reason};
        for (const std::string& command :
             {"probe " + file, "run " + file + " '" + dir.File("out.avi") + "'",
              "convert --preset 0 --output-dir '" + dir.Path().string() + "' " + file}) {
            SCOPED_TRACE(command);
            TRun run = RunCli(command);
            EXPECT_EQ(run.ExitCode, 1) << run.Output;
            EXPECT_EQ(CliLines(run.Output), expected) << run.Output;
        }
    }
}

// On a terminal the bar stays within 0 to 100 % and shows no time below zero, also while
// the encoder holds back its first packets and nothing is written yet; the output is whole.
TEST_F(Cli, TerminalProgressStaysWithinBounds) {
    test::TTempDir dir;
    const std::string output = dir.File("out.mp4");
    // One codec thread keeps the encoder's look-ahead long past the first reports anywhere.
    TRun run = RunCliOnTerminal({"run", "--threads", "1", "--option", "vcodec=libx264",
                                 test::MediaPath("mp4-h264-video"), output});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // Every number written before a '%', with its sign.
    int shown = 0;
    for (size_t at = run.Output.find('%'); at != std::string::npos;
         at = run.Output.find('%', at + 1)) {
        size_t start = at;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(run.Output[start - 1])))
            --start;
        if (start == at)
            continue;
        if (start > 0 && run.Output[start - 1] == '-')
            --start;
        const long long value = std::stoll(run.Output.substr(start, at - start));
        EXPECT_TRUE(value >= 0 && value <= 100) << value << "%\n" << run.Output;
        ++shown;
    }
    EXPECT_GT(shown, 0) << run.Output;
    EXPECT_EQ(run.Output.find("--:--:-- /"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find(output + ": done"), std::string::npos) << run.Output;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(output, "")) << probe.LastErrorText();
    TProbeVideoInfo video;
    probe.QueryVideoStream(-1, video);
    EXPECT_STREQ(video.CodecName, "h264");
    EXPECT_EQ(video.Width, 1280);
    EXPECT_EQ(probe.AudioStreamCount(), 0);
    TProbeFileInfo info;
    probe.QueryFileInfo(info);
    EXPECT_NEAR(info.Duration / 1e6, 2.0, 0.1);
}

// What the engine says while options are applied and files opened reaches stderr at the
// chosen level, like what it says while converting.
TEST_F(Cli, OptionTimeLinesReachTheLog) {
    const std::string low = "WARNING: The bitrate parameter is set too low";
    const struct {
        std::string Arguments; // before the files
        std::string Output;    // empty: convert into the folder
        std::string Line;
        bool Shown;
    } cases[] = {
        {"run --log-level info --option target=dvd", "dvd.mpg", "Assuming PAL for target.", true},
        {"run --log-level info --option b=500", "low.avi", low, true},
        {"run --option b=500", "low.avi", low, false},
        {"convert --log-level info --preset 11 --option b=500", "", low, true},
    };
    const std::string input = "'" + test::MediaPath("mp4-h264-aac") + "'";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        test::TTempDir dir;
        TRun run = RunCli(c.Arguments + " --quiet " +
                          (c.Output.empty() ? "--output-dir '" + dir.Path().string() + "' " + input
                                            : input + " '" + dir.File(c.Output) + "'"));
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_EQ(run.Output.find(c.Line) != std::string::npos, c.Shown) << run.Output;
    }
}

TEST_F(Cli, RunConvertsWithProgress) {
    test::TTempDir dir;
    const std::string output = dir.File("out.avi");
    TRun run = RunCli("run --option vcodec=mpeg4 --option vtag=DIVX --option s=640x480 "
                      "--option acodec=libmp3lame --option async=1 '" +
                      test::MediaPath("mp4-h264-aac") + "' '" + output + "'");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("progress: "), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find(output + ": done"), std::string::npos) << run.Output;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(output, "")) << probe.LastErrorText();
    TProbeVideoInfo video;
    probe.QueryVideoStream(-1, video);
    EXPECT_EQ(video.Width, 640);
    EXPECT_STREQ(video.CodecName, "mpeg4");

    // Failures name the file and carry the engine's text.
    run = RunCli("run --quiet '" + test::MediaPath("wav-u8") + "' '" + dir.File("x.nosuch") + "'");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find("Unable to find a suitable output format for"), std::string::npos)
        << run.Output;
    run = RunCli("run --option vcodec=nosuch '" + test::MediaPath("wav-u8") + "' '" +
                 dir.File("x.avi") + "'");
    EXPECT_EQ(run.ExitCode, 0) << "no video to encode: " << run.Output;
    run = RunCli("run --option async=x '" + test::MediaPath("wav-u8") + "' '" + dir.File("y.wav") +
                 "'");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find("'x' is not a valid integer value"), std::string::npos);
    EXPECT_EQ(RunCli("run --option novalue in out").ExitCode, 2);
    // A thread count past what an int holds is refused, not wrapped round to a negative one.
    EXPECT_EQ(RunCli("run --threads 4294967295 in out").ExitCode, 2);
    EXPECT_EQ(RunCli("--version").Output.rfind("tessaly-cli ", 0), 0u);
    EXPECT_EQ(RunCli("--help").ExitCode, 0);
}

// Sound that decodes far past full scale (a damaged file's does) is held there for the MP3
// encoder, which would otherwise abort the whole program.
TEST_F(Cli, Mp3TakesSoundPastFullScale) {
    test::TTempDir dir;
    const std::string wav = dir.File("loud.wav");
    {
        // One second of 32-bit float mono: huge, infinite and undefined samples.
        const float values[] = {1e10f, -1e10f, INFINITY, -INFINITY, NAN};
        std::vector<float> samples(44100);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = values[i % std::size(values)];
        const auto bytes = uint32_t(samples.size() * sizeof(float));
        std::ofstream out(wav, std::ios::binary);
        auto put = [&out](auto value) {
            out.write(reinterpret_cast<const char*>(&value), sizeof value);
        };
        out << "RIFF";
        put(uint32_t(36 + bytes));
        out << "WAVEfmt ";
        put(uint32_t(16));
        put(uint16_t(3)); // IEEE float
        put(uint16_t(1));
        put(uint32_t(44100));
        put(uint32_t(44100 * 4));
        put(uint16_t(4));
        put(uint16_t(32));
        out << "data";
        put(bytes);
        out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    }
    const TRun run = RunCli("run --quiet --option acodec=libmp3lame --option sample_fmt=fltp '" +
                            wav + "' '" + dir.File("loud.mp3") + "'");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
}

// A gap in the sound is filled with silence only up to the time asked for: a damaged file's
// timestamp jump of hours made hours of silence, however short the run. The clip's sound
// stops from 1 s to 1.5 s; AVI keeps sound in time by filling gaps; 16-bit stereo at 44.1 kHz
// is 176 400 bytes a second.
TEST_F(Cli, SilenceInAGapStopsAtTheRecordingTime) {
    test::TTempDir dir;
    const std::string avi = dir.File("cut.avi");
    const TRun run = RunCli("run --quiet --option vn= --option acodec=pcm_s16le --option t=1.2 '" +
                            test::MediaPath("mkv-sound-gap") + "' '" + avi + "'");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_GT(std::filesystem::file_size(avi), 176400u * 115 / 100);
    EXPECT_LT(std::filesystem::file_size(avi), 176400u * 135 / 100);
}

// SVT-AV1 ended before its first picture waited for ever, in the end of its stream and in its
// freeing: a run that fails once it is open (a bitstream filter that takes no AV1) and a run
// that gives it no picture both end. The limit only turns a hang into a failure.
TEST_F(Cli, Av1WithoutAPictureEnds) {
    test::TTempDir dir;
    const std::string clip = "'" + test::MediaPath("mp4-h264-aac") + "' ";
    const std::string limit = "timeout -s KILL 300 ";
    const TRun failed = RunCli("run --quiet --option vcodec=libsvtav1 --option "
                               "vbsf=h264_mp4toannexb " +
                                   clip + "'" + dir.File("failed.mkv") + "'",
                               limit);
    EXPECT_EQ(failed.ExitCode, 1) << failed.Output;
    EXPECT_NE(failed.Output.find("h264_mp4toannexb failed for stream 0, codec av1"),
              std::string::npos)
        << failed.Output;
    const TRun empty = RunCli("run --quiet --option vcodec=libsvtav1 --option vframes=0 " + clip +
                                  "'" + dir.File("empty.mkv") + "'",
                              limit);
    EXPECT_EQ(empty.ExitCode, 0) << empty.Output;
}

// Past the shell's file size limit the write fails with a text naming the output; the
// limit's signal does not kill the program.
TEST_F(Cli, FileSizeLimitFailsNamingTheOutput) {
    test::TTempDir dir;
    const std::string output = dir.File("out.mkv");
    TRun run = RunCli("run --quiet --option vcodec=copy --option acodec=copy '" +
                          test::MediaPath("mp4-h264-aac") + "' '" + output + "'",
                      "ulimit -f 64; ");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(run.Output.find("Could not write '" + output + "': File too large"),
              std::string::npos)
        << run.Output;
}

// Interrupted, the output's name is as it was and what was converted is a whole, shorter file
// beside it; killed, only a temporary file is left, which the next convert into the folder
// removes.
TEST_F(Cli, InterruptedOrKilledRunsLeaveTheOutputAsItWas) {
    for (const int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGKILL");
        test::TTempDir dir;
        const std::string output = dir.File("interrupted.mkv");
        std::ofstream(output, std::ios::binary) << "an earlier conversion";
        const std::string log = dir.File("log.txt");
        const std::string input = test::MediaPath("mp4-h264-aac");
        const pid_t pid =
            test::StartProgram({TESSALY_CLI, "run", "--input-option", "re=", "--option",
                                "vcodec=copy", "--option", "acodec=copy", input, output},
                               log);
        ASSERT_GT(pid, 0);
        auto read = [&] { return test::FileBytes(log); };
        for (int i = 0; i < 100 && read().find("progress: ") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, signal);
        const int status = test::WaitProgram(pid);
        EXPECT_EQ(test::FileBytes(output), "an earlier conversion");
        if (signal == SIGKILL) {
            EXPECT_EQ(test::TemporaryOutputs(dir.Path().string()).size(), 1u);
            const test::TRun next =
                test::RunShell(std::string(TESSALY_CLI) + " convert --preset 27 --output-dir '" +
                               dir.Path().string() + "' '" + input + "' 2>&1");
            EXPECT_EQ(next.ExitCode, 0) << next.Output;
            EXPECT_NE(next.Output.find("1 unfinished file of an earlier run removed"),
                      std::string::npos)
                << next.Output;
            EXPECT_EQ(test::TemporaryOutputs(dir.Path().string()), std::vector<std::string>{});
            continue;
        }
        // The message below tells a stop from a death by the signal, which gives 130 too.
        EXPECT_EQ(status, 130) << read();
        EXPECT_NE(read().find("stopped before the end"), std::string::npos) << read();
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(test::PartialOutput(output), "")) << probe.LastErrorText();
        TProbeFileInfo info;
        probe.QueryFileInfo(info);
        EXPECT_LT(info.Duration, 1900000) << "shorter than the input";
    }
}

// Two sources of one name from different folders never become one output: the second gets the
// next free name (with --overwrite too), or with --keep-tree each its own folder.
TEST_F(Cli, SameNamedSourcesGiveTwoOutputs) {
    test::TTempDir dir;
    const std::string clip = test::MediaPath("mp4-h264-aac");
    for (const char* folder : {"a", "b/c"}) {
        std::filesystem::create_directories(dir.File(folder));
        std::filesystem::copy_file(clip, dir.File(std::string(folder) + "/take.mp4"));
    }
    const std::string sources =
        " '" + dir.File("a/take.mp4") + "' '" + dir.File("b/c/take.mp4") + "'";
    struct TCase {
        const char* Flags;
        const char* Folder;
        std::set<std::string> Outputs;
    } cases[] = {
        {"", "flat", {"take_(new).mkv", "take_(new_1).mkv"}},
        {"--overwrite", "over", {"take_(new).mkv", "take_(new_1).mkv"}},
        {"--keep-tree '%'", "tree", {"a/take_(new).mkv", "b/c/take_(new).mkv"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Flags);
        std::string flags = c.Flags;
        if (const size_t at = flags.find('%'); at != std::string::npos)
            flags.replace(at, 1, dir.Path().string());
        const std::string out = dir.File(c.Folder);
        const test::TRun run =
            test::RunShell(std::string(TESSALY_CLI) + " convert --quiet --preset 27 " + flags +
                           " --output-dir '" + out + "'" + sources + " 2>&1");
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            if (entry.is_regular_file())
                found.insert(std::filesystem::relative(entry.path(), out).string());
        EXPECT_EQ(found, c.Outputs);
    }
    const test::TRun outside =
        test::RunShell(std::string(TESSALY_CLI) + " convert --quiet --preset 27 --keep-tree '" +
                       dir.File("a") + "'" + sources + " 2>&1");
    EXPECT_EQ(outside.ExitCode, 4) << "some sources outside, some in: " << outside.Output;
    EXPECT_NE(
        outside.Output.find(dir.File("b/c/take.mp4") + ": not under --keep-tree " + dir.File("a")),
        std::string::npos)
        << outside.Output;
}

// A source that ends before the length it states converts to what there is; the file is kept
// at its name and said to be short, with an exit status of its own.
TEST_F(Cli, ATruncatedSourceIsDoneWithWarnings) {
    test::TTempDir dir;
    const std::string whole = test::MediaPath("mkv-late-audio", "6s", 0, 0, 0, 6.0);
    const std::string cut = dir.File("cut.mkv");
    {
        const std::string bytes = test::FileBytes(whole);
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const test::TRun run = test::RunShell(std::string(TESSALY_CLI) +
                                          " convert --quiet --preset 11 '" + cut + "' 2>&1");
    EXPECT_EQ(run.ExitCode, 3) << run.Output;
    const std::string output = dir.File("cut_(new).avi");
    EXPECT_NE(run.Output.find(output + ": done with warnings: converted 0:00:0"), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find(" of 0:00:06: the source ends early, "), std::string::npos)
        << run.Output;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(output, "")) << probe.LastErrorText();
    TProbeFileInfo info;
    probe.QueryFileInfo(info);
    EXPECT_GT(info.Duration, 1000000);
    EXPECT_LT(info.Duration, 5000000);
}

// --report writes a line per file as it ends, whatever became of it, each a JSON object; the
// figures are the files' own (checked against the probe), not the run's bookkeeping.
TEST_F(Cli, ReportHasALinePerFile) {
    using nlohmann::json;
    test::TTempDir dir;
    const std::string good = test::MediaPath("avi-mpeg4-mp3");
    const std::string whole = test::MediaPath("mkv-late-audio", "6s", 0, 0, 0, 6.0);
    const std::string cut = dir.File("cut.mkv");
    {
        const std::string bytes = test::FileBytes(whole);
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const std::string bad = dir.File("bad.avi");
    std::ofstream(bad) << "not a film";
    const std::string out = dir.File("out");
    const std::string report = dir.File("report.jsonl");
    const TRun run =
        RunCli("convert --quiet --preset 11 --jobs 2 --output-dir '" + out + "' --report '" +
               report + "' --option b=300000 '" + good + "' '" + bad + "' '" + cut + "'");
    EXPECT_EQ(run.ExitCode, 4) << "one failed, others converted: " << run.Output;
    std::map<std::string, json> bySource;
    std::ifstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const json entry = json::parse(line);
        EXPECT_EQ(entry["schema"], "tessaly-report");
        EXPECT_EQ(entry["version"], 1);
        EXPECT_EQ(entry["preset"]["index"], 11);
        EXPECT_EQ(entry["output_options"][0]["name"], "b");
        bySource[entry["source"]] = entry;
    }
    ASSERT_EQ(bySource.size(), 3u);
    const json& done = bySource[good];
    EXPECT_EQ(done["result"], "done");
    EXPECT_EQ(done["message"], nullptr);
    EXPECT_EQ(done["size_in"], std::filesystem::file_size(good));
    EXPECT_EQ(done["size_out"], std::filesystem::file_size(done["output"].get<std::string>()));
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(done["output"].get<std::string>(), ""));
    TProbeFileInfo info;
    probe.QueryFileInfo(info);
    EXPECT_NEAR(done["duration_out"].get<double>(), info.Duration / 1e6, 0.001);
    EXPECT_NEAR(done["duration_in"].get<double>(), 2.0, 0.1);
    EXPECT_GT(done["wall_seconds"].get<double>(), 0);
    EXPECT_GT(done["processor_seconds"].get<double>(), 0);
    EXPECT_GT(done["speed"].get<double>(), 0);
    const json& warned = bySource[cut];
    EXPECT_EQ(warned["result"], "done with warnings");
    EXPECT_NE(warned["message"].get<std::string>().find("the source ends early"),
              std::string::npos);
    EXPECT_LT(warned["duration_out"].get<double>(), warned["duration_in"].get<double>());
    const json& failed = bySource[bad];
    EXPECT_EQ(failed["result"], "failed");
    EXPECT_EQ(failed["message"], bad + ": Unknown format");
    EXPECT_EQ(failed["output"], nullptr);
    EXPECT_EQ(failed["size_out"], nullptr);

    // A report that cannot be written is a usage error before anything is converted.
    const TRun refused =
        RunCli("convert --report '" + dir.File("no/such/dir/r") + "' '" + good + "'");
    EXPECT_EQ(refused.ExitCode, 2) << refused.Output;
    EXPECT_NE(refused.Output.find("cannot write the report"), std::string::npos);
}

// --settings reads a studio's file as it is: its presets and stored choices, never written,
// mended or brought forward, and the user's own file is neither read nor made.
TEST_F(Cli, SettingsFromAFileOfTheStudiosOwn) {
    test::TTempDir dir;
    // The shipped catalogue as the user's file has it, with preset 0 renamed and made the
    // stored selection.
    ASSERT_EQ(RunCli("presets").ExitCode, 0);
    const std::string user = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Tessaly/Tessaly.ini";
    std::string text = test::FileBytes(user);
    const std::string title = "Title=MP4 MPEG-4 Video (*.mp4)";
    ASSERT_NE(text.find(title), std::string::npos);
    text.replace(text.find(title), title.size(), "Title=Studio master (*.mp4)");
    const std::string studio = dir.File("studio.ini");
    std::ofstream(studio, std::ios::binary) << text;
    std::filesystem::permissions(studio, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    const auto written = std::filesystem::last_write_time(studio);
    std::filesystem::remove(user);

    TRun run = RunCli("presets --settings '" + studio + "'");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.Output.substr(0, run.Output.find('\n')), " 0  Studio master (*.mp4)");
    run = RunCli("convert --quiet --settings '" + studio + "' --preset studio --output-dir '" +
                 dir.File("out") + "' '" + test::MediaPath("wav-u8") + "'");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(std::filesystem::exists(dir.File("out/wav-u8_(new).mp4")));
    EXPECT_EQ(test::FileBytes(studio), text);
    EXPECT_EQ(std::filesystem::last_write_time(studio), written);
    EXPECT_FALSE(std::filesystem::exists(user)) << "the user's file was made";

    // A file that is no catalogue is a usage error, and stays where it is.
    const std::string damaged = dir.File("damaged.ini");
    std::ofstream(damaged) << "[Options]\n";
    run = RunCli("presets --settings '" + damaged + "'");
    EXPECT_EQ(run.ExitCode, 2) << run.Output;
    EXPECT_NE(run.Output.find("the settings file '" + damaged + "' cannot be used: "),
              std::string::npos)
        << run.Output;
    EXPECT_TRUE(std::filesystem::exists(damaged));
    EXPECT_FALSE(std::filesystem::exists(damaged + ".damaged"));
}

// --dry-run says what each file would become and writes nothing: no output, no folder, no
// claim or record; what it says is what the conversion then does.
TEST_F(Cli, ADryRunSaysWhatWouldBeDoneAndWritesNothing) {
    using nlohmann::json;
    test::TTempDir dir;
    const std::string source = test::MediaPath("mkv-2audio-subs");
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    auto listing = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
            names.insert(entry.path().string());
        return names;
    };
    const std::set<std::string> before = listing();
    const std::string bad = dir.File("bad.avi");
    TRun run =
        RunCli("convert --dry-run --preset 11 --output-dir '" + out + "/deeper' '" + source + "'");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    const std::string planned = out + "/deeper/mkv-2audio-subs_(new).avi";
    EXPECT_NE(run.Output.find(source + " -> " + planned + "\n"), std::string::npos) << run.Output;
    for (const char* line :
         {"  stream #0 video mpeg4: encoded as mpeg4\n",
          "  stream #1 audio vorbis: encoded as libmp3lame\n", "  stream #2 audio mp2: left out\n",
          "  stream #3 subtitle subrip: left out\n"})
        EXPECT_NE(run.Output.find(line), std::string::npos) << line << run.Output;
    EXPECT_EQ(listing(), before);

    // As JSON with --report; a file that would fail fails the same way.
    std::ofstream(bad) << "not a film";
    const std::set<std::string> withBad = listing();
    run =
        test::RunShell(std::string(TESSALY_CLI) + " convert --dry-run --preset 27 --output-dir '" +
                       out + "' --report - '" + source + "' '" + bad + "' 2>/dev/null");
    EXPECT_EQ(run.ExitCode, 4) << run.Output;
    EXPECT_EQ(listing(), withBad);
    std::istringstream lines(run.Output);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << run.Output;
    json plan = json::parse(line);
    if (plan["result"] == "failed") {
        ASSERT_TRUE(std::getline(lines, line));
        plan = json::parse(line);
    }
    EXPECT_EQ(plan["result"], "planned");
    ASSERT_EQ(plan["streams"].size(), 4u);
    for (const json& stream : plan["streams"])
        EXPECT_EQ(stream["action"], "copy") << stream;

    // The conversion then does as the plan said: every stream copied, each codec as it was.
    run = RunCli("convert --quiet --preset 27 --output-dir '" + out + "' '" + source + "'");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(plan["output"].get<std::string>(), "")) << probe.LastErrorText();
    ASSERT_EQ(probe.StreamCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(av::avcodec_get_name(probe.FormatContext()->streams[i]->codecpar->codec_id),
                  plan["streams"][size_t(i)]["codec"].get<std::string>());
}

// A conversion opens and reads each source once: what planned it is what it converts from, so
// a source is opened as often as loading it in a probe opens it, one file or two at a time,
// planned only, or skipped as done; a file that is no media fails as before. Sources are open
// only while planned and converted: a file or so more than run at once.
TEST_F(Cli, ConvertOpensEachSourceOnce) {
    namespace fs = std::filesystem;
    test::TTempDir dir;
    const std::string in = dir.File("in");
    fs::create_directory(in);
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        names.push_back("clip" + std::to_string(i) + (i % 2 ? ".mkv" : ".avi"));
        fs::copy_file(test::MediaPath(i % 2 ? "mkv-2audio-subs" : "avi-mpeg4-mp3"),
                      in + "/" + names.back());
    }
    names.push_back("bad.avi");
    std::ofstream(in + "/bad.avi") << "not a film";
    std::string files;
    for (const std::string& name : names)
        files += " '" + in + "/" + name + "'";
    const test::TOpens probed = test::OpensIn(in, [&] {
        for (const std::string& name : names)
            TAVProbe().LoadFile(in + "/" + name, "");
    });
    const struct {
        const char* Flags;
        int Jobs;
        bool DoneBefore; // converted once before, unwatched
    } cases[] = {
        {"", 1, false},
        {"", 2, false},
        {"--dry-run", 2, false},
        {"--skip-done", 2, true},
    };
    for (const auto& c : cases) {
        const std::string command = std::string("convert --preset 11 ") + c.Flags + " --jobs " +
                                    std::to_string(c.Jobs) + " --output-dir '" +
                                    dir.File("out" + std::to_string(&c - cases)) + "'" + files;
        SCOPED_TRACE(command);
        if (c.DoneBefore) {
            ASSERT_EQ(RunCli(command).ExitCode, 4);
        }
        TRun run;
        const test::TOpens opens = test::OpensIn(in, [&] { run = RunCli(command); });
        EXPECT_EQ(run.ExitCode, 4) << run.Output;
        EXPECT_NE(run.Output.find("tessaly-cli: " + in + "/bad.avi: Unknown format\n"),
                  std::string::npos)
            << run.Output;
        for (const std::string& name : names) {
            EXPECT_GT(probed.Of(name), 0) << name;
            EXPECT_EQ(opens.Of(name), probed.Of(name)) << name;
        }
        EXPECT_LE(opens.MostAtOnce, c.Jobs + 1);
        // Five outputs, written by this run or the one before; none planned only.
        const std::string dry = c.Flags;
        int outputs = 0;
        std::error_code ec;
        for (const auto& entry :
             fs::directory_iterator(dir.File("out" + std::to_string(&c - cases)), ec))
            outputs += entry.path().extension() == ".avi";
        EXPECT_EQ(outputs, dry == "--dry-run" ? 0 : 5);
    }
}

// The output folder is made with its parents; one that cannot be made says why and nothing is
// converted.
TEST_F(Cli, TheOutputFolderIsMadeWithItsParents) {
    test::TTempDir dir;
    const std::string wav = "'" + test::MediaPath("wav-u8") + "'";
    TRun run =
        RunCli("convert --quiet --preset 23 --output-dir '" + dir.File("a/b/c") + "' " + wav);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(std::filesystem::exists(dir.File("a/b/c/wav-u8_(new).mp3")));
    std::ofstream(dir.File("file")) << "a file, not a folder";
    run = RunCli("convert --quiet --preset 23 --output-dir '" + dir.File("file/sub") + "' " + wav);
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_EQ(run.Output, "tessaly-cli: Could not make the folder '" + dir.File("file/sub") +
                              "': Not a directory\n");
}

// The exit statuses scripts tell runs apart by.
TEST_F(Cli, ExitStatusTable) {
    test::TTempDir dir;
    const std::string good = "'" + test::MediaPath("avi-mpeg4-mp3") + "'";
    const std::string cut = dir.File("cut.mkv");
    {
        const std::string bytes =
            test::FileBytes(test::MediaPath("mkv-late-audio", "6s", 0, 0, 0, 6.0));
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const std::string bad = dir.File("bad.avi");
    std::ofstream(bad) << "not a film";
    const struct {
        std::string Files;
        int ExitCode;
    } cases[] = {
        {good, 0},
        {"'" + bad + "'", 1},
        {"--jobs x " + good, 2},
        {"'" + cut + "'", 3},
        {good + " '" + bad + "'", 4},
        {"'" + cut + "' '" + bad + "'", 4},
        // Done before counts as done.
        {"--skip-done " + good, 0},
        {"--skip-done " + good + " '" + bad + "'", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Files);
        const TRun run =
            RunCli("convert --quiet --preset 11 --output-dir '" + dir.File("out") + "' " + c.Files);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output;
    }
}

// Every preset of the shipped catalogue writes a file of its kind.
TEST_F(Cli, EveryPresetConverts) {
    struct TExpected {
        const char* Extension;
        const char* Video;
        const char* Audio;
        int Width, Height;
        double Fps;
    };
    const TExpected presets[] = {
        {".mp4", "mpeg4", "aac", 640, 480, 25},
        {"_ipod.mp4", "mpeg4", "aac", 320, 240, 25},
        {".mp4", "mpeg4", "aac", 320, 180, 25},
        {"_ipod.mp4", "mpeg4", "aac", 320, 240, 25},
        {".mp4", "mpeg4", "aac", 320, 180, 25},
        {"_ipod.mp4", "mpeg4", "aac", 320, 240, 25},
        {".mp4", "mpeg4", "aac", 320, 180, 25},
        {"_psp.mp4", "mpeg4", "aac", 368, 208, 14.985},
        {"_psp.mp4", "mpeg4", "aac", 368, 208, 14.985},
        {".mp4", "h264", "aac", 368, 208, 25},
        {".mp4", "h264", "aac", 640, 480, 25},
        {".avi", "mpeg4", "mp3", 640, 480, 25},
        {".avi", "mpeg4", "mp3", 640, 480, 25},
        {".avi", "mpeg4", "mp3", 720, 480, 30},
        {".avi", "mpeg4", "mp3", 640, 480, 30},
        {".avi", "mpeg4", "mp3", 320, 240, 25},
        {"_vcd_auto.mpg", "mpeg1video", "mp2", 352, 288, 25},
        {"_dvd_auto.mpg", "mpeg2video", "ac3", 720, 576, 25},
    };
    TRun list = RunCli("presets");
    ASSERT_EQ(list.ExitCode, 0);
    EXPECT_NE(list.Output.find(" 0  MP4 MPEG-4 Video (*.mp4)\n"), std::string::npos) << list.Output;
    EXPECT_NE(list.Output.find("17  MPEG-2/SVCD/DVD Video (*.mpg)\n"), std::string::npos);

    const std::string clip = test::MediaPath("mp4-h264-aac", "5s", 320, 240, 25, 5.0);
    test::TTempDir dir;
    for (int i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        const TExpected& expected = presets[i];
        const std::string folder = dir.File(std::to_string(i));
        std::filesystem::create_directory(folder);
        TRun run = RunCli("convert --quiet --preset " + std::to_string(i) + " --output-dir '" +
                          folder + "' '" + clip + "'");
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        const std::string output = folder + "/mp4-h264-aac-5s_(new)" + expected.Extension;
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(output, "")) << output << ": " << probe.LastErrorText();
        TProbeVideoInfo video;
        probe.QueryVideoStream(-1, video);
        TProbeAudioInfo audio;
        probe.QueryAudioStream(-1, audio);
        EXPECT_STREQ(video.CodecName, expected.Video);
        EXPECT_STREQ(audio.CodecName, expected.Audio);
        EXPECT_EQ(video.Width, expected.Width);
        EXPECT_EQ(video.Height, expected.Height);
        EXPECT_NEAR(double(video.FrameRateNum) / video.FrameRateDen, expected.Fps, 0.01);
        TProbeFileInfo info;
        probe.QueryFileInfo(info);
        EXPECT_NEAR(info.Duration / 1e6, 5.0, 0.3);
    }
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
        // Unloading after the failure abandons what the libraries' initialisers allocated, and
        // ThreadSanitizer ends a process that unloads libraries its list keeps.
#ifdef TESSALY_TSAN_BINDING_SUPPRESSIONS
    const std::string tsan = "TSAN_OPTIONS=suppressions=" TESSALY_TSAN_BINDING_SUPPRESSIONS " ";
#else
    const std::string tsan;
#endif
    const TRun run =
        test::RunShell(tsan + "ASAN_OPTIONS=detect_leaks=0 " + dir.File("tessaly-cli") +
                       " probe '" + test::MediaPath("wav-u8") + "' 2>&1");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_EQ(run.Output.rfind("Load libraray libavfilter.so.8 error: ", 0), 0u) << run.Output;
}

// Installed under /usr the program's folder is read-only: the presets come from the user's own
// copy, which Options writes and which both programs read; a damaged copy is kept and mended.
TEST_F(Cli, SettingsLiveInTheUsersFolder) {
    namespace fs = std::filesystem;
    test::TTempDir dir;
    const fs::path program = dir.Path() / "program", built = fs::path(TESSALY_CLI).parent_path();
    fs::create_directory(program);
    for (const char* name : {"Tessaly.ini", "VideoFormat.dat"}) {
        fs::copy_file(built / name, program / name);
        fs::permissions(program / name, fs::perms(0444));
    }
    fs::copy_file(TESSALY_CLI, program / "tessaly-cli");
    fs::permissions(program, fs::perms(0555));
    const std::string shipped = test::FileBytes((program / "Tessaly.ini").string());
    const std::string user = dir.File("config/Tessaly/Tessaly.ini");
    const auto presets = [&] {
        return test::RunShell("XDG_CONFIG_HOME='" + dir.File("config") + "' '" +
                              (program / "tessaly-cli").string() + "' presets 2>&1");
    };

    TRun run = presets();
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("17  MPEG-2/SVCD/DVD Video (*.mpg)\n"), std::string::npos);
    ASSERT_EQ(test::FileBytes(user), shipped) << "made from the shipped file on first start";

    // What the Options dialog saves, the command line reads.
    TIniFile(user).WriteString("VideoFormat0", "Title", "Mine (*.mp4)");
    run = presets();
    EXPECT_NE(run.Output.find(" 0  Mine (*.mp4)\n"), std::string::npos) << run.Output;

    // Cut mid-way, as by a crash while saving.
    const std::string mine = test::FileBytes(user);
    std::ofstream(user, std::ios::trunc) << mine.substr(0, mine.size() / 2);
    run = presets();
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("tessaly-cli: The settings file " + user + " is damaged"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("17  MPEG-2/SVCD/DVD Video (*.mpg)\n"), std::string::npos);
    EXPECT_EQ(test::FileBytes(user + ".damaged"), mine.substr(0, mine.size() / 2));
    EXPECT_EQ(test::FileBytes(user), shipped);
    EXPECT_EQ(presets().Output.find("damaged"), std::string::npos) << "said once";
    EXPECT_EQ(test::FileBytes((program / "Tessaly.ini").string()), shipped) << "never written";
    fs::permissions(program, fs::perms(0755));
}

} // namespace
} // namespace tessaly
