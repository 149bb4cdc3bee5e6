// Names, list lines and playlists made to read what they should not: a conversion reads only
// the file named, or refuses it. Judged by the outputs' bytes and, from outside the child
// process, by the files it opened in the watched folders.
#include "support/Process.h"
#include "support/TestMedia.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::TRun;

const std::string Secret = "TOP-SECRET-BYTES-0123456789";

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TRun RunCli(const std::string& arguments) {
    return test::RunShell(std::string(TESSALY_CLI) + " " + arguments + " 2>&1");
}

// The names of the files opened in some folders while it lives.
class TOpenWatch {
public:
    explicit TOpenWatch(const std::vector<std::string>& folders)
        : Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const std::string& folder : folders)
            Folders[inotify_add_watch(Fd, folder.c_str(), IN_OPEN)] = folder;
    }
    ~TOpenWatch() { close(Fd); }
    std::set<std::string> Opened() {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = read(Fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len && !(event->mask & IN_ISDIR))
                    names.insert(Folders[event->wd] + "/" + event->name);
                at += sizeof(inotify_event) + event->len;
            }
        return names;
    }

private:
    int Fd;
    std::map<int, std::string> Folders;
};

std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            group |= uint8_t(bytes[i + 2]);
        const size_t taken = std::min<size_t>(3, bytes.size() - i);
        for (size_t k = 0; k < 4; ++k)
            text += k <= taken ? digits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool AnyHolds(const std::string& folder, const std::string& bytes) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file() && Bytes(entry.path()).find(bytes) != std::string::npos)
            return true;
    return false;
}

class HostileInputs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
    void SetUp() override {
        for (const char* folder : {"in", "secret", "out", "lists"})
            fs::create_directories(Dir.File(folder));
        In = Dir.File("in");
        std::ofstream(Dir.File("secret/passwd")) << Secret;
        fs::copy_file(test::MediaPath("ts-mpeg2-interlaced"), Dir.File("secret/private.ts"));
        Clip = In + "/clip.mkv";
        fs::copy_file(test::MediaPath("mkv-subs"), Clip);
    }

    test::TTempDir Dir;
    std::string In, Clip;
};

// Each line of a list, and each argument, reads only the file it names or is refused.
TEST_F(HostileInputs, NamesAreLocalFilesAndNothingElse) {
    const std::string passwd = Dir.File("secret/passwd");
    const std::string privateTs = Dir.File("secret/private.ts");
    // A file literally named with a pattern, beside the file the pattern would expand to.
    fs::copy_file(test::MediaPath("png-image"), In + "/img%03d.png");
    fs::copy_file(test::MediaPath("jpeg-image"), In + "/img001.png");
    // Playlists: one reaching out of its folder, one with its own segment.
    fs::copy_file(test::MediaPath("ts-mpeg2-interlaced"), In + "/seg.ts");
    auto playlist = [&](const std::string& name, const std::string& segment) {
        std::ofstream(In + "/" + name) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                          "#EXTINF:2,\n"
                                       << segment << "\n#EXT-X-ENDLIST\n";
    };
    playlist("out.m3u8", "../secret/private.ts");
    playlist("abs.m3u8", privateTs);
    playlist("own.m3u8", "seg.ts");
    for (const char* name : {"-dash.mkv", "new\nline.mkv"})
        fs::copy_file(test::MediaPath("mkv-subs"), In + "/" + name);

    struct TCase {
        std::string Line;              // the list line or argument
        bool Converts;                 // else refused
        std::set<std::string> MayOpen; // in the watched folders
        bool AsArgument = false;       // given on the command line, not in a list
    };
    const TCase cases[] = {
        {"concat:" + Clip + "|" + passwd, false, {}},
        {"subfile,,0,20,:" + passwd, false, {}},
        {"cache:" + passwd, false, {}},
        {"async:" + passwd, false, {}},
        {"cache:" + Clip, false, {}},
        {"file:" + Clip, true, {Clip}},
        {In + "/img%03d.png", true, {In + "/img%03d.png"}},
        {In + "/out.m3u8", false, {In + "/out.m3u8"}},
        {In + "/abs.m3u8", false, {In + "/abs.m3u8"}},
        {In + "/own.m3u8", true, {In + "/own.m3u8", In + "/seg.ts"}},
        {In + "/-dash.mkv", true, {In + "/-dash.mkv"}},
        {"-", false, {}}, // a file of that name, not the standard input
        {In + "/new\nline.mkv", true, {In + "/new\nline.mkv"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        fs::remove_all(Dir.File("out"));
        fs::create_directories(Dir.File("out"));
        const std::string list = Dir.File("lists/list.txt");
        std::ofstream(list) << c.Line << "\n";
        TOpenWatch watch({In, Dir.File("secret")});
        const TRun run =
            RunCli("convert --quiet --preset 27 --output-dir " + Quote(Dir.File("out")) + " " +
                   (c.AsArgument ? Quote(c.Line) : "--from-list " + Quote(list)));
        std::set<std::string> opened = watch.Opened();
        for (const std::string& allowed : c.MayOpen)
            opened.erase(allowed);
        EXPECT_TRUE(opened.empty()) << "also opened " << *opened.begin() << "\n" << run.Output;
        EXPECT_FALSE(AnyHolds(Dir.File("out"), Secret));
        const bool made = !fs::is_empty(Dir.File("out"));
        if (c.Converts) {
            EXPECT_EQ(run.ExitCode, 0) << run.Output;
            EXPECT_TRUE(made);
        } else {
            EXPECT_EQ(run.ExitCode, 1) << run.Output;
            EXPECT_FALSE(made) << run.Output;
        }
    }
}

// A source never becomes its own output, however the name wraps it; with protocols allowed
// the wrapped files are compared too.
TEST_F(HostileInputs, NoWrappedNameWritesOverItsSource) {
    const std::string other = In + "/other.mkv";
    fs::copy_file(Clip, other);
    const std::string before = Bytes(Clip);
    const std::string allow = "--input-option protocol_whitelist=file,concat,cache,async,subfile ";
    const std::string cases[] = {
        "concat:" + other + "|" + Clip,
        "cache:" + Clip,
        "async:" + Clip,
        "subfile,,start,0,end,0,,:" + Clip,
    };
    for (const std::string& name : cases)
        for (const bool allowed : {false, true}) {
            SCOPED_TRACE(name + (allowed ? " allowed" : ""));
            const TRun run =
                RunCli("run --quiet --option vcodec=copy --option acodec=copy " +
                       (allowed ? allow : std::string()) + Quote(name) + " " + Quote(Clip));
            EXPECT_NE(run.ExitCode, 0) << run.Output;
            if (allowed) {
                EXPECT_NE(run.Output.find("is the same file as input file"), std::string::npos)
                    << run.Output;
            }
            EXPECT_EQ(Bytes(Clip), before);
        }
    // A concat list opens its files itself: one naming the output (quoted, through a list it
    // names) is refused all the same.
    std::ofstream(In + "/inner.ffconcat")
        << "ffconcat version 1.0\nfile '" << fs::path(Clip).filename().string() << "'\n";
    std::ofstream(In + "/list.ffconcat")
        << "ffconcat version 1.0\nfile other.mkv\nfile inner.ffconcat\n";
    const TRun listed = RunCli("run --quiet --option vcodec=copy --option acodec=copy " +
                               Quote(In + "/list.ffconcat") + " " + Quote(Clip));
    EXPECT_NE(listed.ExitCode, 0) << listed.Output;
    EXPECT_NE(listed.Output.find("is the same file as input file"), std::string::npos)
        << listed.Output;
    EXPECT_EQ(Bytes(Clip), before);
    // Asked for plainly, a URL works; not without.
    const std::string url = "data:audio/wav;base64," + Base64(Bytes(test::MediaPath("wav-u8")));
    for (const bool allowed : {false, true}) {
        const std::string wav = Dir.File(allowed ? "out/url.wav" : "out/no-url.wav");
        const TRun run = RunCli(std::string("run --quiet ") + (allowed ? "--allow-urls " : "") +
                                Quote(url) + " " + Quote(wav));
        EXPECT_EQ(run.ExitCode, allowed ? 0 : 1) << run.Output.substr(0, 300);
        EXPECT_EQ(fs::exists(wav), allowed);
    }
    const TRun joined = RunCli("run --quiet --option vcodec=copy --option acodec=copy " + allow +
                               Quote("cache:" + other) + " " + Quote(Dir.File("out/joined.mkv")));
    EXPECT_EQ(joined.ExitCode, 0) << joined.Output;
}

// A link planted at the output name is never followed: left alone, or with --overwrite replaced
// itself; a file no run of ours wrote is not taken for an unfinished output.
TEST_F(HostileInputs, ALinkOrAStrangerAtTheOutputNameIsNeverWrittenThrough) {
    const std::string victim = Dir.File("secret/passwd");
    const std::string out = Dir.File("out"), name = out + "/clip_(new).mkv";
    struct TCase {
        const char* Planted; // "link", "dangling" or "text"
        const char* Flags;
        bool Replaced; // the name now holds the conversion; else it goes to _(new_1)
    };
    const TCase cases[] = {
        {"link", "--skip-done", false}, {"dangling", "--skip-done", false},
        {"text", "--skip-done", false}, {"link", "", false},
        {"link", "--overwrite", true},  {"text", "--overwrite", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Planted) + " " + c.Flags);
        fs::remove_all(out);
        fs::create_directories(out);
        const std::string planted = c.Planted;
        if (planted == "link")
            fs::create_symlink(victim, name);
        else if (planted == "dangling")
            fs::create_symlink(Dir.File("secret/nothing-yet"), name);
        else
            std::ofstream(name) << "notes, not a video";
        const TRun run = RunCli("convert --quiet --preset 27 " + std::string(c.Flags) +
                                " --output-dir " + Quote(out) + " " + Quote(Clip));
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_EQ(Bytes(victim), Secret) << "the link's target is untouched";
        EXPECT_FALSE(fs::exists(Dir.File("secret/nothing-yet")));
        const auto status = fs::symlink_status(name);
        if (c.Replaced) {
            EXPECT_TRUE(fs::is_regular_file(status)) << "the link itself replaced";
            EXPECT_EQ(Bytes(name).find("notes"), std::string::npos);
            EXPECT_FALSE(fs::exists(out + "/clip_(new_1).mkv"));
        } else {
            EXPECT_EQ(fs::is_symlink(status), planted != "text");
            if (planted == "text") {
                EXPECT_EQ(Bytes(name), "notes, not a video");
            }
            EXPECT_TRUE(fs::is_regular_file(out + "/clip_(new_1).mkv"));
        }
    }
}

// Two tessaly-cli started together, each with a different source of one name, into one folder:
// two outputs, each whole and each from its own source, whoever wins the name.
TEST_F(HostileInputs, TwoProcessesNeverShareAnOutputName) {
    const std::string out = Dir.File("out");
    const std::string sources[] = {Dir.File("a/x.mkv"), Dir.File("b/x.mkv")};
    fs::create_directories(Dir.File("a"));
    fs::create_directories(Dir.File("b"));
    fs::copy_file(test::MediaPath("mkv-subs"), sources[0]);
    fs::copy_file(test::MediaPath("mkv-gap"), sources[1]);
    // What each alone gives, by size (the copy is the same bytes each time but for the ids).
    std::set<std::uintmax_t> alone;
    for (const std::string& source : sources) {
        fs::remove_all(out);
        ASSERT_EQ(
            RunCli("convert --quiet --preset 27 --output-dir " + Quote(out) + " " + Quote(source))
                .ExitCode,
            0);
        alone.insert(fs::file_size(out + "/x_(new).mkv"));
    }
    ASSERT_EQ(alone.size(), 2u);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<pid_t> pids;
        for (int i = 0; i < 2; ++i)
            pids.push_back(test::StartProgram({TESSALY_CLI, "convert", "--quiet", "--preset", "27",
                                               "--output-dir", out, sources[i]},
                                              Dir.File("log" + std::to_string(i))));
        for (pid_t pid : pids)
            EXPECT_EQ(test::WaitProgram(pid), 0);
        std::set<std::uintmax_t> made;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(out)) {
            names.insert(entry.path().filename().string());
            made.insert(entry.file_size());
        }
        EXPECT_EQ(names, (std::set<std::string>{"x_(new).mkv", "x_(new_1).mkv"}));
        EXPECT_EQ(made, alone);
    }
}

// A source none of whose pictures decodes (here: over the picture size limit asked for) gives
// no "done": the run fails with the reason, and no output appears; whether the decoder refuses
// at its start (MPEG-4) or at each picture (H.264).
TEST_F(HostileInputs, NothingDecodedIsAFailureWithTheReason) {
    const std::string out = Dir.File("out/clip.avi");
    for (const std::string& source : {Clip, test::MediaPath("mp4-h264-video")}) {
        SCOPED_TRACE(source);
        const TRun refused =
            RunCli("run --quiet --option vcodec=mpeg4 --input-option max_pixels=1000 " +
                   Quote(source) + " " + Quote(out));
        EXPECT_EQ(refused.ExitCode, 1) << refused.Output;
        for (const std::string& said :
             {source + ": no picture of stream #0.0 could be decoded: the picture size ",
              std::string(" is over the limit of 1000 pixels (option max_pixels)")})
            EXPECT_NE(refused.Output.find(said), std::string::npos) << refused.Output;
        EXPECT_FALSE(fs::exists(out));
        const TRun raised =
            RunCli("run --quiet --option vcodec=mpeg4 --input-option max_pixels=100000000 " +
                   Quote(source) + " " + Quote(out));
        EXPECT_EQ(raised.ExitCode, 0) << raised.Output;
        fs::remove(out);
    }
}

// A pipe as a source, or as an output nobody reads, is refused with a text instead of waited on.
TEST_F(HostileInputs, PipesAreRefusedNotWaitedOn) {
    const std::string pipe = Dir.File("pipe.mkv");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const TRun source = RunCli("run --quiet " + Quote(pipe) + " " + Quote(Dir.File("out/x.mkv")));
    EXPECT_EQ(source.ExitCode, 1);
    EXPECT_NE(source.Output.find(pipe + ": not a regular file"), std::string::npos)
        << source.Output;
    const TRun output = RunCli("run --quiet --option vcodec=copy --option acodec=copy " +
                               Quote(Clip) + " " + Quote(pipe));
    EXPECT_EQ(output.ExitCode, 1);
    EXPECT_NE(output.Output.find("Could not open '" + pipe + "': no program reads that pipe"),
              std::string::npos)
        << output.Output;
}

} // namespace
} // namespace tessaly
