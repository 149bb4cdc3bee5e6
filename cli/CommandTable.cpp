// tessaly-cli's commands and their flags, each declared once: the parser, the help, the
// manual and the shells' completions are made from these tables.
#include "cli/CommandTable.h"

#include "cli/Commands.h"
#include "cli/Report.h"
#include "cli/Split.h"
#include "engine/EngineComponent.h"
#include "media/AVUtilHlpr.h"
#include "media/ModuleLoader.h"
#include "presets/untConstItems.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace tessaly::cli {

namespace {

// Takes a whole number of at least min into field; says complaint when the value is none.
std::function<bool(const std::string&)> TakeCount(int& field, long long min,
                                                  const char* complaint) {
    // The returned handler keeps a reference to field, not a copy, so the struct that holds field
    // must outlive each TFlags table built with it.
    return [&field, min, complaint](const std::string& value) {
        long long number = 0;
        // Passing INT_MAX as the upper bound is what lets the cast to int below keep the value:
        // 3000000000 is refused here, not wrapped. On refusal field keeps what it had.
        if (!ParseNumber(value, min, INT_MAX, number)) {
            std::fprintf(stderr, "tessaly-cli: %s\n", complaint);
            return false;
        }
        field = int(number);
        return true;
    };
}

// Cuts at the first '=' alone, so a value may hold more of them: "b=1000000" gives {b, 1000000}
// and "x=y=z" gives {x, y=z}. "x=" is accepted with an empty value, while "=x" and "x" are refused
// and leave option untouched.
bool SplitOption(const std::string& text, std::pair<std::string, std::string>& option) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    option = {text.substr(0, equals), text.substr(equals + 1)};
    return true;
}

} // namespace

// The flags of run and convert.
TFlags CommonFlags(TConvertArguments& args) {
    // Makes one handler per flag: flag is kept for the error message, options is the caller's
    // vector by reference. The parameter is auto so that the list's type need not be spelt out.
    auto engineOption = [](const char* flag, auto& options) {
        return [flag, &options](const std::string& value) {
            std::pair<std::string, std::string> option;
            if (!SplitOption(value, option)) {
                std::fprintf(stderr, "tessaly-cli: %s needs NAME=VALUE, not '%s'\n", flag,
                             value.c_str());
                return false;
            }
            // Appends without looking for an earlier pair of the same name, so a repeated NAME
            // stays in the list twice, in command-line order.
            options.push_back(option);
            return true;
        };
    };
    // Each row gives the flag, the name of its value, its help and its handler; --log-level adds
    // the words it accepts. An empty value name marks a switch, whose handler ignores the string
    // it is passed. A handler returns false to refuse its value.
    return {
        {"--option", "NAME=VALUE",
         "an engine option for the output, for example\n"
         "vcodec=mpeg4, b=1000000, s=640x480, acodec=copy",
         engineOption("--option", args.OutputOptions)},
        {"--input-option", "NAME=VALUE", "an engine option for the input, for example ss=10",
         engineOption("--input-option", args.InputOptions)},
        {"--allow-urls", "",
         "let sources (and list lines) be URLs: http, https,\n"
         "rtsp, ... (--input-option protocol_whitelist=LIST\n"
         "chooses the protocols); without it every source\n"
         "is a local file, read as named",
         [&args](const std::string&) {
             // The switch has no field of its own: it adds an ordinary input option, in the same
             // list that --input-option fills. Given with --input-option protocol_whitelist=LIST,
             // both pairs are present, in the order typed.
             args.InputOptions.push_back({"protocol_whitelist", UrlProtocols});
             return true;
         }},
        {"--threads", "N",
         "codec threads per file (default 0: as many as\n"
         "the machine has)",
         TakeCount(args.Threads, 0, "--threads needs a number (0: automatic)")},
        {"--quiet", "", "no progress and no summary",
         [&args](const std::string&) { return args.Quiet = true; }},
        {"--log-level",
         "LEVEL",
         "quiet, error (default), info, debug or all",
         [&args](const std::string& value) {
             // Built on the first use and kept. The keys must stay the same as the words listed at
             // the end of this row, which are written out separately; the lookup is exact, so
             // "Error" is not "error".
             static const std::map<std::string, tessaly::TLogLevel> Levels = {
                 {"quiet", tessaly::llQuiet},
                 {"error", tessaly::llError},
                 {"info", tessaly::llInfo},
                 {"debug", tessaly::llDebug},
                 {"all", tessaly::llAll}};
             const auto level = Levels.find(value);
             if (level == Levels.end()) {
                 std::fprintf(stderr, "tessaly-cli: unknown log level '%s'\n", value.c_str());
                 return false;
             }
             args.LogLevel = level->second;
             return true;
         },
         {"quiet", "error", "info", "debug", "all"}},
    };
}

// The flags of convert alone; the lists named are read after the arguments.
TFlags ConvertFlags(TConvertArguments& args, std::vector<std::string>& lists) {
    // Setter for a plain string field. It refuses nothing, not even an empty string, and a flag
    // given twice keeps its last value.
    auto text = [](std::string& field) {
        return [&field](const std::string& value) {
            field = value;
            return true;
        };
    };
    // The assignment's own value, true, doubles as the handler's success result, so a switch can
    // be set but never refused or cleared.
    auto on = [](bool& field) { return [&field](const std::string&) { return field = true; }; };
    // The handlers below hold references into args and lists, so both must live for as long as the
    // returned table is used.
    return {
        {"--preset", "N|TITLE", "the preset (default: the stored selection)", text(args.Preset)},
        {"--quality", "LEVEL",
         "Best, High, Standard or Small, for a constant-quality\n"
         "preset (default: the stored choice)",
         text(args.Quality), QualityLevels},
        {"--loudness", "",
         "normalise the loudness (EBU R128), for a sound-only\n"
         "preset that offers it",
         on(args.Loudness)},
        {"--output-dir", "DIR", "write into DIR instead of beside the source",
         text(args.OutputDir)},
        {"--overwrite", "", "replace an existing output instead of numbering", on(args.Overwrite)},
        {"--jobs", "N", "convert N files at once (default: one per core)",
         TakeCount(args.Jobs, 1, "--jobs needs a number of at least 1")},
        {"--from-list", "LIST",
         "also convert the files LIST names, one path a line\n"
         "as it is (blank lines skipped), after those given\n"
         "as arguments; - reads the list from standard input",
         [&lists](const std::string& value) {
             // Records the list's name only. ReadLists opens it once parsing has ended, which is
             // why a list's files follow the files given as arguments even when --from-list was
             // typed first.
             lists.push_back(value);
             return true;
         }},
        {"--shard", "K/N",
         "convert only shard K of N (1 <= K <= N, K counted\n"
         "from 1): every N-th file from the K-th of all the\n"
         "files, in order, a file named twice counted once",
         [&args](const std::string& value) {
             // Fills both fields from one value: 2/3 gives index 2 of 3, which stands for the 2nd,
             // 5th, 8th file and so on.
             if (ParseShard(value, args.ShardIndex, args.ShardCount))
                 return true;
             std::fprintf(stderr,
                          "tessaly-cli: --shard needs K/N with 1 <= K <= N (K counted from "
                          "1), not '%s'\n",
                          value.c_str());
             return false;
         }},
        {"--index", "I",
         "convert only the I-th of all the files (counted from\n"
         "1, a file named twice counted once): one task of a\n"
         "scheduler's array per file (SLURM_ARRAY_TASK_ID)",
         TakeCount(args.Index, 1, "--index needs a number of at least 1")},
        {"--skip-done", "",
         "leave a file whose output (its plain NAME_(new).EXT)\n"
         "an earlier --skip-done run completed from the same\n"
         "source with the same settings (the record in\n"
         ".tessaly-done); others are converted in its place",
         on(args.SkipDone)},
        {"--dry-run", "",
         "say, for each file, the output it would write and\n"
         "whether each stream would be copied, encoded (by\n"
         "which encoder) or left out, and write nothing",
         on(args.DryRun)},
        {"--report", "FILE",
         "append one JSON line per file as it ends (result,\n"
         "output, durations, sizes, times) to FILE; - for\n"
         "standard output",
         text(args.Report)},
        {"--split", "N|auto",
         "encode each file's pictures in N chunks cut at\n"
         "keyframes, as tasks of their own (--jobs at once),\n"
         "its sound once, and join them without encoding\n"
         "again; auto: --jobs chunks of 30 s or more. For\n"
         "constant-quality presets (H.264, H.265, AV1, VP9).\n"
         "With --index I or --shard K/N: make only those of\n"
         "the pieces (1..N the chunks, N+1 the sound)",
         [&args](const std::string& value) {
             // The number and the word auto both end up in the single field args.Split, so code
             // reading it has to tell the two apart.
             if (ParseSplit(value, args.Split))
                 return true;
             std::fprintf(stderr,
                          "tessaly-cli: --split needs a number of chunks from 1 to 10000 or "
                          "auto, not '%s'\n",
                          value.c_str());
             return false;
         }},
        {"--chunk-dir", "DIR",
         "keep --split's pieces in DIR (shared by the machines\n"
         "making them), not in a folder of its own",
         text(args.ChunkDir)},
        {"--join", "", "join the pieces in --chunk-dir, making none", on(args.Join)},
        {"--keep-tree", "DIR",
         "mirror the sources' folders under DIR in the\n"
         "output folder (dir/a/x.mp4 -> out/a/x_(new).EXT)",
         text(args.KeepTree)},
    };
}

// Both lists of convert's flags: its own, then those it shares with run.
// --settings, of convert and presets.
TFlag SettingsFlag(TConvertArguments& args) {
    // A single row, not a list, so that PresetsFlags and AllConvertFlags can share one definition
    // of the flag.
    return {"--settings", "FILE",
            "read the presets and options from FILE, never\n"
            "written (one file for every machine), instead of\n"
            "the user's own settings",
            [&args](const std::string& value) {
                args.Settings = value;
                // An empty value, as in --settings=, is refused through the result, although the
                // field has been assigned by then.
                return !value.empty();
            }};
}

// The unnamed second parameter is there to match the signature of TCommand::Flags; presets reads
// no lists.
TFlags PresetsFlags(TConvertArguments& args, std::vector<std::string>&) {
    return {SettingsFlag(args)};
}

// The full table for convert: its own flags, then --settings, then those shared with run. All
// three parts bind to the same args, so one parse fills one struct.
TFlags AllConvertFlags(TConvertArguments& args, std::vector<std::string>& lists) {
    TFlags flags = ConvertFlags(args, lists);
    flags.push_back(SettingsFlag(args));
    TFlags common = CommonFlags(args);
    flags.insert(flags.end(), common.begin(), common.end());
    return flags;
}

// The exit statuses, one line each.
static const std::vector<std::pair<const char*, const char*>> ExitStatusList = {
    {"0", "every file converted (or skipped, done before)"},
    {"1", "every file failed: nothing was converted"},
    {"2", "wrong usage: a flag, an unreadable list, a bad shard, no such preset"},
    {"3", "every file converted, some not all of their source (done with warnings)"},
    {"4", "some files failed, the others were converted or skipped"},
    {"128+N", "stopped by signal N (130 SIGINT, 143 SIGTERM)"},
};

// Hands out the same table that ExitStatusLines formats, so a status added to the list reaches
// both.
const std::vector<std::pair<const char*, const char*>>& ExitStatuses() {
    return ExitStatusList;
}

std::string ExitStatusLines() {
    std::string lines;
    for (const auto& [status, meaning] : ExitStatusList) {
        std::string code = status;
        // Pads the code to a column of seven: "0" gets six spaces, "128+N" gets two. As resize
        // also shortens, a code of more than seven characters would lose its end.
        code.resize(7, ' ');
        lines += "  " + code + meaning + "\n";
    }
    return lines;
}

void Usage(FILE* out) {
    // Throwaway targets: the flag tables can't be built without something to bind to, but here
    // only their texts are printed and no handler runs.
    TConvertArguments shown;
    std::vector<std::string> lists;
    // The text is a printf format with four %s, filled in order by the commands, convert's flags,
    // the shared flags and the exit statuses. A literal percent sign added to it must be written
    // %%. The temporary strings behind c_str() last until the call returns.
    std::fprintf(out,
                 "Usage:\n"
                 "  tessaly-cli probe [--json] FILE...\n"
                 "  tessaly-cli run [OPTIONS] INPUT OUTPUT\n"
                 "  tessaly-cli convert [--preset N|TITLE] [--quality LEVEL] [--output-dir DIR]\n"
                 "                      [--overwrite] [--loudness] [--jobs N] [--from-list LIST]\n"
                 "                      [--shard K/N] [--skip-done] [--keep-tree DIR]\n"
                 "                      [--index I] [--report FILE] [--settings FILE] [--dry-run]\n"
                 "                      [--split N|auto] [--chunk-dir DIR] [--join]\n"
                 "                      [OPTIONS] FILE...\n"
                 "  tessaly-cli presets [--settings FILE]\n"
                 "  tessaly-cli report merge [--json] FILE...\n"
                 "  tessaly-cli --help | --version\n"
                 "  tessaly-cli COMMAND --help\n"
                 "\n"
                 "Commands:\n"
                 "%s"
                 "\n"
                 "Options of convert:\n"
                 "%s"
                 "\n"
                 "Two sources are never written to one output: a name another file of the run\n"
                 "has gets the next free _(new_N).\n"
                 "\n"
                 "Options of run and convert:\n"
                 "%s"
                 "\n"
                 "A flag's value follows it (--preset 3) or an '=' (--preset=3); -- ends the\n"
                 "flags, so that the files after it may begin with '-'.\n"
                 "An output appears only when complete. Ctrl-C (SIGINT) or SIGTERM stops the\n"
                 "conversion; the output's name is then as it was and what was converted is kept\n"
                 "as NAME.partial.EXT (--option keep_partial=0 removes it).\n"
                 "\n"
                 "Exit status of run and convert:\n"
                 "%s",
                 CommandLines().c_str(), FlagLines(ConvertFlags(shown, lists)).c_str(),
                 FlagLines(CommonFlags(shown)).c_str(), ExitStatusLines().c_str());
}

// A usage error: its line, then where to read more.
int UsageError(const std::string& command, const std::string& line) {
    // With an empty line only the hint below is printed.
    if (!line.empty())
        std::fprintf(stderr, "tessaly-cli: %s\n", line.c_str());
    // The space is added only after a command's name: "convert" gives 'tessaly-cli convert
    // --help', an empty name gives 'tessaly-cli --help'.
    std::fprintf(stderr, "Try 'tessaly-cli %s--help'.\n",
                 command.empty() ? "" : (command + " ").c_str());
    // The same 2 that ExitStatusList describes as wrong usage, so callers can return this result
    // directly as their exit status.
    return 2;
}

// Parses a command's arguments against its flags: 0 when they are usable (operands in
// operands), else the exit code, after printing the help or the error.
int ParseCommand(const TCommand& command, const std::vector<std::string>& args, const TFlags& flags,
                 std::vector<std::string>& operands) {
    std::string error;
    switch (ParseFlags(args, flags, operands, error)) {
    case TParse::Ok:
        return 0;
    case TParse::Help:
        CommandHelp(command, stdout);
        // Help can't be reported as 0, since 0 tells the caller to go on with the command. The
        // callers turn -1 into exit status 0 with std::max(done, 0).
        return -1;
    case TParse::UsageError:
        break;
    }
    return UsageError(command.Name, error);
}

// The lists' files come after the arguments'; an empty list is no usage error: a shard may
// well have nothing to do.
static int ReadLists(const std::vector<std::string>& lists, std::vector<std::string>& files) {
    // Stops at the first list that can't be read; files already added from earlier lists stay in
    // the vector, but the nonzero result ends the command before they are used.
    for (const std::string& list : lists) {
        std::string error;
        if (!ReadFileList(list, files, error)) {
            std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
            return 2;
        }
    }
    return 0;
}

// ParseCommand with the command's own flags, bound to args and lists.
static int ParseOwnFlags(const TCommand& command, const std::vector<std::string>& argv,
                         TConvertArguments& args, std::vector<std::string>& lists,
                         std::vector<std::string>& operands) {
    // A command without a flags function gets an empty table. The table is a temporary that lasts
    // for this call, while args and lists belong to the caller, so the values its handlers store
    // remain after the table is gone.
    return ParseCommand(command, argv, command.Flags ? command.Flags(args, lists) : TFlags{},
                        operands);
}

int ParseArguments(const TCommand& command, const std::vector<std::string>& argv,
                   TConvertArguments& args) {
    std::vector<std::string> lists;
    // The name selects the operand rule below, so this string must match the convert row of
    // CommandList.
    const bool convert = std::string(command.Name) == "convert";
    // The operands go straight into args.Files, ahead of what ReadLists adds at the end.
    if (int done = ParseOwnFlags(command, argv, args, lists, args.Files))
        return done;
    // Index 0 counts as not given, which works because --index accepts nothing below 1. Shard 1/1
    // counts as no shard, so "--index 3 --shard 1/1" passes and "--index 3 --shard 1/2" is
    // refused.
    if (args.Index && (args.ShardIndex != 1 || args.ShardCount != 1))
        return UsageError(command.Name, "--index and --shard cannot be used together");
    // Reads as convert ? (no files and no lists) : (not exactly two files). For convert, naming a
    // list is enough, even one that turns out to hold no files.
    if (convert ? args.Files.empty() && lists.empty() : args.Files.size() != 2)
        return UsageError(command.Name, convert ? "convert needs a FILE or --from-list LIST"
                                                : "run needs INPUT and OUTPUT");
    // For run, lists is still empty here, as its flags never touch it, so this returns 0 and
    // args.Files keeps its two entries.
    return ReadLists(lists, args.Files);
}

static int Run(const TCommand& command, const std::vector<std::string>& argv) {
    TConvertArguments args;
    // Any nonzero result ends the command: -1, after the help was printed, becomes exit status 0,
    // and 2 stays 2.
    if (int done = ParseArguments(command, argv, args))
        return std::max(done, 0);
    TRunArguments run;
    // Assigning through the base reference copies just the part common to run and convert, that
    // is, what CommonFlags filled in; the fields particular to convert are left behind.
    static_cast<TCommonArguments&>(run) = args;
    // Both elements exist, since ParseArguments has refused any count but two for run.
    run.Input = args.Files[0];
    run.Output = args.Files[1];
    return RunCommand(run);
}

static int Convert(const TCommand& command, const std::vector<std::string>& argv) {
    TConvertArguments args;
    if (int done = ParseArguments(command, argv, args))
        return std::max(done, 0);
    // Comes after the parse because --settings must have reached args first, and before the
    // conversion so that a failure ends with the usage status and nothing started.
    if (!ChooseSettings(args))
        return esUsage;
    return ConvertCommand(args);
}

// The flag is stored in TConvertArguments even though probe converts nothing: every command's
// flags function binds to that one type.
TFlags ProbeFlags(TConvertArguments& args, std::vector<std::string>&) {
    return {{"--json", "",
             "one JSON document (schema tessaly-probe, version 1):\n"
             "streams, colours, HDR levels, chapters, attachments",
             [&args](const std::string&) { return args.Json = true; }}};
}

static int Probe(const TCommand& command, const std::vector<std::string>& argv) {
    std::vector<std::string> files, lists;
    TConvertArguments args;
    if (int done = ParseOwnFlags(command, argv, args, lists, files))
        return std::max(done, 0);
    // Usage is settled before the libraries are loaded, so "probe --help" and a missing FILE are
    // answered even where the libraries can't be found.
    if (files.empty())
        return UsageError(command.Name, "probe needs a FILE");
    if (!tessaly::LoadLibraries(tessaly::DefaultLibraryFolder(), true)) {
        std::fprintf(stderr, "%s\n", tessaly::LibraryError().c_str());
        return 1;
    }
    // Set only once the libraries have loaded. At this level FFmpeg's own log lets errors and
    // graver messages through, but no warnings or information.
    tessaly::av::av_log_set_level(AV_LOG_ERROR);
    return args.Json ? ProbeJsonCommand(files) : ProbeCommand(files);
}

static int Presets(const TCommand& command, const std::vector<std::string>& argv) {
    std::vector<std::string> operands, lists;
    TConvertArguments args;
    if (int done = ParseOwnFlags(command, argv, args, lists, operands))
        return std::max(done, 0);
    // The parser accepts operands for any command, so one that takes none has to refuse them
    // itself.
    if (!operands.empty())
        return UsageError(command.Name, "presets takes no FILE");
    if (!ChooseSettings(args))
        return esUsage;
    return PresetsCommand(args.Settings);
}

TFlags ReportFlags(TConvertArguments& args, std::vector<std::string>&) {
    return {{"--json", "", "the merged lines as one report, not a table",
             [&args](const std::string&) { return args.Json = true; }}};
}

static int Report(const TCommand& command, const std::vector<std::string>& argv) {
    std::vector<std::string> operands, lists;
    TConvertArguments args;
    if (int done = ParseOwnFlags(command, argv, args, lists, operands))
        return std::max(done, 0);
    // The word merge arrives as an ordinary first operand, not as a flag. The empty() test must
    // stay first, as it guards operands[0].
    if (operands.empty() || operands[0] != "merge")
        return UsageError(command.Name, "report needs 'merge' and the reports");
    // The word merge is itself counted, so two operands mean one report file.
    if (operands.size() < 2)
        return UsageError(command.Name, "report merge needs a FILE");
    // Drops the leading word: "report merge a b" passes on a and b.
    return ReportMergeCommand({operands.begin() + 1, operands.end()}, args.Json);
}

// One row holds all that the program knows of a command: FindCommand looks it up by name,
// CommandLines and CommandHelp print its texts, and Run carries it out. The lambda in the run row
// drops the lists parameter, because CommonFlags takes args alone and wouldn't fit the Flags
// pointer; having no captures, it converts to a plain function pointer.
static const std::vector<TCommand> CommandList = {
    {"probe", "[--json] FILE...", "print the duration, size and streams of each media file",
     ProbeFlags, Probe},
    {"run", "[OPTIONS] INPUT OUTPUT",
     "convert INPUT into OUTPUT; the container follows OUTPUT's extension",
     [](TConvertArguments& args, std::vector<std::string>&) { return CommonFlags(args); }, Run},
    {"convert", "[OPTIONS] FILE...",
     "convert files with an output format preset, named like the window\n"
     "does (clip_(new).avi beside the source unless --output-dir)",
     AllConvertFlags, Convert},
    {"presets", "[--settings FILE]", "list the output format presets", PresetsFlags, Presets},
    {"report", "merge [--json] FILE...",
     "join the --report files of several runs (the machines\n"
     "of an array) into one table, a source's last line counting",
     ReportFlags, Report},
};

const std::vector<TCommand>& Commands() {
    return CommandList;
}

// Compares the whole name, case included. The pointer returned refers into CommandList, which
// never changes, so it stays valid while the program runs and must not be deleted.
const TCommand* FindCommand(const std::string& name) {
    for (const TCommand& command : CommandList)
        if (name == command.Name)
            return &command;
    return nullptr;
}

std::string CommandLines() {
    std::string lines;
    for (const TCommand& command : CommandList) {
        std::string summary = command.Summary;
        // Indents each further line of a summary by ten spaces, to stand under the first: two
        // leading spaces plus the name column of eight. The search resumes after the newline just
        // handled, so none is indented twice.
        for (size_t at = summary.find('\n'); at != std::string::npos;
             at = summary.find('\n', at + 1))
            summary.insert(at + 1, 10, ' ');
        std::string name = command.Name;
        // "convert" and "presets" have seven letters and keep one space before the summary. A name
        // of eight would touch it and a longer one would be cut; a wider column also needs the ten
        // above changed.
        name.resize(8, ' ');
        lines += "  " + name + summary + "\n";
    }
    return lines;
}

void CommandHelp(const TCommand& command, FILE* out) {
    std::string usage = std::string("Usage: tessaly-cli ") + command.Name;
    // Tests the first character, so an empty string adds nothing; Operands must not be null.
    if (*command.Operands)
        usage += std::string(" ") + command.Operands;
    const std::string summary = command.Summary;
    std::string flags;
    // As in Usage, the table is built on throwaway objects for its texts alone. A command with no
    // flags function still gets the --help line below.
    if (command.Flags) {
        TConvertArguments shown;
        std::vector<std::string> lists;
        flags = FlagLines(command.Flags(shown, lists));
    }
    // This row exists for display only, hence its null handler: it is not in the table
    // ParseCommand passes to ParseFlags, which reports help through TParse::Help instead.
    flags += FlagLines({{"-h, --help", "", "show this help", nullptr}});
    std::fprintf(out, "%s\n\n%s\n\nOptions:\n%s", usage.c_str(), summary.c_str(), flags.c_str());
}

} // namespace tessaly::cli
