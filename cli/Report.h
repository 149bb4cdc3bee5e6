// convert --report: one JSON object a line for each file as it ends (docs/report-json.md).
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::cli {

inline constexpr int ReportVersion = 1;

// What a dry run's conversion would do with one source stream.
struct TReportStream {
    int Index = 0;
    std::string Kind, Codec;
    std::string Action; // "copy", "encode" or "drop"
    std::string Encoder;
};

// What became of one file.
struct TReportEntry {
    std::string Source, Output;
    int PresetIndex = -1;
    std::string PresetTitle, Quality;
    std::vector<std::pair<std::string, std::string>> InputOptions, OutputOptions;
    // "done", "done with warnings", "failed", "skipped", "stopped"; with --dry-run "planned"
    std::string Result;
    std::string Message;
    double DurationIn = -1, DurationOut = -1; // seconds; -1: unknown
    int64_t SizeIn = -1, SizeOut = -1;        // bytes; -1: none
    double WallSeconds = 0, ProcessorSeconds = 0;
    std::vector<TReportStream> Streams; // a plan's, by source stream
};

class TReport {
public:
    // "-" is standard output. False with the reason.
    bool Open(const std::string& name, std::string& error);
    bool IsOpen() const { return Out != nullptr; }
    // Writes the entry as one line and flushes it, so a reader sees it at once; safe from any
    // thread.
    void Write(const TReportEntry& entry);
    ~TReport();

private:
    std::mutex Lock;
    FILE* Out = nullptr;
    bool Owned = false;
};

// tessaly-cli report merge: the reports of several runs (the machines of an array) as one
// table, or with json one report, a line per source: a source's last line counts, so that a
// re-submitted array's newer results replace the older. The exit status is what one run over
// all the files would have given.
int ReportMergeCommand(const std::vector<std::string>& files, bool json);

} // namespace tessaly::cli
