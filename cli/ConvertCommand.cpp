#include "cli/Commands.h"
#include "cli/DoneRecord.h"
#include "cli/Flags.h"
#include "cli/Report.h"
#include "cli/Split.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/InputAccess.h"
#include "media/LibAVOwners.h"
#include "presets/IniFile.h"
#include "presets/frm_ConvertOptionsLogic.h"
#include "presets/untCommon.h"
#include "presets/untConstItems.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <strings.h>

namespace tessaly::cli {

namespace {

// The preset's position from an index, a title or a part of one found in no other title
// (letter case ignored); -1 with the reason.
int FindPreset(const std::vector<std::string>& titles, const std::string& wanted,
               std::string& error) {
    char* end = nullptr;
    long index = std::strtol(wanted.c_str(), &end, 10);
    if (!wanted.empty() && *end == '\0') {
        if (index >= 0 && index < long(titles.size()))
            return int(index);
        error = "no preset '" + wanted + "' (see tessaly-cli presets)";
        return -1;
    }
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    std::vector<int> matches;
    for (size_t i = 0; i < titles.size(); ++i) {
        if (strcasecmp(titles[i].c_str(), wanted.c_str()) == 0)
            return int(i);
        if (!wanted.empty() && lower(titles[i]).find(lower(wanted)) != std::string::npos)
            matches.push_back(int(i));
    }
    if (matches.size() == 1)
        return matches[0];
    if (matches.empty()) {
        error = "no preset '" + wanted + "' (see tessaly-cli presets)";
    } else {
        error = "'" + wanted + "' is part of several presets' titles:";
        for (int match : matches)
            error += " " + std::to_string(match);
        error += " (see tessaly-cli presets)";
    }
    return -1;
}

} // namespace

bool ChooseSettings(TConvertArguments& args) {
    if (args.Settings.empty()) {
        if (const std::string warning = PrepareSettings(); !warning.empty())
            std::fprintf(stderr, "tessaly-cli: %s\n", warning.c_str());
        args.Settings = SettingsFileName();
        return true;
    }
    // A studio's file, kept in version control: used as it is, never mended or migrated.
    if (const std::string damage = CatalogueDamage(args.Settings); !damage.empty()) {
        std::fprintf(stderr, "tessaly-cli: the settings file '%s' cannot be used: %s\n",
                     args.Settings.c_str(), damage.c_str());
        return false;
    }
    return true;
}

int PresetsCommand(const std::string& settingsFile) {
    TIniFile ini(settingsFile);
    const int count = CataloguePresetCount(ini);
    for (int i = 0; i < count; ++i)
        std::printf("%2d  %s\n", i,
                    ini.ReadString("VideoFormat" + std::to_string(i), "Title", "").c_str());
    return 0;
}

bool ReadFileList(const std::string& list, std::vector<std::string>& files, std::string& error) {
    FILE* in = list == "-" ? stdin : std::fopen(list.c_str(), "r");
    if (!in) {
        error = "cannot read the file list '" + list + "': " + std::strerror(errno);
        return false;
    }
    char* line = nullptr;
    size_t capacity = 0;
    for (ssize_t got; (got = getline(&line, &capacity, in)) >= 0;) {
        std::string path(line, size_t(got));
        if (!path.empty() && path.back() == '\n')
            path.pop_back();
        if (!path.empty() && path.back() == '\r')
            path.pop_back();
        if (path.find_first_not_of(" \t") != std::string::npos)
            files.push_back(path);
    }
    // getline ends at the end and on an error alike (a folder given as the list).
    const int failure = std::ferror(in) ? errno : 0;
    std::free(line);
    if (in != stdin)
        std::fclose(in);
    if (failure) {
        error = "cannot read the file list '" + list + "': " + std::strerror(failure);
        return false;
    }
    return true;
}

bool ParseShard(const std::string& text, int& index, int& count) {
    const size_t slash = text.find('/');
    // Digits only, nine at most.
    auto number = [](const std::string& digits, int& value) {
        long long parsed = 0;
        if (digits.empty() || digits[0] == '-' || digits.size() > 9 ||
            !ParseNumber(digits, 0, 999999999, parsed))
            return false;
        value = int(parsed);
        return true;
    };
    return slash != std::string::npos && number(text.substr(0, slash), index) &&
           number(text.substr(slash + 1), count) && index >= 1 && index <= count;
}

std::vector<std::string> ShardFiles(const std::vector<std::string>& files, int index, int count) {
    // A path named twice would be converted twice, by two shards at once perhaps, into the
    // same output: only its first place counts.
    std::set<std::string> seen;
    std::vector<std::string> mine;
    size_t position = 0;
    for (const std::string& file : files) {
        if (!seen.insert(file).second)
            continue;
        if (position++ % size_t(count) == size_t(index - 1))
            mine.push_back(file);
    }
    return mine;
}

// The preset and the command's choices in the dialog; false with the reason, a usage error.
bool ApplyChoices(TfrmConvertOptionsLogic& dialog, const TConvertArguments& args,
                  std::string& error) {
    if (!args.Preset.empty()) {
        const int preset = FindPreset(dialog.PresetTitles, args.Preset, error);
        if (preset < 0)
            return false;
        dialog.SelectPreset(preset);
    }
    if (dialog.PresetIndex < 0) {
        error = "no preset is selected (see tessaly-cli presets)";
        return false;
    }
    if (!args.Quality.empty()) {
        const int level = FindListEntry(QualityLevels, args.Quality);
        if (!dialog.QualityBased || level < 0) {
            error = dialog.QualityBased
                        ? "no quality level '" + args.Quality + "' (Best, High, Standard, Small)"
                        : "the preset has no quality levels ('" + args.Quality + "')";
            return false;
        }
        dialog.Quality = level;
    }
    if (args.Loudness) {
        if (!dialog.LoudnessOffered) {
            error = "the preset offers no loudness normalisation";
            return false;
        }
        dialog.Loudness = true;
    }
    if (!args.OutputDir.empty()) {
        dialog.ChooseFolderMode(1);
        dialog.OutPath = args.OutputDir.back() == '/' ? args.OutputDir : args.OutputDir + "/";
    }
    // With --skip-done an output keeps its plain name: one left incomplete is replaced where
    // it is, not beside.
    if (args.Overwrite || args.SkipDone)
        dialog.Overwrite = true;
    return true;
}

TSkipDone CheckDone(const TConvertArguments& args, const std::string& file, const TInputOptions& in,
                    TOutputOptions& out, const std::string& plain, std::set<std::string>& runNames,
                    bool& overwrite) {
    // The record of completed conversions decides, before a task is made: the same source
    // (path, size, time), the same settings and the very file written. The output itself is
    // not opened.
    TSkipDone done;
    done.Wanted.Settings = SettingsFingerprint(in, out);
    done.Described = args.SkipDone && DescribeSource(file, done.Wanted);
    if (!done.Described)
        return done;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(out.FileName, ec);
    if (!std::filesystem::exists(status))
        return done;
    const std::optional<TDoneRecord> found = FindDoneRecord(out.FileName);
    done.Wanted.Output = out.FileName;
    done.Replacing = RecordMismatch(found, done.Wanted);
    done.Complete = done.Replacing.empty();
    // Only a file an earlier run of ours wrote there is replaced; a link, or a file we have
    // no record of, is left alone unless --overwrite.
    if (!done.Complete && !args.Overwrite &&
        (!found || !std::filesystem::is_regular_file(status))) {
        overwrite = false;
        done.Replacing.clear();
        out.FileName = FreeOutputName(plain, runNames, false);
    }
    return done;
}

void RecordDone(const TDoneRecord& wanted, const std::string& output, bool warned) {
    TDoneRecord record = wanted;
    record.Output = output;
    record.Result = warned ? "done with warnings" : "done";
    std::error_code ec;
    record.OutputSize = int64_t(std::filesystem::file_size(record.Output, ec));
    if (ec || !AppendDoneRecord(record))
        std::fprintf(stderr, "tessaly-cli: %s: could not record the conversion for --skip-done\n",
                     record.Output.c_str());
}

std::string KeepTreeFolder(const TConvertArguments& args, const std::string& file,
                           std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path tree = fs::weakly_canonical(args.KeepTree, ec);
    const fs::path relative =
        fs::weakly_canonical(fs::path(file).parent_path(), ec).lexically_relative(tree);
    if (ec || relative.empty() || *relative.begin() == "..") {
        error = file + ": not under --keep-tree " + args.KeepTree;
        return {};
    }
    const std::string target = MirroredFolder(
        args.OutputDir.empty() ? tree.string() : args.OutputDir, tree.string(), file);
    if (args.DryRun)
        return target;
    fs::create_directories(target, ec);
    if (ec) {
        error = "Could not make the folder '" + fs::path(target).parent_path().string() +
                "': " + ec.message();
        return {};
    }
    return target;
}

namespace {

enum class TPrepared { Added, Skipped, Failed, Planned };

// The steps of an Add in the window for one file, then its task; says why when it fails.

// The records of this run's conversions, written as each finishes.
struct TPendingRecords {
    std::mutex Lock;
    std::map<std::string, TDoneRecord> Pending; // by output name
    std::map<std::string, TOutputClaim> Claims; // names held until their conversion ends
};

// What preparing a file found, for the report.
struct TPreparedFile {
    std::string Output;
    std::string Message;                // why it failed or was skipped
    std::vector<TReportStream> Streams; // a dry run's plan
};

// Says why a file is not converted, on stderr and for the report.
TPrepared Fail(TPreparedFile& prepared, const std::string& text) {
    std::fprintf(stderr, "tessaly-cli: %s\n", text.c_str());
    prepared.Message = text;
    return TPrepared::Failed;
}

// A dry run's file: what its conversion would do with each source stream, from the engine's
// own choice, with the output described but never claimed or created.
TPrepared PlanFile(TEngineComponent& component, const TConvertArguments& args,
                   const std::string& file, const TInputOptions& in, const TOutputOptions& out,
                   TOpenedInput opened, TPreparedFile& prepared) {
    prepared.Output = out.FileName;
    const int index = component.CreateTask(file, &in, std::move(opened));
    if (index < 0)
        return Fail(prepared, OpenFailureText(component, file, in));
    TCustomFFmpeg& session = component.GetTask(index).Session();
    session.Config().SetDescribeOnly(true);
    std::vector<TPlannedStream> plan;
    std::string error;
    if (!component.AssignTaskOutput(index, out.FileName, &out)) {
        error = NameFile(file, component.LastErrorText());
    } else {
        try {
            plan = session.PlannedStreams();
        } catch (const std::exception& e) {
            error = NameFile(file, e.what());
        }
    }
    const AVFormatContext* source = session.InputFile(0);
    for (unsigned i = 0; error.empty() && i < source->nb_streams; ++i) {
        const AVCodecParameters* par = source->streams[i]->codecpar;
        TReportStream& stream = prepared.Streams.emplace_back();
        stream.Index = int(i);
        const char* kind = av::av_get_media_type_string(par->codec_type);
        stream.Kind = kind ? kind : "unknown";
        stream.Codec = av::avcodec_get_name(par->codec_id);
        stream.Action = "drop";
        // A source stream two outputs take is said once, as the first takes it.
        for (const TPlannedStream& planned : plan)
            if (planned.SourceFile == 0 && planned.SourceIndex == int(i)) {
                stream.Action = planned.Copied ? "copy" : "encode";
                stream.Encoder = planned.Encoder;
                break;
            }
    }
    component.DeleteTask(index);
    if (error.empty() && args.Split != 0)
        prepared.Message = "split into " + DescribeSplit(file, args, error);
    if (!error.empty())
        return Fail(prepared, error);
    if (args.Report.empty()) {
        std::printf("%s -> %s\n", file.c_str(), out.FileName.c_str());
        for (const TReportStream& stream : prepared.Streams)
            std::printf("  stream #%d %s %s: %s\n", stream.Index, stream.Kind.c_str(),
                        stream.Codec.c_str(),
                        stream.Action == "copy"     ? "copied"
                        : stream.Action == "encode" ? ("encoded as " + stream.Encoder).c_str()
                                                    : "left out");
        if (!prepared.Message.empty())
            std::printf("  %s\n", prepared.Message.c_str());
    }
    return TPrepared::Planned;
}

TPrepared PrepareFile(TEngineComponent& component, const TConvertArguments& args,
                      const TDialogPlatform& platform, const std::string& file,
                      std::set<std::filesystem::path>& cleaned, std::set<std::string>& runNames,
                      TPendingRecords& records, TPreparedFile& prepared) {
    // A URL has no folder of its own to write beside.
    const bool urls =
        std::any_of(args.InputOptions.begin(), args.InputOptions.end(),
                    [](const auto& option) { return option.first == "protocol_whitelist"; });
    if (urls && LocalFileOfUrl(file).empty() && args.OutputDir.empty())
        return Fail(prepared, file + ": a URL needs --output-dir");
    TAVProbe& probe = component.Probe();
    if (!probe.LoadFile(file, ""))
        return Fail(prepared, NameFile(file, probe.LastErrorText()));
    TfrmConvertOptionsLogic dialog(args.Settings, FactoryFileName(), platform);
    dialog.FormCreate();
    dialog.SetProbe(&probe);
    std::string error;
    // The choices were checked before the first file: they hold for every file.
    ApplyChoices(dialog, args, error);
    if (!args.KeepTree.empty()) {
        const std::string folder = KeepTreeFolder(args, file, error);
        if (folder.empty()) {
            probe.Close();
            return Fail(prepared, error);
        }
        dialog.ChooseFolderMode(1);
        dialog.OutPath = folder;
    }
    if (!dialog.CanClose(true)) {
        probe.Close();
        return TPrepared::Failed; // the dialog said why
    }
    TOutputOptions out;
    TInputOptions in;
    dialog.BuildOutputOptions(out);
    dialog.BuildInputOptions(in);
    const std::vector<std::string> problems = dialog.ProblemTexts();
    // The source as planned goes to its task, not opened again; closed if it gets none.
    TOpenedInput source = probe.TakeInput();
    AddCommandOptions(args, in, out, error);
    // Two sources of one name never write one output: the later gets the next free name.
    const std::string plain = out.FileName;
    bool overwrite = dialog.Overwrite;
    out.FileName = FreeOutputName(plain, runNames, overwrite);
    const TSkipDone done = CheckDone(args, file, in, out, plain, runNames, overwrite);
    TDoneRecord wanted = done.Wanted;
    std::string replacing = done.Replacing;
    const bool described = done.Described;
    if (done.Complete) {
        prepared.Output = out.FileName;
        prepared.Message = out.FileName + " is complete";
        if (!args.Quiet)
            std::fprintf(stderr, "%s: skipped, %s\n", file.c_str(), prepared.Message.c_str());
        return TPrepared::Skipped;
    }
    if (args.DryRun)
        return PlanFile(component, args, file, in, out, std::move(source), prepared);
    // Held until the conversion ends: another tessaly-cli choosing names in this folder now
    // takes another.
    TOutputClaim claim;
    const std::string chosen = out.FileName;
    out.FileName = ClaimOutputName(chosen, runNames, overwrite, claim);
    if (out.FileName != chosen)
        replacing.clear();
    if (described) {
        wanted.Output = out.FileName;
        std::lock_guard guard(records.Lock);
        records.Pending[out.FileName] = wanted;
    }
    if (claim.Held()) {
        std::lock_guard guard(records.Lock);
        records.Claims[out.FileName] = std::move(claim);
    }
    prepared.Output = out.FileName;
    const int index = component.CreateTask(file, &in, std::move(source));
    if (index < 0)
        return Fail(prepared, OpenFailureText(component, file, in));
    // Temporary files a crashed run left in the output folder go before it is written to.
    const std::filesystem::path folder = std::filesystem::path(out.FileName).parent_path();
    if (cleaned.insert(folder).second) {
        const int removed = RemoveLeftoverPartials(folder.empty() ? "." : folder);
        if (removed > 0 && !args.Quiet)
            std::fprintf(stderr,
                         "tessaly-cli: %d unfinished file%s of an earlier run removed from %s\n",
                         removed, removed == 1 ? "" : "s", folder.empty() ? "." : folder.c_str());
    }
    if (!component.AssignTaskOutput(index, out.FileName, &out)) {
        const std::string text = NameFile(file, component.LastErrorText());
        component.DeleteTask(index);
        return Fail(prepared, text);
    }
    // What the dialog would say of streams the container cannot take; they are re-encoded
    // or left out as it says.
    for (const std::string& problem : problems)
        std::fprintf(stderr, "tessaly-cli: %s: %s\n", file.c_str(), problem.c_str());
    if (!args.Quiet) {
        if (replacing.empty())
            std::fprintf(stderr, "%s -> %s\n", file.c_str(), out.FileName.c_str());
        else
            std::fprintf(stderr, "%s -> %s (replacing it: %s)\n", file.c_str(),
                         out.FileName.c_str(), replacing.c_str());
    }
    return TPrepared::Added;
}

} // namespace

namespace {

// The source's and the output's facts a report line gives.
void DescribeFiles(TReportEntry& entry) {
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(entry.Source, ec); !ec)
        entry.SizeIn = int64_t(size);
    if (entry.Output.empty() || (entry.Result != "done" && entry.Result != "done with warnings"))
        return;
    if (const auto size = std::filesystem::file_size(entry.Output, ec); !ec)
        entry.SizeOut = int64_t(size);
    TAVProbe probe;
    if (probe.LoadFile(entry.Output, "")) {
        TProbeFileInfo info;
        probe.QueryFileInfo(info);
        if (info.Duration > 0)
            entry.DurationOut = double(info.Duration) / 1e6;
    }
}

} // namespace

int ConvertCommand(const TConvertArguments& args) {
    TEngineComponent component;
    if (!PrepareComponent(component, args))
        return 1;

    // What the dialog said last, for the report of a file it refused.
    std::string information;
    TDialogPlatform platform;
    platform.IsCdRom = IsCdRomPath;
    platform.ShowInformation = [&information](const std::string& text) {
        std::fprintf(stderr, "tessaly-cli: %s\n", text.c_str());
        information = text;
    };
    // Every report line names the preset and the options.
    TReportEntry reported;
    reported.InputOptions = args.InputOptions;
    reported.OutputOptions = args.OutputOptions;
    // Usage errors are the same for every file: found before any file is touched.
    {
        TfrmConvertOptionsLogic dialog(args.Settings, FactoryFileName(), platform);
        dialog.FormCreate();
        TInputOptions in;
        TOutputOptions out;
        std::string error;
        if (!ApplyChoices(dialog, args, error) || !AddCommandOptions(args, in, out, error) ||
            !(error = SplitUsageError(args, dialog.QualityBased)).empty()) {
            std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
            return 2;
        }
        reported.PresetIndex = dialog.PresetIndex;
        reported.PresetTitle = dialog.PresetTitles.at(size_t(dialog.PresetIndex));
        if (dialog.QualityBased && dialog.Quality >= 0 &&
            dialog.Quality < int(std::size(QualityLevels)))
            reported.Quality = QualityLevels[dialog.Quality];
    }
    TReport report;
    if (!args.Report.empty()) {
        std::string error;
        if (!report.Open(args.Report, error)) {
            std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
            return 2;
        }
    }
    auto writeReport = [&](TReportEntry entry) {
        if (!report.IsOpen())
            return;
        DescribeFiles(entry);
        report.Write(entry);
    };
    // The output folder is made when missing, parents too; a dry run makes nothing.
    if (!args.OutputDir.empty() && !args.DryRun) {
        std::error_code ec;
        std::filesystem::create_directories(args.OutputDir, ec);
        if (ec) {
            std::fprintf(stderr, "tessaly-cli: Could not make the folder '%s': %s\n",
                         args.OutputDir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    // A dry run of a split says the chunks beside the streams.
    if (args.Split != 0 && !args.DryRun)
        return SplitConvertCommand(component, args, platform, reported, writeReport);
    std::vector<std::string> files = ShardFiles(args.Files, args.ShardIndex, args.ShardCount);
    if (args.Index) {
        // An array larger than the list has tasks with nothing to do: they have done it.
        files = size_t(args.Index) <= files.size()
                    ? std::vector<std::string>{files[size_t(args.Index - 1)]}
                    : std::vector<std::string>{};
    }
    size_t next = 0;
    TTally tally;
    std::set<std::filesystem::path> cleaned;
    std::set<std::string> runNames;
    TPendingRecords records;
    TTaskFeed feed;
    feed.Next = [&] {
        if (next < files.size()) {
            const std::string& file = files[next++];
            TPreparedFile prepared;
            information.clear();
            const TPrepared outcome =
                PrepareFile(component, args, platform, file, cleaned, runNames, records, prepared);
            if (outcome == TPrepared::Failed)
                ++tally.Failed;
            if (outcome == TPrepared::Skipped)
                ++tally.Skipped;
            if (outcome == TPrepared::Planned)
                ++tally.Done;
            if (outcome != TPrepared::Added) {
                TReportEntry entry = reported;
                entry.Source = file;
                entry.Output = prepared.Output;
                entry.Streams = prepared.Streams;
                entry.Result = outcome == TPrepared::Skipped   ? "skipped"
                               : outcome == TPrepared::Planned ? "planned"
                                                               : "failed";
                entry.Message = prepared.Message.empty() ? information : prepared.Message;
                writeReport(std::move(entry));
            }
        }
        return next < files.size();
    };
    feed.Ended = [&](const TTaskEnd& end) {
        TReportEntry entry = reported;
        entry.Source = end.Input;
        entry.Output = end.Output;
        entry.Result = !end.Finished && !end.Failed ? "stopped"
                       : end.Failed                 ? "failed"
                       : end.Warning.empty()        ? "done"
                                                    : "done with warnings";
        entry.Message = end.Failed ? end.Message : end.Warning;
        entry.DurationIn = end.TotalMs > 0 ? end.TotalMs / 1000.0 : -1;
        entry.WallSeconds = end.WallSeconds;
        entry.ProcessorSeconds = end.ProcessorSeconds;
        writeReport(std::move(entry));
    };
    feed.Left = [&] { return files.size() - next; };
    feed.Finished = [&](const TFFmpeg& task) {
        std::lock_guard guard(records.Lock);
        records.Claims.erase(task.OutputOptions.FileName);
        const auto found = records.Pending.find(task.OutputOptions.FileName);
        if (found == records.Pending.end())
            return;
        const TDoneRecord record = found->second;
        records.Pending.erase(found);
        RecordDone(record, record.Output, !task.Session().Warning().empty());
    };
    return RunWithProgress(component, args.Jobs, args, feed, tally);
}

} // namespace tessaly::cli
