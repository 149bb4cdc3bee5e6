// The commands of tessaly-cli. Each returns the process exit code.
#pragma once

#include "cli/DoneRecord.h"
#include "engine/EngineComponent.h"
#include "engine/LogRouting.h"
#include "presets/untCommon.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaly::cli {

// Prints what the probe finds in each file; 1 when any file could not be read.
int ProbeCommand(const std::vector<std::string>& files);
// The same as one JSON document on stdout (docs/probe-json.md); a file that cannot be read
// has an "error" in place of its facts.
int ProbeJsonCommand(const std::vector<std::string>& files);
inline constexpr int ProbeJsonVersion = 1;

// The protocols --allow-urls lets a source name use.
inline const char* const UrlProtocols = "file,http,https,tcp,tls,crypto,data,hls,rtp,rtsp,udp,srtp,"
                                        "rtmp,rtmps";

struct TCommonArguments {
    std::vector<std::pair<std::string, std::string>> InputOptions, OutputOptions;
    bool Quiet = false;
    TLogLevel LogLevel = llError;
    int Threads = 0; // codec threads per file; 0 = as many as the machine has
};

struct TRunArguments : TCommonArguments {
    std::string Input, Output;
};

// Converts one file: 0 when it finished, 1 on failure, 128 + the signal (130 for SIGINT, 143
// for SIGTERM) when stopped by one.
int RunCommand(const TRunArguments& args);

inline int DefaultJobs() {
    return DefaultSimultaneous();
}

struct TConvertArguments : TCommonArguments {
    std::vector<std::string> Files;
    std::string Preset;  // an index or a title; empty: the stored selection
    std::string Quality; // a quality level's name; empty: the stored choice
    bool Loudness = false;
    std::string OutputDir;
    bool Overwrite = false;
    // Files converted at once: one per core by default. Measured on two cores with four 60 s
    // 720p files, two at once (one codec thread each) took 0.64 of the time of one at a time
    // (with automatic threads) and less memory.
    int Jobs = DefaultJobs();
    // This run's share of Files: every ShardCount-th from the ShardIndex-th (1-based).
    int ShardIndex = 1, ShardCount = 1;
    // Non-zero: only the Index-th file (1-based) of all of them.
    int Index = 0;
    // A file whose output already exists and is complete is left as it is.
    bool SkipDone = false;
    // Non-empty: the sources' folders under this one are mirrored under the output folder.
    std::string KeepTree;
    bool Json = false;  // probe --json
    std::string Report; // a file for one JSON line per file as it ends; "-": stdout
    // Non-empty: presets and options come from this file, read and never written.
    std::string Settings;
    // Each file's output name and what would become of its streams; nothing is written.
    bool DryRun = false;
    // Non-zero: each file's pictures in this many chunks (SplitAuto: cli/Split.h), encoded as
    // tasks of their own and joined; with Join, only joined from the pieces in ChunkDir.
    int Split = 0;
    bool Join = false;
    std::string ChunkDir;
};

// Appends the paths a list file names, one a line ("-": standard input); blank lines are
// skipped, a line's trailing CR is dropped, nothing else is interpreted. False with the reason.
// The settings file the command reads: --settings's, else the user's own, made or mended
// first as the window does. False after saying why it cannot be used (a usage error).
bool ChooseSettings(TConvertArguments& args);

bool ReadFileList(const std::string& list, std::vector<std::string>& files, std::string& error);
// "K/N" with 1 <= K <= N.
bool ParseShard(const std::string& text, int& index, int& count);
// The files of shard index/count: their positions in the list alone decide.
std::vector<std::string> ShardFiles(const std::vector<std::string>& files, int index, int count);

// Converts files with a preset as the output format dialog would; exit codes as RunCommand,
// with a skipped file counted as finished.
int ConvertCommand(const TConvertArguments& args);
// Lists the catalogue of a settings file: index and title.
int PresetsCommand(const std::string& settingsFile);

// Binds the libraries and sets the component from the common arguments; false after printing
// why not. From then on its log lines go to stderr at args' level, so args must outlive it.
bool PrepareComponent(TEngineComponent& component, const TCommonArguments& args);
// "file: text", or the text alone when it already begins with the file's name.
std::string NameFile(const std::string& file, const std::string& text);
// Why CreateTask could not open an input: the probe's text when the probe cannot read the file
// either, so that probe, run and convert tell the same; else the engine's.
std::string OpenFailureText(TEngineComponent& component, const std::string& file,
                            const TInputOptions& in);
// The folder a source's output goes to under --keep-tree: the output folder (or the tree's
// own) and the source's folder relative to the tree, made unless a dry run; empty with the
// reason when the source is outside the tree or the folder cannot be made.
std::string KeepTreeFolder(const TConvertArguments& args, const std::string& file,
                           std::string& error);
// --skip-done's look at a file about to be converted to out.FileName (plain: the name before
// this run's numbering): Complete when the record says the output there is this source's with
// these settings; otherwise, unless --overwrite, an output we have no record of is never
// replaced (out.FileName moves to a free name) and Replacing says why a recorded one is.
// Wanted is the record to append once it is done (when Described: --skip-done and a source
// that can be described).
struct TSkipDone {
    bool Described = false, Complete = false;
    TDoneRecord Wanted;
    std::string Replacing;
};
TSkipDone CheckDone(const TConvertArguments& args, const std::string& file, const TInputOptions& in,
                    TOutputOptions& out, const std::string& plain, std::set<std::string>& runNames,
                    bool& overwrite);
// Appends the record of a finished conversion to output; a failure is said, not fatal.
void RecordDone(const TDoneRecord& wanted, const std::string& output, bool warned);
// Adds the command's options to the records; false with the reason in error.
bool AddCommandOptions(const TCommonArguments& args, TInputOptions& in, TOutputOptions& out,
                       std::string& error);

// More tasks for a run that is going on, so that only the files converting and the next few
// are open at a time, however long the list.
// A task of the run as it ended, for a report.
struct TTaskEnd {
    std::string Input, Output;
    bool Finished = false, Failed = false; // neither: stopped
    std::string Message, Warning;
    int64_t Size = 0;
    int TotalMs = -1; // the source's length, when known
    // From its start to its end; the process's processor time over that span, shared out
    // evenly among the files converting at the same moments.
    double WallSeconds = 0, ProcessorSeconds = 0;
};

struct TTaskFeed {
    // Adds the next file's task to the component, or none (the file was skipped or failed);
    // false once no file is left.
    std::function<bool()> Next;
    // How many files Next has not looked at yet.
    std::function<size_t()> Left;
    // Told of each task that finished (with or without warnings), from the task's thread with
    // the component locked; may be empty.
    std::function<void(const TFFmpeg& task)> Finished;
    // Told of each task that ended, on the run's thread, before the task is freed; may be
    // empty.
    std::function<void(const TTaskEnd& end)> Ended;
};

// The exit statuses of run and convert (a signal that stopped the run: 128 + its number).
enum TExitStatus : int {
    esDone = 0,       // every file converted, or skipped as done before
    esFailed = 1,     // every file failed: nothing was converted
    esUsage = 2,      // wrong usage: a flag, an unreadable list, a bad shard, no such preset
    esWarnings = 3,   // every file converted, some not whole (a source that ends early)
    esSomeFailed = 4, // some files failed, the others were converted or skipped
};

// What became of a run's files.
struct TTally {
    int Done = 0, Warned = 0, Skipped = 0, Failed = 0, Stopped = 0;
    int Signal = 0; // the signal that stopped the run, or 0
};
// The status for a tally, as the table above says.
int ExitStatus(const TTally& tally);

// Runs the component's tasks, and those the feed adds, with a progress display and SIGINT and
// SIGTERM handling; counts what became of them into tally. Returns ExitStatus of that count.
int RunWithProgress(TEngineComponent& component, int threads, const TCommonArguments& args,
                    const TTaskFeed& feed, TTally& tally);
int RunWithProgress(TEngineComponent& component, int threads, const TCommonArguments& args);
// "async", "vsync", "padcolor", "copyts", "alang", "slang" go to their record fields.
bool SetAlwaysField(TOutputOptions& out, const std::string& name, const std::string& value,
                    std::string& error);

} // namespace tessaly::cli
