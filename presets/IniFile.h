// Settings files in the INI format of the product's Windows-era releases: "[Section]" headers,
// "key=value" lines and ';' or '#' comments, with section and key names compared regardless of
// (ASCII) case.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessaly {

// A write of WriteStrings: the key takes the value, or with Remove goes (every line of it in the
// section).
struct TIniEntry {
    std::string Section, Key, Value;
    bool Remove = false;
};

class TIniFile {
public:
    // Reads the file now if it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(std::string fileName);
    const std::string& FileName() const;

    // Reads see the file as it was read, plus this object's own writes. Keys above the first
    // section belong to none; of duplicate sections or keys the first one counts.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback) const;
    // Decimal or 0x hex (up to 0xFFFFFFFF, which reads as -1); anything else gives the fallback.
    int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
    // Any non-zero integer is true; text that is no integer gives the fallback.
    bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;

    // Each write reads the file afresh, so writes of other objects survive, and goes to disk at
    // once, as a new file beside the old one that then takes its name (keeping its permissions;
    // a link to it stays a link): a write that fails part-way leaves the old file whole. Only in
    // a folder that takes no new file is a writable file rewritten in place. Other lines, comments,
    // line ends and order are kept. A new key goes after the last key of its section, a new section
    // to the end of the file. A value that would lose its surrounding blanks or quotes on reading
    // is written in double quotes. A failure throws std::runtime_error("Unable to write to " +
    // FileName()) and changes nothing; names or values that the format cannot hold (line breaks,
    // '=' in a key, ']' in a section) throw std::invalid_argument.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Several writes as one: one new file holding all of them, or (on a failure) none.
    void WriteStrings(const std::vector<TIniEntry>& entries);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value); // 1 or 0

    // As in the old class, a section exists only when it holds at least one key.
    bool SectionExists(const std::string& section) const;

private:
    struct TLine {
        std::string Text; // without its line end
        std::string End;  // "\n", "\r\n", or empty for a last line without one
    };
    struct TContent {
        std::vector<TLine> Lines;
        std::string NewLine = "\n"; // the style of the file's first line end
        bool Bom = false;
    };
    // Load gives false when the path names something that exists but cannot be read as a file.
    static bool Load(const std::string& fileName, TContent& content);
    static bool Save(const std::string& fileName, const TContent& content);
    // One write, into the lines only.
    static void Put(TContent& content, std::string_view section, std::string_view key,
                    const std::string& value);
    static void Remove(TContent& content, std::string_view section, std::string_view key);
    // Where each section's keys are, so that a read looks them up instead of scanning the file.
    void Index();
    // The line of the key in the first section of that name, or null.
    const size_t* Line(std::string_view section, std::string_view key) const;

    std::string Name;
    TContent Content;
    // By lower-case name: each first section's keys, and each key's first line in it.
    std::unordered_map<std::string, std::unordered_map<std::string, size_t>> Sections;
};

} // namespace tessaly
