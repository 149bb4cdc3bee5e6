// tessaly-cli convert under a scheduler: files from a list, one shard of them per process,
// outputs already complete left alone, and exit statuses a scheduler can act on.
#include "support/Process.h"
#include "support/TestMedia.h"

#include "media/AVProbe.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::TRun;

// The copy into MP4: quick, and its index comes first, so a file cut short still opens.
const std::string Preset = "--preset 28";

// One clip under several names, one with a space; and their outputs' names.
const char* const Names[] = {"clip-one", "clip two", "clip-three", "clip-four", "clip-five"};

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A tessaly-cli started in the background, its stdout and stderr going to a log file.
class TChild {
public:
    TChild(std::vector<std::string> arguments, std::string log) : Log(std::move(log)) {
        arguments.insert(arguments.begin(), TESSALY_CLI);
        Pid = test::StartProgram(std::move(arguments), Log);
    }
    ~TChild() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            Wait();
        }
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    int Wait() { return test::WaitProgram(std::exchange(Pid, -1)); }
    void Signal(int signal) const { kill(Pid, signal); }
    bool Started() const { return Pid > 0; }
    std::string Output() const { return test::FileBytes(Log); }

private:
    pid_t Pid = -1;
    std::string Log;
};

// Polls until the condition holds; false when a generous deadline passed first.
template <typename TCondition> bool WaitUntil(TCondition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

double DurationSeconds(const std::string& file) {
    TAVProbe probe;
    if (!probe.LoadFile(file, ""))
        return -1;
    TProbeFileInfo info;
    probe.QueryFileInfo(info);
    return double(info.Duration) / 1e6;
}

class Shards : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    void SetUp() override {
        const std::string clip = test::MediaPath("mp4-h264-aac");
        for (const char* name : Names)
            fs::copy_file(clip, Source(name));
        fs::create_directory(Dir.Path() / "out");
    }
    std::string Source(const std::string& name) const { return Dir.File(name + ".mp4"); }
    std::string Output(const std::string& name) const {
        return Dir.File("out/" + name + "_(new).mp4");
    }
    std::string OutputDir() const { return Dir.File("out"); }
    // The out folder's file names.
    std::set<std::string> Outputs() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir.Path() / "out"))
            names.insert(entry.path().filename().string());
        return names;
    }
    // A list of every source, with the shapes lists have: a blank line, a DOS line end.
    std::string WriteList() const {
        const std::string list = Dir.File("files.txt");
        std::ofstream out(list, std::ios::binary);
        for (size_t i = 0; i < std::size(Names); ++i)
            out << Source(Names[i]) << (i == 1 ? "\r\n" : "\n") << (i == 2 ? "\n" : "");
        return list;
    }

    test::TTempDir Dir;
};

// Two processes, as two machines would, each take their shard of one list into one folder:
// every file is converted once, and each names only its own files.
TEST_F(Shards, TwoShardsConvertEveryFileOnce) {
    const std::string list = WriteList();
    std::vector<std::unique_ptr<TChild>> shards;
    for (const char* shard : {"1/2", "2/2"}) {
        shards.push_back(std::make_unique<TChild>(
            std::vector<std::string>{"convert", "--preset", "28", "--output-dir", OutputDir(),
                                     "--from-list", list, "--shard", shard},
            Dir.File(std::string("shard") + shard[0] + ".log")));
        ASSERT_TRUE(shards.back()->Started());
    }
    for (size_t s = 0; s < shards.size(); ++s) {
        SCOPED_TRACE(s + 1);
        const int code = shards[s]->Wait();
        const std::string log = shards[s]->Output();
        EXPECT_EQ(code, 0) << log;
        // Shard 1 has the first, third and fifth file; shard 2 the others.
        for (size_t i = 0; i < std::size(Names); ++i)
            EXPECT_EQ(log.find(Names[i]) != std::string::npos, i % 2 == s) << Names[i] << "\n"
                                                                           << log;
    }
    std::set<std::string> expected;
    for (const char* name : Names) {
        expected.insert(std::string(name) + "_(new).mp4");
        EXPECT_NEAR(DurationSeconds(Output(name)), 2.0, 0.2) << name;
    }
    EXPECT_EQ(Outputs(), expected);
}

// A scheduler's array with one task per file (Slurm's --array=1-5%2 with --index
// $SLURM_ARRAY_TASK_ID): tasks run two at a time on two "machines", each with a report of its
// own; the reports merge into one table of every file. Submitted again with --skip-done, the
// array skips what is done, and the merged table counts the newer lines.
TEST_F(Shards, AnArrayOfOneTaskPerFileMergesItsReports) {
    const std::string list = WriteList();
    auto runArray = [&](const std::string& round, const std::vector<std::string>& extra) {
        for (size_t first = 1; first <= std::size(Names); first += 2) {
            std::vector<std::unique_ptr<TChild>> running;
            for (size_t task = first; task < first + 2 && task <= std::size(Names); ++task) {
                std::vector<std::string> arguments = {"convert", "--quiet", "--preset", "28",
                                                      "--output-dir", OutputDir(), "--from-list",
                                                      list, "--index", std::to_string(task),
                                                      "--report",
                                                      Dir.File("machine" + std::to_string(task % 2) +
                                                               ".jsonl")};
                arguments.insert(arguments.end(), extra.begin(), extra.end());
                running.push_back(std::make_unique<TChild>(
                    arguments, Dir.File(round + std::to_string(task) + ".log")));
                ASSERT_TRUE(running.back()->Started());
            }
            for (auto& child : running)
                EXPECT_EQ(child->Wait(), 0) << child->Output();
        }
    };
    runArray("first", {"--skip-done"});
    // A task past the list's end has nothing to do.
    TRun past = test::RunShell(std::string(TESSALY_CLI) + " convert " + Preset + " --from-list " +
                               Quoted(list) + " --index 6 --output-dir " + Quoted(OutputDir()) +
                               " 2>&1");
    EXPECT_EQ(past.ExitCode, 0) << past.Output;
    const std::string merge = std::string(TESSALY_CLI) + " report merge " +
                              Quoted(Dir.File("machine0.jsonl")) + " " +
                              Quoted(Dir.File("machine1.jsonl"));
    TRun table = test::RunShell(merge);
    ASSERT_EQ(table.ExitCode, 0) << table.Output;
    for (const char* name : Names) {
        EXPECT_NE(table.Output.find(Source(name) + " -> " + Output(name)), std::string::npos)
            << name << "\n"
            << table.Output;
        EXPECT_NEAR(DurationSeconds(Output(name)), 2.0, 0.2) << name;
    }
    EXPECT_NE(table.Output.find("5 files: 5 done, 0 done with warnings, 0 failed, 0 skipped"),
              std::string::npos)
        << table.Output;

    runArray("again", {"--skip-done"});
    table = test::RunShell(merge + " --json");
    ASSERT_EQ(table.ExitCode, 0) << table.Output;
    std::istringstream lines(table.Output);
    int skipped = 0, count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        skipped += line.find("\"result\":\"skipped\"") != std::string::npos;
    EXPECT_EQ(count, 5) << table.Output;
    EXPECT_EQ(skipped, 5) << "every file was done by the first round: " << table.Output;
    EXPECT_EQ(Outputs().size(), std::size(Names) + 1) << "the outputs and the record alone";

    // A line a dying machine cut short is said and left out; the status says something failed.
    std::ofstream(Dir.File("machine1.jsonl"), std::ios::app) << "{\"source\":\"x";
    table = test::RunShell(merge + " 2>&1");
    EXPECT_EQ(table.ExitCode, 1) << table.Output;
    EXPECT_NE(table.Output.find("machine1.jsonl:"), std::string::npos) << table.Output;
}

// With --skip-done a complete output is left as it is (not even opened for writing); one cut
// short, by a lost disk or by a stop, is converted again in its place.
TEST_F(Shards, SkipDoneRedoesOnlyIncompleteOutputs) {
    // The third source's conversion is stopped by SIGTERM, as a scheduler's time limit does;
    // the input is read at its own pace so that the stop comes on the way.
    {
        TChild stopped({"convert", "--preset", "28", "--output-dir", OutputDir(), "--input-option",
                        "re=", Source(Names[2])},
                       Dir.File("stopped.log"));
        ASSERT_TRUE(WaitUntil([&] {
            return stopped.Output().find("progress: ") != std::string::npos;
        })) << stopped.Output();
        stopped.Signal(SIGTERM);
        EXPECT_EQ(stopped.Wait(), 143) << stopped.Output();
        EXPECT_NE(stopped.Output().find("stopped before the end"), std::string::npos)
            << stopped.Output();
        // Nothing at the output's name; what was converted is beside it.
        EXPECT_FALSE(fs::exists(Output(Names[2])));
        const double duration = DurationSeconds(test::PartialOutput(Output(Names[2])));
        ASSERT_GT(duration, 0) << "a whole file";
        ASSERT_LT(duration, 1.9) << "but a short one";
    }
    const std::string some = Quoted(Source(Names[0])) + " " + Quoted(Source(Names[1]));
    TRun run = test::RunShell(std::string(TESSALY_CLI) + " convert --skip-done " + Preset +
                              " --output-dir " + Quoted(OutputDir()) + " " + some + " 2>&1");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // The second output loses its second half.
    const std::string cut = Output(Names[1]);
    const auto whole = fs::file_size(cut);
    fs::resize_file(cut, whole / 2);

    struct stat before {};
    ASSERT_EQ(stat(Output(Names[0]).c_str(), &before), 0);
    run = test::RunShell(std::string(TESSALY_CLI) + " convert --skip-done " + Preset +
                         " --output-dir " + Quoted(OutputDir()) + " " + some + " " +
                         Quoted(Source(Names[2])) + " 2>&1");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;

    struct stat after {};
    ASSERT_EQ(stat(Output(Names[0]).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_NE(run.Output.find(Source(Names[0]) + ": skipped, " + Output(Names[0]) + " is complete"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find(Source(Names[1]) + " -> " + Output(Names[1]) + " (replacing it: "),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find(Source(Names[2]) + " -> " + Output(Names[2]) + "\n"),
              std::string::npos)
        << run.Output;
    for (const char* redone : {Names[1], Names[2]})
        EXPECT_NEAR(DurationSeconds(Output(redone)), 2.0, 0.2) << redone;
    EXPECT_EQ(fs::file_size(cut), whole);
    EXPECT_EQ(Outputs(),
              (std::set<std::string>{".tessaly-done", "clip-one_(new).mp4", "clip two_(new).mp4",
                                     "clip-three_(new).mp4", "clip-three_(new).partial.mp4"}))
        << "replaced in place, not beside";

    // The record is trusted, the file not read: the same bytes' worth of zeros is still done.
    const std::string first = Output(Names[0]);
    const auto size = fs::file_size(first);
    std::ofstream(first, std::ios::binary | std::ios::trunc) << std::string(size, '\0');
    run = test::RunShell(std::string(TESSALY_CLI) + " convert --skip-done " + Preset +
                         " --output-dir " + Quoted(OutputDir()) + " " + Quoted(Source(Names[0])) +
                         " 2>&1");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find(": skipped, "), std::string::npos) << run.Output;
    EXPECT_EQ(test::FileBytes(first), std::string(size, '\0'));
    // Other settings: converted again.
    run = test::RunShell(std::string(TESSALY_CLI) + " convert --skip-done " + Preset +
                         " --option metadata=title=other --output-dir " + Quoted(OutputDir()) +
                         " " + Quoted(Source(Names[0])) + " 2>&1");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("(replacing it: its settings changed)"), std::string::npos)
        << run.Output;
    EXPECT_NEAR(DurationSeconds(first), 2.0, 0.2);
}

// A record file damaged by hand or by a disk (escapes that are none, lines cut short) is read
// past: its good records still count.
TEST_F(Shards, SkipDoneReadsPastDamagedRecords) {
    const std::string cli = std::string(TESSALY_CLI) + " convert --skip-done " + Preset +
                            " --output-dir " + Quoted(OutputDir()) + " " +
                            Quoted(Source(Names[0])) + " 2>&1";
    TRun run = test::RunShell(cli);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const std::string record = Dir.File("out/.tessaly-done");
    const std::string good = test::FileBytes(record);
    ASSERT_FALSE(good.empty());
    std::ofstream(record, std::ios::binary | std::ios::trunc)
        << "done\t%zz\t1\t2\t%\t%g1\t3\n%\n% 1\t%-1\n"
        << good << "done\t\t\t\t%x";
    run = test::RunShell(cli);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find(": skipped, "), std::string::npos) << run.Output;
}

// What a scheduler's script gets wrong, and a list on standard input.
TEST_F(Shards, ListsShardsAndExitStatus) {
    const std::string cli = std::string(TESSALY_CLI) + " convert --quiet " + Preset +
                            " --output-dir " + Quoted(OutputDir()) + " ";
    struct TCase {
        std::string Arguments;
        int ExitCode;
        std::string Says; // on stdout or stderr
    };
    const std::string missing = Dir.File("missing.mp4");
    const TCase cases[] = {
        {"--shard 0/2 " + Quoted(Source(Names[0])), 2, "--shard needs K/N with 1 <= K <= N"},
        {"--shard 3/2 " + Quoted(Source(Names[0])), 2, "not '3/2'"},
        {"--shard 2 " + Quoted(Source(Names[0])), 2, "not '2'"},
        {"--shard 1/x " + Quoted(Source(Names[0])), 2, "not '1/x'"},
        {"--from-list " + Quoted(Dir.File("nosuch.txt")), 2,
         "cannot read the file list '" + Dir.File("nosuch.txt") + "': No such file"},
        {"--from-list " + Quoted(OutputDir()), 2, "cannot read the file list"},
        {"--preset 999 " + Quoted(Source(Names[0])), 2, "no preset '999'"},
        // A shard with nothing to do has done it.
        {"--shard 3/3 " + Quoted(Source(Names[0])), 0, ""},
        // One file fails, the other is converted; every file fails.
        {Quoted(missing) + " " + Quoted(Source(Names[3])), 4, missing + ": "},
        {Quoted(missing), 1, missing + ": "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const TRun run = test::RunShell(cli + c.Arguments + " 2>&1");
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output;
        EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
    }
    EXPECT_EQ(Outputs(), std::set<std::string>{"clip-four_(new).mp4"}) << "only the good file";

    // From standard input, after a file given as an argument.
    const TRun run = test::RunShell("printf '%s\\n\\n' " + Quoted(Source(Names[1])) + " | " + cli +
                                    Quoted(Source(Names[0])) + " --from-list - 2>&1");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(Outputs(), (std::set<std::string>{"clip-four_(new).mp4", "clip-one_(new).mp4",
                                                "clip two_(new).mp4"}));
}

} // namespace
} // namespace tessaly
