// The record of completed conversions behind --skip-done over any bytes: a damaged record file
// is read without harm, and a record appended to it is the one found for its output, whatever
// its fields hold. Before the first NUL byte: the file ".tessaly-done" as found; after it, one
// field a line: result, source, settings, output name, source size, source time, output size.
#include "fuzz/FuzzSupport.h"

#include "cli/DoneRecord.h"

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace tessaly;

// The path as records keep it.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

int64_t Number(const std::vector<std::string_view>& fields, size_t i) {
    return i < fields.size() ? std::strtoll(std::string(fields[i]).c_str(), nullptr, 10) : 0;
}

std::string Field(const std::vector<std::string_view>& fields, size_t i) {
    return i < fields.size() ? std::string(fields[i]) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = fuzz::FreshFolder("-done");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t nul = text.find('\0');
    const std::string_view found = text.substr(0, nul);
    fuzz::WriteFile(folder + "/.tessaly-done", found);
    const std::vector<std::string_view> fields =
        fuzz::Split(nul == text.npos ? std::string_view() : text.substr(nul + 1), '\n');

    // Output names stay in the folder: a name is its last part alone.
    std::string name = Field(fields, 3);
    name.erase(0, name.rfind('/') == name.npos ? 0 : name.rfind('/') + 1);
    std::erase(name, '\0');
    if (name.empty() || name == "." || name == "..")
        name = "out.mp4";
    const std::string output = folder + "/" + name;
    const std::optional<cli::TDoneRecord> before = cli::FindDoneRecord(output);
    if (before)
        fuzz::Check(before->Output == Absolute(output), "a record of another output was found");
    // A file whose last line is cut short joins it to the next record; those are left out.
    if (!found.empty() && found.back() != '\n')
        return 0;

    cli::TDoneRecord record;
    record.Result = Field(fields, 0);
    record.Source = Field(fields, 1);
    record.Settings = Field(fields, 2);
    record.Output = output;
    record.SourceSize = Number(fields, 4);
    record.SourceTime = Number(fields, 5);
    record.OutputSize = Number(fields, 6);
    fuzz::Check(cli::AppendDoneRecord(record), "a record could not be appended");
    const std::optional<cli::TDoneRecord> after = cli::FindDoneRecord(output);
    fuzz::Check(after.has_value(), "an appended record is not found");
    fuzz::Check(after->Result == record.Result && after->Source == Absolute(record.Source) &&
                    after->SourceSize == record.SourceSize &&
                    after->SourceTime == record.SourceTime && after->Settings == record.Settings &&
                    after->Output == Absolute(output) && after->OutputSize == record.OutputSize,
                "an appended record reads back otherwise");

    // The output's size alone decides between the record's own conversion and another file.
    const size_t written = size % 7;
    fuzz::WriteFile(output, std::string(written, 'x'));
    cli::TDoneRecord wanted = *after;
    const std::string same = cli::RecordMismatch(after, wanted);
    fuzz::Check(same.empty() == (record.OutputSize == int64_t(written)),
                "the output's size is judged wrongly: '" + same + "'");
    wanted.Settings += "+";
    fuzz::Check(cli::RecordMismatch(after, wanted) == "its settings changed",
                "other settings are not seen");
    wanted.SourceSize ^= 1; // any size, the largest too
    fuzz::Check(cli::RecordMismatch(after, wanted) == "its source changed",
                "another source is not seen");
    fuzz::Check(cli::RecordMismatch(std::nullopt, wanted) == "no record of its conversion",
                "no record is not seen");
    return 0;
}
