// The record of completed conversions that --skip-done trusts: one line per conversion that
// finished, appended under a lock to ".tessaly-done" in the output's folder, so that shards on
// several machines writing into one folder keep each other's lines.
#pragma once

#include "engine/EngineComponent.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::cli {

struct TDoneRecord {
    std::string Result; // "done" or "done with warnings"
    std::string Source; // absolute path
    int64_t SourceSize = -1;
    int64_t SourceTime = -1; // modification time, ns
    std::string Settings;    // SettingsFingerprint of the conversion
    std::string Output;      // absolute path
    int64_t OutputSize = -1;
};

// What decides a conversion's output besides its source: every input and output option but
// the output's name, as one short text.
std::string SettingsFingerprint(const TInputOptions& in, const TOutputOptions& out);
// The record of a source as it is now (size and time), with the settings and output; false
// when the source cannot be read.
bool DescribeSource(const std::string& source, TDoneRecord& record);
// Appends the record to its output folder's file; false when it cannot be written.
bool AppendDoneRecord(const TDoneRecord& record);
// The latest record for the output, if any.
std::optional<TDoneRecord> FindDoneRecord(const std::string& output);
// Empty when the record says the output is this conversion's, complete; else why not.
std::string RecordMismatch(const std::optional<TDoneRecord>& found, const TDoneRecord& wanted);

} // namespace tessaly::cli
