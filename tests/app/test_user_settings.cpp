#include "app/formats/untCommon.h"
#include "support/TestMedia.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

std::string Shipped() {
    return TESSALY_RESOURCES_DIR "/Tessaly.ini";
}

TEST(UserSettings, TheUsersFileIsMadeFromTheShippedOneOrMendedFromIt) {
    const std::string shipped = test::FileBytes(Shipped());
    ASSERT_FALSE(shipped.empty());
    std::string edited = shipped;
    edited.replace(edited.find("FormatNum"), 0, "; mine\n");
    struct TCase {
        const char* Name;
        const char* Content; // null: no user file
        std::string Text;
        bool Replaced;
    };
    const TCase cases[] = {
        {"first start", nullptr, "", true},
        {"the user's own", "", edited, false},
        {"truncated", "", shipped.substr(0, shipped.size() * 6 / 10), true},
        {"garbage", "", std::string("\0\1not settings", 15), true},
        {"empty", "", "", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TTempDir dir;
        const std::string user = dir.File("config/Tessaly/Tessaly.ini");
        if (c.Content) {
            fs::create_directories(fs::path(user).parent_path());
            std::ofstream(user, std::ios::binary) << c.Text;
        }
        const std::string warning = PrepareUserSettings(user, Shipped());
        EXPECT_EQ(test::FileBytes(user), c.Replaced ? shipped : edited);
        EXPECT_EQ(CatalogueDamage(user), "");
        const bool damaged = c.Content && c.Replaced;
        EXPECT_EQ(warning.empty(), !damaged) << warning;
        if (damaged) {
            EXPECT_NE(warning.find(user + " is damaged"), std::string::npos) << warning;
            EXPECT_EQ(test::FileBytes(user + ".damaged"), c.Text) << "the damaged file is kept";
        }
        EXPECT_EQ(PrepareUserSettings(user, Shipped()), "") << "said once";
        if (!damaged)
            continue;
        // Damaged again: the first copy stays, the second is numbered.
        std::ofstream(user, std::ios::binary) << "again, not settings";
        const std::string again = PrepareUserSettings(user, Shipped());
        EXPECT_NE(again.find("kept as " + user + ".damaged.2."), std::string::npos) << again;
        EXPECT_EQ(test::FileBytes(user + ".damaged"), c.Text);
        EXPECT_EQ(test::FileBytes(user + ".damaged.2"), "again, not settings");
    }
}

TEST(UserSettings, ACopyOfAReadOnlyShippedFileIsTheUsers) {
    test::TTempDir dir;
    const std::string shipped = dir.File("share/Tessaly.ini");
    fs::create_directories(dir.Path() / "share");
    fs::copy_file(Shipped(), shipped);
    fs::permissions(shipped,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string user = dir.File("home/Tessaly.ini");
    EXPECT_EQ(PrepareUserSettings(user, shipped), "");
    EXPECT_NE(fs::status(user).permissions() & fs::perms::owner_write, fs::perms::none);

    fs::remove(shipped);
    fs::remove(user);
    const std::string warning = PrepareUserSettings(user, shipped);
    EXPECT_NE(warning.find(shipped), std::string::npos) << warning;
}

TEST(UserSettings, TheConfigFolderFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = old ? old : "", home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(UserConfigFolder(), "/somewhere/config/Tessaly");
    // A relative value is ignored: only an absolute folder counts.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(UserConfigFolder(), "/home/someone/.config/Tessaly");
    setenv("HOME", home.c_str(), 1);
    if (old)
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace tessaly
