/*
 * Runs TIniFile against small settings files in a temporary folder and checks lookups, number
 * parsing, and the exact bytes that writes leave behind. Most tests put a text on disk, open it by
 * path, then read through the object or compare the file itself. Reads answer with the caller's
 * default when a key is absent or its value does not parse, so the tests pass defaults that a
 * wrong result cannot match. Writes are checked both through the writing object and on disk, since
 * the two could disagree. Failures come as two exception types: std::runtime_error for a file that
 * cannot be written, std::invalid_argument for names or values the format cannot hold.
 */
#include "presets/IniFile.h"
#include "support/Privileges.h"
#include "support/TestMedia.h"

#include <climits>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

// GoogleTest builds a new fixture object for each test, so each starts with its own Dir and file
// names may repeat between tests.
class IniFile : public ::testing::Test {
protected:
    // Writes text with its "\n" line ends turned into newLine; the path.
    std::string Put(const std::string& name, const std::string& text,
                    const std::string& newLine = "\n") {
        std::string path = Dir.File(name);
        // The stream is a temporary, closed at the end of this statement, so the whole text is in
        // the file before a TIniFile opens it.
        std::ofstream(path, std::ios::binary) << WithEnds(text, newLine);
        return path;
    }
    // Also applied to expected texts, so one literal serves both line ends: "a\nb" with "\r\n"
    // gives "a\r\nb". The input must hold bare "\n" only, as an existing "\r\n" would become
    // "\r\r\n".
    static std::string WithEnds(const std::string& text, const std::string& newLine) {
        std::string result;
        for (char c : text)
            result += c == '\n' ? newLine : std::string(1, c);
        return result;
    }

    test::TTempDir Dir;
};

// Stands in none of the files written here, so getting it back proves that the key was not found;
// an empty string could not, because "Empty=" is a valid value.
const std::string Fallback = "<fallback>";

// A path with no file is no error: the constructor does not throw, and each read hands back its
// default.
TEST_F(IniFile, MissingFileReadsAsEmpty) {
    TIniFile ini(Dir.File("absent.ini"));
    EXPECT_EQ(ini.FileName(), Dir.File("absent.ini"));
    EXPECT_EQ(ini.ReadString("Options", "Title", Fallback), Fallback);
    EXPECT_EQ(ini.ReadInteger("Options", "FormatNum", 18), 18);
    EXPECT_TRUE(ini.ReadBool("Options", "ConvertToSamePath", true));
    EXPECT_FALSE(ini.SectionExists("Options"));
}

TEST_F(IniFile, ReadsStringsWithEitherLineEnd) {
    const std::string text = "Stray=above every section\n"
                             "[VideoFormat1]\n"
                             "; Number=99\n"
                             "# Edit=99\n"
                             "  Title = iPod MPEG-4 Video (320x240, 4:3), High  \n"
                             "Number=42\n"
                             "Padded=\" two blanks \"\n"
                             "Empty=\n"
                             "Equals=a=b;c\n"
                             "Twice=first\n"
                             "Twice=second\n"
                             "  [ Options ]  \n"
                             "Number=7\n"
                             "[VideoFormat1]\n"
                             "Later=in a repeated section\n";
    // Blanks around headers, keys and values are dropped, while a quoted value keeps those inside
    // its quotes. Only the first '=' splits a line, so "Equals=a=b;c" yields "a=b;c", and a ';'
    // inside a value starts no comment. Names match in either case.
    const struct {
        std::string Section, Key, Expected;
    } cases[] = {
        {"VideoFormat1", "Title", "iPod MPEG-4 Video (320x240, 4:3), High"},
        {"videoformat1", "TITLE", "iPod MPEG-4 Video (320x240, 4:3), High"},
        {"VideoFormat1", "Number", "42"}, // the commented line above it is no key
        {"VideoFormat1", "Edit", Fallback},
        {"VideoFormat1", "Padded", " two blanks "},
        {"VideoFormat1", "Empty", ""},
        {"VideoFormat1", "Equals", "a=b;c"},
        {"VideoFormat1", "Twice", "first"},
        {"OPTIONS", "number", "7"},
        {"VideoFormat1", "Missing", Fallback},
        {"Missing", "Title", Fallback},
        {"", "Stray", Fallback},
        {"VideoFormat1", "Later", Fallback},
    };
    // With "\r\n" a carriage return left on the line would show up in the value, as "42\r" instead
    // of "42".
    for (const std::string newLine : {"\n", "\r\n"}) {
        TIniFile ini(Put("read.ini", text, newLine));
        for (const auto& c : cases)
            EXPECT_EQ(ini.ReadString(c.Section, c.Key, Fallback), c.Expected)
                << "[" << c.Section << "] " << c.Key << (newLine == "\n" ? " LF" : " CRLF");
    }
}

// The default -99 is the value of no entry, so it marks a refused text. Decimal must fit an int:
// 2147483647 passes, 2147483648 does not. Hexadecimal may fill 32 bits and wraps to the signed
// value, so 0xFFFFFFFF is -1, while 0x100000000 is refused. Trailing characters refuse the whole
// text, so "12abc" is not 12.
TEST_F(IniFile, ReadsIntegersAndBools) {
    const struct {
        std::string Text;
        int Expected;
    } integers[] = {
        {"42", 42},
        {"-17", -17},
        {"+5", 5},
        {"007", 7},
        {"0x1F", 31},
        {"0XfF", 255},
        {"0xFFFFFFFF", -1},
        {"\"12\"", 12},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"", -99},
        {"abc", -99},
        {"12abc", -99},
        {"1.5", -99},
        {"- 5", -99},
        {"0x", -99},
        {"0xG", -99},
        {"-0x1", -99},
        {"$1F", -99},
        {"2147483648", -99},
        {"0x100000000", -99},
        {"99999999999999999999", -99},
    };
    std::string text = "[Numbers]\n";
    // Keys are numbered by table index, so entry 4, "0x1F", is written as N4 and read back as N4.
    for (size_t i = 0; i < std::size(integers); ++i)
        text += "N" + std::to_string(i) + "=" + integers[i].Text + "\n";
    TIniFile ini(Put("numbers.ini", text));
    for (size_t i = 0; i < std::size(integers); ++i)
        EXPECT_EQ(ini.ReadInteger("Numbers", "N" + std::to_string(i), -99), integers[i].Expected)
            << integers[i].Text;

    // A bool is a number that is not zero. The words are not numbers and give the default; each is
    // paired with the default opposite to its meaning, so "true" must come back false and "false"
    // must come back true.
    const struct {
        std::string Text;
        bool Fallback, Expected;
    } bools[] = {
        {"1", false, true},   {"2", false, true},     {"-1", false, true},   {"0", true, false},
        {"0x0", true, false}, {"true", false, false}, {"false", true, true}, {"", true, true},
    };
    text = "[Flags]\n";
    for (size_t i = 0; i < std::size(bools); ++i)
        text += "B" + std::to_string(i) + "=" + bools[i].Text + "\n";
    TIniFile flags(Put("flags.ini", text));
    for (size_t i = 0; i < std::size(bools); ++i)
        EXPECT_EQ(flags.ReadBool("Flags", "B" + std::to_string(i), bools[i].Fallback),
                  bools[i].Expected)
            << bools[i].Text;
}

// Lookups follow the file's lines: the first section of a name and the first key of a name in
// it count, a header without its ']' is no header, and writes are seen by the same object.
TEST_F(IniFile, LooksUpWhatAReadOfTheLinesFinds) {
    // "[Broken" does not end section A, so After still belongs to A, whereas "[B] trailing text"
    // does open B. Section C holds only comments, a line without a key name and one without '=',
    // so it has no keys at all.
    const std::string text = "Stray=above every section\n"
                             "[]\n"
                             "Empty=in a section without a name\n"
                             "[A]\n"
                             "Key=first\n"
                             "key=second\n"
                             "[Broken\n"
                             "After=still in A\n"
                             "[B] trailing text\n"
                             "K=b\n"
                             "[a]\n"
                             "Key=in a repeated section\n"
                             "Only=in a repeated section\n"
                             "[ C ]\n"
                             "; Key=comment\n"
                             "# Key=comment\n"
                             "  = no name\n"
                             "NoEquals\n"
                             "[D]\n"
                             "[d]\n"
                             "K=in the repeat of an empty section\n";
    // The asked names are trimmed and matched in either case too: " a " and " KEY " find
    // "Key=first", not the later "key=second".
    const struct {
        std::string Section, Key, Expected;
    } cases[] = {
        {"", "Empty", "in a section without a name"},
        {"", "Stray", Fallback},
        {" a ", " KEY ", "first"},
        {"A", "After", "still in A"},
        {"A", "Only", Fallback},
        {"Broken", "After", Fallback},
        {"b", "k", "b"},
        {"C", "Key", Fallback},
        {"D", "K", Fallback},
    };
    // "d" does not exist even though its repeat holds K, because the first [D] decides and it is
    // empty. The section without a name counts, thanks to "[]".
    const std::pair<std::string, bool> sections[] = {
        {"", true},   {"a", true},  {"B", true},  {"Broken", false},
        {"C", false}, {"d", false}, {"E", false},
    };
    TIniFile ini(Put("lookups.ini", text));
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, Fallback), c.Expected)
            << "[" << c.Section << "] " << c.Key;
    for (const auto& [section, exists] : sections)
        EXPECT_EQ(ini.SectionExists(section), exists) << "[" << section << "]";

    // Has to land in the first [D]. Added to the repeated [d], the value would stay hidden from
    // the read below.
    ini.WriteString("d", "K", "now in the first");
    ini.WriteString("E", "K", "new");
    // Must change the first Key line of A; changing "key=second" instead would leave the read
    // returning "first".
    ini.WriteString("A", "KEY", "changed");
    EXPECT_EQ(ini.ReadString("D", "K", Fallback), "now in the first");
    EXPECT_EQ(ini.ReadString("e", "k", Fallback), "new");
    EXPECT_EQ(ini.ReadString("A", "Key", Fallback), "changed");
    EXPECT_EQ(ini.ReadString("A", "After", Fallback), "still in A");
    EXPECT_TRUE(ini.SectionExists("D"));
    EXPECT_TRUE(ini.SectionExists("E"));
}

// A header alone is not enough, and commented-out keys do not count.
TEST_F(IniFile, SectionExistsOnlyWithKeys) {
    TIniFile ini(Put("sections.ini", "[Options]\nFormatNum=18\n[Empty]\n; Edit=1\n# Edit=1\n"));
    EXPECT_TRUE(ini.SectionExists("options"));
    EXPECT_FALSE(ini.SectionExists("Empty"));
    EXPECT_FALSE(ini.SectionExists("Missing"));
}

TEST_F(IniFile, WritesInPlaceKeepingTheRest) {
    // The last line has no line end on purpose: one must be added before Edit=0, or the two would
    // run together.
    const std::string before = "; Tessaly settings\n"
                               "[Options]\n"
                               "RecentOutputFolder = /old/place  \n"
                               "OverwriteExistFile=0\n"
                               "\n"
                               "; the first preset\n"
                               "[VideoFormat0]\n"
                               "Title=MP4 MPEG-4 Video (*.mp4)";
    // A changed line keeps its key's spelling and the blanks around '=', but loses the blanks
    // after the old value. A new key follows the last key of its section, ahead of the blank line
    // and the next section's comment. A new section goes to the end after a blank line.
    const std::string after = "; Tessaly settings\n"
                              "[Options]\n"
                              "RecentOutputFolder = /new, with commas\n"
                              "OverwriteExistFile=1\n"
                              "FormatNum=-3\n"
                              "\n"
                              "; the first preset\n"
                              "[VideoFormat0]\n"
                              "Title=MP4 MPEG-4 Video (*.mp4)\n"
                              "Edit=0\n"
                              "\n"
                              "[VideoFormat1]\n"
                              "Title=iPod, 4:3\n";
    for (const std::string newLine : {"\n", "\r\n"}) {
        std::string path = Put("write.ini", before, newLine);
        TIniFile ini(path);
        ini.WriteString("options", "RECENTOUTPUTFOLDER", "/new, with commas");
        ini.WriteBool("Options", "OverwriteExistFile", true);
        ini.WriteInteger("Options", "FormatNum", -3);
        ini.WriteBool("VideoFormat0", "Edit", false);
        ini.WriteString("VideoFormat1", "Title", "iPod, 4:3");
        EXPECT_EQ(test::FileBytes(path), WithEnds(after, newLine));
        EXPECT_EQ(ini.ReadString("Options", "RecentOutputFolder", Fallback), "/new, with commas");
        // A new object reads from disk, so this does not depend on what ini remembers.
        EXPECT_EQ(TIniFile(path).ReadInteger("Options", "FormatNum", 0), -3);
    }
}

// Several writes as one new file; a removed key goes with every line of it in its section only.
TEST_F(IniFile, WritesSeveralAtOnceAndRemovesKeys) {
    const std::string path = Put("batch.ini", "[A]\nx=1\ny=2\nX = 3\n\n[B]\nx=4\n");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    TIniFile ini(path);
    // A fourth member of true removes the key. Both x=1 and "X = 3" leave A while x=4 stays in B,
    // and removing a key that B lacks is no error.
    ini.WriteStrings({{"A", "x", "", true},
                      {"A", "z", "5"},
                      {"a", "y", "6"},
                      {"C", "w", "7"},
                      {"B", "missing", "", true}});
    EXPECT_EQ(test::FileBytes(path), "[A]\ny=6\nz=5\n\n[B]\nx=4\n\n[C]\nw=7\n");
    EXPECT_EQ(ini.ReadString("A", "x", Fallback), Fallback);
    EXPECT_EQ(ini.ReadString("B", "x", Fallback), "4");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file took its name";
    // A batch with a name the format cannot hold changes nothing.
    EXPECT_THROW(ini.WriteStrings({{"A", "y", "8"}, {"A", "bad=key", "1"}}), std::invalid_argument);
    EXPECT_EQ(TIniFile(path).ReadString("A", "y", Fallback), "6");
}

TEST_F(IniFile, NewFileUsesLineFeedsAndKeepsAByteOrderMark) {
    std::string path = Dir.File("new.ini");
    TIniFile(path).WriteInteger("Options", "FormatNum", 18);
    EXPECT_EQ(test::FileBytes(path), "[Options]\nFormatNum=18\n");

    // The mark stands directly before the header; unless it is skipped, "[Options]" is not seen as
    // a section and the read gives 0. The added line takes the file's "\r\n".
    path = Put("bom.ini", "\xEF\xBB\xBF[Options]\r\nFormatNum=18\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Options", "FormatNum", 0), 18);
    ini.WriteInteger("Options", "OutputFormat", 2);
    EXPECT_EQ(test::FileBytes(path), "\xEF\xBB\xBF[Options]\r\nFormatNum=18\r\nOutputFormat=2\r\n");
}

// Reading trims blanks and strips one pair of quotes, so writing has to protect such values: " two
// blanks " stored bare would come back as "two blanks".
TEST_F(IniFile, ValuesRoundTrip) {
    const std::string values[] = {"",   " two blanks ", "\"quoted\"",
                                  "\"", "a=b; c # d",   "Widescreen, 16:9"};
    std::string path = Dir.File("values.ini");
    TIniFile writer(path);
    for (size_t i = 0; i < std::size(values); ++i)
        writer.WriteString("Values", "V" + std::to_string(i), values[i]);
    TIniFile reader(path);
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(reader.ReadString("Values", "V" + std::to_string(i), Fallback), values[i]);
}

TEST_F(IniFile, WritesKeepOtherObjectsWrites) {
    std::string path = Dir.File("shared.ini");
    // Both objects are made before the file exists. If second wrote from that early, empty view,
    // FormatNum would be lost and read as 0.
    TIniFile first(path), second(path);
    first.WriteInteger("Options", "FormatNum", 18);
    second.WriteInteger("Options", "OutputFormat", 2);
    TIniFile reader(path);
    EXPECT_EQ(reader.ReadInteger("Options", "FormatNum", 0), 18);
    EXPECT_EQ(reader.ReadInteger("Options", "OutputFormat", 0), 2);
}

TEST_F(IniFile, FailedWriteThrowsAndChangesNothing) {
    Put("plain", "not a folder");
    // The parent folder is missing, the parent is a plain file, or the path is itself a folder.
    // None of these depends on permissions, so they fail for root as well.
    const std::string paths[] = {Dir.File("missing/settings.ini"), Dir.File("plain/settings.ini"),
                                 Dir.Path().string()};
    for (const std::string& path : paths) {
        TIniFile ini(path);
        try {
            ini.WriteString("Options", "FormatNum", "18");
            ADD_FAILURE() << "no exception for " << path;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), ("Unable to write to " + path).c_str());
        }
        // The refused value must not linger in the object either, or it would report a setting
        // that was never saved.
        EXPECT_EQ(ini.ReadString("Options", "FormatNum", Fallback), Fallback);
    }
}

TEST_F(IniFile, ReadOnlyFileThrows) {
    // Root is not held back by permission bits, so the write could succeed under it. The object is
    // named so that it lasts until the test ends.
    const test::TNoRootPowers user;
    std::string path = Put("locked.ini", "[Options]\nFormatNum=18\n");
    // Only the file is locked. Its folder stays writable, and renaming a new file over it would
    // need just the folder's permission, so the file's own bits have to be respected separately.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    TIniFile ini(path);
    EXPECT_THROW(ini.WriteInteger("Options", "FormatNum", 5), std::runtime_error);
    EXPECT_EQ(ini.ReadInteger("Options", "FormatNum", 0), 18);
}

// Each case would read back as something else: "a=b" as key a, ";Key" as a comment, "Opt]ions" as
// a section cut short, and a line break as two lines.
TEST_F(IniFile, RefusesWhatTheFormatCannotHold) {
    const struct {
        std::string Section, Key, Value;
    } cases[] = {
        {"Options", "", "x"},      {"Options", "a=b", "x"},  {"Options", ";Key", "x"},
        {"Options", "[Key", "x"},  {"Opt]ions", "Key", "x"}, {"Options", "Key", "two\nlines"},
        {"Opt\rions", "Key", "x"},
    };
    std::string path = Dir.File("refused.ini");
    TIniFile ini(path);
    for (const auto& c : cases)
        EXPECT_THROW(ini.WriteString(c.Section, c.Key, c.Value), std::invalid_argument)
            << c.Section << "/" << c.Key;
    // The check comes before any file is created, so a refused write leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace tessaly
