// Saving the options into a settings file that cannot take them: the save fails naming the
// file, and the file keeps every byte it had.
#include "presets/frm_ConvertOptionsLogic.h"
#include "support/FileSizeCap.h"
#include "support/Privileges.h"
#include "support/TestMedia.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

std::set<fs::path> Listing(const fs::path& folder) {
    std::set<fs::path> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path());
    return names;
}

// A settings file of some size, so that a capped write fails part-way through the new text.
std::string Settings() {
    std::string text = "[Options]\nOutputFormat=3\nDelFileWhenCanceled=0\n";
    for (int i = 0; i < 200; ++i)
        text += "; preset note " + std::to_string(i) + " kept as written\n";
    return text;
}

struct TSettingsCase {
    const char* Name;
    size_t Cap; // bytes any file may take while saving; 0: no cap
    // Makes the fault around the settings file; the path to save to.
    std::function<std::string(const test::TTempDir& dir)> Fault;
};

// Failures name the case, not its bytes.
void PrintTo(const TSettingsCase& c, std::ostream* os) {
    *os << c.Name;
}

class SettingsFaults : public ::testing::TestWithParam<TSettingsCase> {
protected:
    test::TTempDir Dir;
};

TEST_P(SettingsFaults, SaveFailsNamingTheFileAndKeepsIt) {
    const TSettingsCase& c = GetParam();
    const test::TNoRootPowers user;
    const std::string path = Dir.File("Tessaly.ini");
    std::ofstream(path, std::ios::binary) << Settings();
    const std::string target = c.Fault(Dir);
    const std::set<fs::path> before = Listing(Dir.Path());
    {
        std::optional<test::TFileSizeCap> cap;
        if (c.Cap)
            cap.emplace(c.Cap);
        try {
            SaveOptions(target, {true, true, true, true});
            ADD_FAILURE() << "the save did not fail";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "Unable to write to " + target);
        }
    }
    EXPECT_EQ(test::FileBytes(path), Settings());
    EXPECT_EQ(Listing(Dir.Path()), before) << "no file left behind or removed";
    EXPECT_FALSE(LoadOptions(path).DelFileWhenCanceled);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SettingsFaults,
    ::testing::Values(TSettingsCase{"ReadOnlyFile", 0,
                                    [](const test::TTempDir& dir) {
                                        fs::permissions(dir.File("Tessaly.ini"), fs::perms(0444));
                                        return dir.File("Tessaly.ini");
                                    }},
                      TSettingsCase{"SettingsPathIsAFolder", 0,
                                    [](const test::TTempDir& dir) {
                                        fs::create_directory(dir.File("folder.ini"));
                                        fs::copy_file(dir.File("Tessaly.ini"),
                                                      dir.File("folder.ini/Tessaly.ini"));
                                        return dir.File("folder.ini");
                                    }},
                      TSettingsCase{
                          "FullFileSystem", Settings().size() / 2,
                          [](const test::TTempDir& dir) { return dir.File("Tessaly.ini"); }}),
    [](const ::testing::TestParamInfo<TSettingsCase>& test) { return test.param.Name; });

// The file is replaced whole, yet as the same file: its permissions and a link to it stay, and
// a folder that cannot take a new file still lets a writable file be saved.
TEST(SettingsFile, ASaveKeepsPermissionsLinksAndReadOnlyFolders) {
    test::TTempDir dir;
    const fs::path folder = dir.Path() / "program", file = folder / "Tessaly.ini";
    const fs::path link = dir.Path() / "link.ini";
    fs::create_directory(folder);
    std::ofstream(file, std::ios::binary) << Settings();
    fs::permissions(file, fs::perms(0640));
    fs::create_symlink(file, link);
    fs::permissions(folder, fs::perms(0555));

    SaveOptions(link.string(), {true, false, false, false});
    EXPECT_TRUE(LoadOptions(file.string()).DelFileWhenCanceled);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    EXPECT_EQ(Listing(folder), std::set<fs::path>{file});
    EXPECT_NE(test::FileBytes(file.string()).find("; preset note 199 kept as written\n"),
              std::string::npos);
    fs::permissions(folder, fs::perms(0755));
}

} // namespace
} // namespace tessaly
