/*
 * Writes one tab-separated line per conversion to a file beside its output, and later reads it
 * back to tell whether that output still matches its source and settings. DescribeSource fills in
 * the source's part of a record, SettingsFingerprint gives its settings and AppendDoneRecord
 * writes the line; FindDoneRecord and RecordMismatch go the other way. Paths are compared as text,
 * so writer and reader both pass them through Absolute.
 */
#include "cli/DoneRecord.h"

#include "engine/OptionFields.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaly::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* RecordName = ".tessaly-done";

// Fields are separated by tabs: tabs, line ends and % in a field are written %XX.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            // Room for '%', two hex digits and the ending zero: a tab becomes %09.
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// A '%' not followed by two hex digits (a damaged or hand-edited file) stays as it is.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the digits just read, so that decoded text is not decoded again: %2509 gives
            // %09, not a tab.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string RecordFile(const std::string& output) {
    const fs::path folder = fs::path(output).parent_path();
    return (folder.empty() ? fs::path(RecordName) : folder / RecordName).string();
}

// Drops "." and ".." by text, without resolving symbolic links: from /work, out/../a.mkv becomes
// /work/a.mkv. On an error the path comes back unchanged.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

// Writes a field with its name, so that the same value in another field gives another text. Out is
// a reference: the stream must outlive the visitor.
struct TFingerprint {
    std::ostringstream& Out;
    void operator()(const char* name, const std::string& v) { Out << name << '=' << v << ';'; }
    void operator()(const char* name, int v) { Out << name << '=' << v << ';'; }
    void operator()(const char* name, float v) { Out << name << '=' << v << ';'; }
    void operator()(const char* name, double v) { Out << name << '=' << v << ';'; }
    void operator()(const char* name, bool v) { Out << name << '=' << v << ';'; }
    void operator()(const char* name, const std::vector<TOutputOptions::TKeptStream>& v) {
        Out << name << '=';
        for (const auto& stream : v)
            Out << stream.Index << ':' << stream.Codec << ',';
        Out << ';';
    }
};

} // namespace

std::string SettingsFingerprint(const TInputOptions& in, const TOutputOptions& out) {
    // Copies, because the names are cleared: the source has its own fields in the record, and the
    // output is what a record is looked up by.
    TInputOptions input = in;
    TOutputOptions output = out;
    input.FileName.clear();
    output.FileName.clear();
    std::ostringstream text;
    VisitFields(input, TFingerprint{text});
    VisitFields(output, TFingerprint{text});
    // FNV-1a: a short, stable name for the whole text.
    uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : text.str())
        hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// On failure the record is left as it was. Settings and Output are not touched and remain the
// caller's to fill in.
bool DescribeSource(const std::string& source, TDoneRecord& record) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        return false;
    record.Source = Absolute(source);
    record.SourceSize = int64_t(info.st_size);
    record.SourceTime = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

bool AppendDoneRecord(const TDoneRecord& record) {
    // FindDoneRecord reads these seven fields by position, so a change of order or number has to
    // be made there too.
    const std::string line = Escape(record.Result) + '\t' + Escape(Absolute(record.Source)) + '\t' +
                             std::to_string(record.SourceSize) + '\t' +
                             std::to_string(record.SourceTime) + '\t' + Escape(record.Settings) +
                             '\t' + Escape(Absolute(record.Output)) + '\t' +
                             std::to_string(record.OutputSize) + '\n';
    const int fd =
        ::open(RecordFile(record.Output).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // One write under the lock: readers never see half a line, writers never mix theirs.
    bool written =
        ::flock(fd, LOCK_EX) == 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    // close is tested first so that it runs even after a failed write; it also gives up the lock.
    written = ::close(fd) == 0 && written;
    return written;
}

std::optional<TDoneRecord> FindDoneRecord(const std::string& output) {
    // A file that is not there gives no lines, and so no record.
    std::ifstream file(RecordFile(output));
    const std::string wanted = Absolute(output);
    std::optional<TDoneRecord> found;
    for (std::string line; std::getline(file, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(Unescape(field));
        if (fields.size() != 7 || fields[5] != wanted)
            continue;
        try {
            // Lines are in the order they were appended, so a later match replaces an earlier one.
            // A number that does not parse throws before the assignment, which keeps the earlier
            // match.
            found = TDoneRecord{fields[0], fields[1], std::stoll(fields[2]), std::stoll(fields[3]),
                                fields[4], fields[5], std::stoll(fields[6])};
        } catch (const std::exception&) {
            // A damaged line says nothing.
        }
    }
    return found;
}

// The first check that fails gives the reason. Result is not compared, so a conversion done with
// warnings counts as done.
std::string RecordMismatch(const std::optional<TDoneRecord>& found, const TDoneRecord& wanted) {
    if (!found)
        return "no record of its conversion";
    if (found->Source != wanted.Source || found->SourceSize != wanted.SourceSize ||
        found->SourceTime != wanted.SourceTime)
        return "its source changed";
    if (found->Settings != wanted.Settings)
        return "its settings changed";
    // With ec, a missing output becomes a mismatch instead of an exception. The size is compared,
    // not the content.
    std::error_code ec;
    const auto size = fs::file_size(found->Output, ec);
    if (ec || int64_t(size) != found->OutputSize)
        return "it is not the file that was converted";
    return {};
}

} // namespace tessaly::cli
