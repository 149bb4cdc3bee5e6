/*
 * Reads an INI file into a list of lines plus an index from folded names to line numbers, so
 * lookups parse just the line they need. Line ends and a leading byte order mark are kept, so that
 * text no write touches goes back byte for byte. A write checks its names, loads the file again,
 * edits that fresh copy, saves it, and only then makes it the object's content and rebuilds the
 * index. Reads go through the index and writes through a linear search, so both must follow the
 * same rules about case, repeated sections and repeated keys.
 */
#include "presets/IniFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

constexpr std::string_view Blanks = " \t";
constexpr std::string_view Bom = "\xEF\xBB\xBF";

// Gives a view into the caller's text, which must outlive it. A carriage return is not a blank
// here; Load has already moved it into the line end.
std::string_view Trim(std::string_view text) {
    size_t first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// Ignores the locale and leaves bytes outside A to Z alone, so UTF-8 names pass through intact but
// match only when their non-ASCII letters are identical.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = Lower(c);
    return folded;
}

// Must agree with Folded: Find compares with this, while Index and Line compare folded names. If
// they differed, a write could change a line that reads do not see.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

enum class TKind { Other, Section, Key };

struct TParsed {
    TKind Kind = TKind::Other;
    std::string_view Name;
    std::string_view Value; // trimmed, quotes still on
};

// Classifies one line without its line end. The first '=' splits it, so "a=b=c" is key "a" with
// value "b=c". A ';' starts a comment only at the front: "x=1 ;note" has the value "1 ;note". Text
// after ']' is ignored, and a header without ']' counts as Other, so it does not end the section
// above it. The returned views point into the given line.
TParsed Parse(std::string_view line) {
    std::string_view text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#')
        return {};
    if (text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos)
            return {};
        return {TKind::Section, Trim(text.substr(1, close - 1)), {}};
    }
    size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return {};
    std::string_view key = Trim(text.substr(0, equals));
    if (key.empty())
        return {};
    return {TKind::Key, key, Trim(text.substr(equals + 1))};
}

// Takes off one pair of quotes at most and knows no escapes; a single '"' stays, since a pair
// needs two characters.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// Where a key lives: the first section of that name, its first line of that key, and the line a
// new key would follow.
struct TPlace {
    std::optional<size_t> Header, Key;
    // Meaningful only once Header is set: the header's own line, or the last key line below it.
    size_t Last = 0;
};

// A template because TIniFile's line type is private and cannot be named out here; anything
// indexable whose elements have a Text will do.
template <class TLines>
TPlace Find(const TLines& lines, std::string_view section, std::string_view key) {
    TPlace place;
    for (size_t i = 0; i < lines.size(); ++i) {
        TParsed line = Parse(lines[i].Text);
        if (line.Kind == TKind::Section) {
            // Any next header ends the search, even one repeating the name, so keys under a
            // repeated header are never found or changed.
            if (place.Header)
                break;
            if (SameName(line.Name, section))
                place.Header = place.Last = i;
        } else if (place.Header && line.Kind == TKind::Key) {
            place.Last = i;
            if (!place.Key && SameName(line.Name, key))
                place.Key = i;
        }
    }
    return place;
}

// The whole text must be a number: "12px", "0x" and "" give nothing. Nor does "-0x10", because the
// sign is handled only on the decimal path.
std::optional<int> ParseInteger(std::string_view text) {
    auto parse = [](std::string_view digits, int base, uint64_t& value) {
        const char* end = digits.data() + digits.size();
        auto [stop, error] = std::from_chars(digits.data(), end, value, base);
        return error == std::errc{} && stop == end;
    };
    uint64_t magnitude = 0;
    if (text.size() > 2 && text[0] == '0' && Lower(text[1]) == 'x') {
        if (!parse(text.substr(2), 16, magnitude) || magnitude > UINT32_MAX)
            return std::nullopt;
        // The old class read hex as 32 bits, so colours like 0xFFFFFFFF come back negative.
        return static_cast<int>(static_cast<uint32_t>(magnitude));
    }
    // The sign is taken off by hand, as from_chars refuses a '+' and, for an unsigned type, a '-'
    // too. A second sign, as in "--5", therefore fails.
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    // The negative side reaches one further, so "-2147483648" is accepted and "2147483648" is not.
    // Negating in 64 bits keeps that lowest value from overflowing.
    if (!parse(text, 10, magnitude) || magnitude > (negative ? 2147483648u : 2147483647u))
        return std::nullopt;
    return static_cast<int>(negative ? -static_cast<int64_t>(magnitude)
                                     : static_cast<int64_t>(magnitude));
}

// Expects names already trimmed, as the first-character tests look at key[0]; the test for an
// empty key comes before them for the same reason.
void CheckWritable(std::string_view section, std::string_view key, std::string_view value) {
    auto breaksLine = [](std::string_view text) {
        return text.find_first_of("\r\n") != std::string_view::npos;
    };
    // Anything here would read back as another line, a comment or a different name.
    if (breaksLine(section) || breaksLine(key) || breaksLine(value) ||
        section.find(']') != std::string_view::npos || key.empty() ||
        key.find('=') != std::string_view::npos || key[0] == ';' || key[0] == '#' || key[0] == '[')
        throw std::invalid_argument("Cannot store [" + std::string(section) + "] " +
                                    std::string(key) + " in an INI file");
}

// The inverse of Unquote after Trim. " a" is stored as "\" a\"", and a value already in quotes
// gets a second pair, of which reading takes off just the outer one.
std::string Stored(const std::string& value) {
    bool keepsAsIs = value.empty() || (Blanks.find(value.front()) == std::string_view::npos &&
                                       Blanks.find(value.back()) == std::string_view::npos &&
                                       Unquote(value).size() == value.size());
    return keepsAsIs ? value : '"' + value + '"';
}

bool WriteText(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure; retrying it could loop forever.
        if (written <= 0)
            return false;
        text.remove_prefix(size_t(written));
    }
    return true;
}

// A new hidden file in the file's folder, for its next contents; -1 with errno on failure.
int CreateBeside(const std::filesystem::path& file, std::string& name) {
    static std::atomic<unsigned> serial{0};
    int fd = -1;
    // A name left by a process that died before its rename is skipped.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = (file.parent_path() / ("." + file.filename().string() + "." +
                                      std::to_string(::getpid()) + "." + std::to_string(serial++)))
                   .string();
        // O_EXCL makes an existing name fail instead of being opened. Only that error is worth
        // another try; others go back through errno, which Save examines.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    return fd;
}

bool WriteInPlace(const std::filesystem::path& file, std::string_view text) {
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = WriteText(fd, text);
    // The file is closed even after a failed write, and a failing close counts too, since some
    // file systems report write errors only then.
    return ::close(fd) == 0 && written;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : Name(std::move(fileName)) {
    Load(Name, Content); // an unreadable file leaves it empty
    Index();
}

void TIniFile::Index() {
    // The same rules as Find: keys above the first section and in a repeated section are
    // nobody's, and of a key named twice the first counts.
    Sections.clear();
    // Null while the lines belong to nobody. With "[A]", "x=1", "[a]", "x=2" the second header is
    // not inserted, the pointer turns null and the last line is passed over. Pointers to the map's
    // elements survive its growth, so adding sections does not upset it.
    std::unordered_map<std::string, size_t>* keys = nullptr;
    for (size_t i = 0; i < Content.Lines.size(); ++i) {
        const TParsed line = Parse(Content.Lines[i].Text);
        if (line.Kind == TKind::Section) {
            auto [section, first] = Sections.try_emplace(Folded(line.Name));
            keys = first ? &section->second : nullptr;
        } else if (keys && line.Kind == TKind::Key) {
            keys->try_emplace(Folded(line.Name), i);
        }
    }
}

// The result points into Sections and holds until the next Index; its number is valid only for the
// Content that was indexed.
const size_t* TIniFile::Line(std::string_view section, std::string_view key) const {
    const auto found = Sections.find(Folded(Trim(section)));
    if (found == Sections.end())
        return nullptr;
    const auto line = found->second.find(Folded(Trim(key)));
    return line == found->second.end() ? nullptr : &line->second;
}

// A missing file is a success with no lines, so that the first write can create it. False makes
// WriteStrings stop before it would replace an unreadable file with a nearly empty one.
bool TIniFile::Load(const std::string& fileName, TContent& content) {
    content = {};
    std::error_code error;
    std::filesystem::file_type type = std::filesystem::status(fileName, error).type();
    if (type == std::filesystem::file_type::not_found)
        return true;
    std::ifstream in;
    // Folders, pipes and devices are never opened. Binary mode keeps each line end as it stands.
    if (type == std::filesystem::file_type::regular)
        in.open(fileName, std::ios::binary);
    if (!in.is_open())
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = std::move(buffer).str();

    std::string_view rest = text;
    if (rest.starts_with(Bom)) {
        content.Bom = true;
        rest.remove_prefix(Bom.size());
    }
    bool styleKnown = false;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        std::string lineEnd;
        if (end != std::string_view::npos) {
            lineEnd = "\n";
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
                lineEnd = "\r\n";
            }
            // Only the first line end sets the style for added lines; each existing line keeps its
            // own in a file that mixes them.
            if (!styleKnown)
                content.NewLine = lineEnd;
            styleKnown = true;
        }
        content.Lines.push_back({std::string(line), lineEnd});
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return true;
}

bool TIniFile::Save(const std::string& fileName, const TContent& content) {
    std::string text = content.Bom ? std::string(Bom) : std::string();
    for (const TLine& line : content.Lines)
        text += line.Text + line.End;

    // Through a link, the file it names is the one replaced.
    std::filesystem::path target = fileName;
    std::error_code error;
    // A rename onto the link would replace the link itself with a plain file.
    if (std::filesystem::is_symlink(target, error)) {
        target = std::filesystem::weakly_canonical(target, error);
        if (error)
            return false;
    }
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        // The old file must be one we may write, as an in-place write would need.
        int fd = S_ISREG(old.st_mode) ? ::open(target.c_str(), O_WRONLY | O_CLOEXEC) : -1;
        if (fd < 0)
            return false;
        ::close(fd);
    }

    // The text goes to a new file beside the old one, which then takes its name: a write that
    // fails (a full disk) leaves the old file whole.
    std::string temporary;
    int fd = CreateBeside(target, temporary);
    // errno still comes from CreateBeside here, so no other call may come between.
    if (fd < 0) {
        // A folder we may not write but a file we may: write in place, as the old class did.
        return exists && (errno == EACCES || errno == EPERM) && WriteInPlace(target, text);
    }
    bool written = WriteText(fd, text);
    // CreateBeside's file has default permissions, so without this step a file closed to others
    // could become readable. Failing to copy them fails the save; failing to copy the owner does
    // not, as ordinary users may not give files away.
    if (written && exists) {
        // The new file keeps the old one's permissions and, where we may set it, its owner.
        written = ::fchmod(fd, old.st_mode & 07777) == 0;
        static_cast<void>(::fchown(fd, old.st_uid, old.st_gid) == 0);
    }
    // The data is flushed before the rename, so that a crash should not leave the name on a file
    // whose contents never reached the disk. The calls stand left of "&&" so that the file is
    // closed even after an earlier failure.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

const std::string& TIniFile::FileName() const {
    return Name;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
    const size_t* line = Line(section, key);
    if (!line)
        return fallback;
    // A key with nothing after its '=' yields an empty string, not the fallback; that is for a key
    // not found.
    return std::string(Unquote(Parse(Content.Lines[*line].Text).Value));
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
    // A missing key reads as "", which is no integer, so missing and malformed values take the
    // same way to the fallback.
    return ParseInteger(ReadString(section, key, "")).value_or(fallback);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    WriteStrings({{section, key, value}});
}

// Entries apply in order to one copy of the lines, and each sees the edits before it: of two
// writes to the same key, the later wins.
void TIniFile::WriteStrings(const std::vector<TIniEntry>& entries) {
    // All entries are checked before the file is touched, so one bad name stops the whole batch.
    for (const TIniEntry& entry : entries)
        CheckWritable(Trim(entry.Section), Trim(entry.Key), entry.Value);
    TContent content;
    if (!Load(Name, content))
        throw std::runtime_error("Unable to write to " + Name);
    for (const TIniEntry& entry : entries) {
        if (entry.Remove)
            Remove(content, Trim(entry.Section), Trim(entry.Key));
        else
            Put(content, Trim(entry.Section), Trim(entry.Key), entry.Value);
    }
    if (!Save(Name, content))
        throw std::runtime_error("Unable to write to " + Name);
    // Only after a successful save, so a failure leaves reads as they were. Line numbers may have
    // shifted, hence the new index.
    Content = std::move(content);
    Index();
}

// Searches again after each erase, because the line numbers below have moved. Stopping at the
// first match would let a duplicate further down the section become the key's value.
void TIniFile::Remove(TContent& content, std::string_view sectionName, std::string_view keyName) {
    for (TPlace place = Find(content.Lines, sectionName, keyName); place.Key;
         place = Find(content.Lines, sectionName, keyName))
        content.Lines.erase(content.Lines.begin() + static_cast<std::ptrdiff_t>(*place.Key));
}

void TIniFile::Put(TContent& content, std::string_view sectionName, std::string_view keyName,
                   const std::string& value) {
    std::vector<TLine>& lines = content.Lines;
    const std::string& newLine = content.NewLine;
    std::string entry = std::string(keyName) + "=" + Stored(value);
    TPlace place = Find(lines, sectionName, keyName);
    if (place.Key) {
        std::string& text = lines[*place.Key].Text;
        // Keeps the key's spelling and the spacing around '=': "Key = old" becomes "Key = new".
        // With no old value the search finds nothing, and the limit to the text's length makes the
        // new value follow what is there.
        size_t valueStart = text.find_first_not_of(Blanks, text.find('=') + 1);
        text = text.substr(0, std::min(valueStart, text.size())) + Stored(value);
    } else if (place.Header) {
        // A last line without a line end would otherwise run together with the new one, as in
        // "x=1y=2".
        if (lines[place.Last].End.empty())
            lines[place.Last].End = newLine;
        // Goes directly below the last key, or below the header of a section with none, so blank
        // lines and comments that follow stay between it and the next section.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.Last) + 1, {entry, newLine});
    } else {
        if (!lines.empty()) {
            if (lines.back().End.empty())
                lines.back().End = newLine;
            // Sets the new section off with one blank line, unless the file is empty or already
            // ends in one.
            if (!Trim(lines.back().Text).empty())
                lines.push_back({"", newLine});
        }
        lines.push_back({"[" + std::string(sectionName) + "]", newLine});
        lines.push_back({entry, newLine});
    }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const {
    const auto found = Sections.find(Folded(Trim(section)));
    // Index also records headers without keys, so finding the name is not enough. An empty first
    // "[A]" hides a later "[A]" that has keys.
    return found != Sections.end() && !found->second.empty();
}

} // namespace tessaly
