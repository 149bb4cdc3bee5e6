/*
 * Checks how a user's settings file is made from the shipped one, kept when healthy and replaced
 * when damaged, and how the XDG base folders are worked out. The settings tests put real files
 * into a temporary folder, call PrepareUserSettings and compare bytes; its return value is the
 * warning for the user, empty when there is nothing to say. The folder tests either pass values
 * straight in or set environment variables, which belong to the whole process, so nothing else in
 * it may depend on those variables meanwhile.
 */
#include "presets/XdgPaths.h"
#include "presets/untCommon.h"
#include "support/Privileges.h"
#include "support/TestMedia.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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
    // Replacing zero characters inserts the comment line before the first FormatNum. The file
    // stays valid but differs from the shipped one, so an unwanted replacement shows in the bytes.
    edited.replace(edited.find("FormatNum"), 0, "; mine\n");
    struct TCase {
        const char* Name;
        // Only null or not null matters here. The bytes written come from Text, which can hold
        // zero bytes.
        const char* Content; // null: no user file
        std::string Text;
        // True when the file must end up equal to the shipped one, which includes the first start,
        // where nothing was damaged.
        bool Replaced;
    };
    // The truncated case keeps six tenths: of 1000 bytes, the first 600. The garbage needs its
    // explicit length, since a plain C string would end at its first byte; 15 counts the two
    // control bytes, the 12 characters and the literal's closing zero.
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
            // Folders are made only for cases that have a file, so on the first start
            // PrepareUserSettings has to make them itself.
            fs::create_directories(fs::path(user).parent_path());
            // The unnamed stream is closed at the end of this statement, so the bytes are in the
            // file before it is examined.
            std::ofstream(user, std::ios::binary) << c.Text;
        }
        const std::string warning = PrepareUserSettings(user, Shipped());
        EXPECT_EQ(test::FileBytes(user), c.Replaced ? shipped : edited);
        EXPECT_EQ(CatalogueDamage(user), "");
        // True for the truncated, garbage and empty cases. A first start replaces nothing and the
        // user's own file is kept, so neither may give a warning.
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
        // The dot after the 2 is part of the search, so a name such as .damaged.20 would not
        // match.
        EXPECT_NE(again.find("kept as " + user + ".damaged.2."), std::string::npos) << again;
        EXPECT_EQ(test::FileBytes(user + ".damaged"), c.Text);
        EXPECT_EQ(test::FileBytes(user + ".damaged.2"), "again, not settings");
    }
}

// A file that cannot be read is damaged too: it goes aside by its name, every byte kept.
TEST(UserSettings, AnUnreadableFileIsKeptAsItWas) {
    const std::string shipped = test::FileBytes(Shipped());
    const std::string mine = "; mine\n" + shipped;
    test::TTempDir dir;
    const std::string user = dir.File("Tessaly.ini");
    std::ofstream(user, std::ios::binary) << mine;
    fs::permissions(user, fs::perms::none);
    std::string warning;
    {
        // Root reads files whatever their mode, so those powers are given up for this call;
        // without that the file would be readable and count as healthy. The block ends the effect
        // before the checks.
        const test::TNoRootPowers ordinary;
        warning = PrepareUserSettings(user, Shipped());
    }
    EXPECT_NE(warning.find(user + " is damaged ("), std::string::npos) << warning;
    EXPECT_NE(warning.find("kept as " + user + ".damaged."), std::string::npos) << warning;
    // The kept file still has the mode without any permission, so reading is allowed again before
    // its bytes are compared.
    fs::permissions(user + ".damaged", fs::perms::owner_read);
    EXPECT_EQ(test::FileBytes(user + ".damaged"), mine);
    EXPECT_EQ(test::FileBytes(user), shipped);
}

// With no free name to keep the damaged file under, it is not replaced, and the message says so.
TEST(UserSettings, ADamagedFileThatCannotBeKeptStays) {
    test::TTempDir dir;
    const std::string user = dir.File("Tessaly.ini");
    std::ofstream(user, std::ios::binary) << "not settings";
    std::ofstream(user + ".damaged") << "an earlier one";
    // With the plain .damaged name, the numbers 2 to 999 occupy 999 names in all, every one that
    // would be tried.
    for (int n = 2; n < 1000; ++n)
        std::ofstream(user + ".damaged." + std::to_string(n)) << "an earlier one";
    const std::string warning = PrepareUserSettings(user, Shipped());
    EXPECT_NE(warning.find(user + " is damaged (it names no output formats) and cannot be kept "
                                  "aside (File exists): it is left as it is"),
              std::string::npos)
        << warning;
    EXPECT_EQ(test::FileBytes(user), "not settings");
    // The last candidate name is checked too: running out of names must not overwrite an earlier
    // copy.
    EXPECT_EQ(test::FileBytes(user + ".damaged.999"), "an earlier one");
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        EXPECT_NE(entry.path().extension(), ".new") << "no copy left behind";
}

// Programs started at once (a scheduler's tasks over one home) find one damaged file: it is kept
// once, as it was, the shipped one takes its place once, and one of them says so.
TEST(UserSettings, ProgramsStartedAtOnceMendTheFileOnce) {
    const std::string shipped = test::FileBytes(Shipped());
    // A race need not show in a single attempt, so 6 processes compete in each of 20 rounds, each
    // round in a fresh folder.
    constexpr int Rounds = 20, Programs = 6;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::TTempDir dir;
        const std::string user = dir.File("Tessaly.ini");
        // The number differs by round, so the kept copy can be matched to its own round: round 0
        // writes FormatNum=1. No format section follows, which makes the file damaged.
        const std::string damaged = "[Options]\nFormatNum=" + std::to_string(round + 1) + "\n";
        std::ofstream(user, std::ios::binary) << damaged;
        // The programs wait at the gate until it closes, then start together.
        int gate[2];
        // Nothing is ever written to this pipe. A child's read blocks while any write end is open
        // and returns 0 once the last is closed, so each child closes its inherited one first, and
        // the parent's close releases them all.
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> programs;
        for (int i = 0; i < Programs; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(gate[1]);
                char byte;
                while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
                }
                // The exit status carries the result to the parent: 0 for silence, 1 for the
                // damage warning, 2 for any other message. _exit leaves out the exit handlers and
                // buffered output inherited from the test process.
                const std::string said = PrepareUserSettings(user, Shipped());
                ::_exit(said.empty() ? 0 : said.find(" is damaged (") != std::string::npos ? 1 : 2);
            }
            if (pid > 0)
                programs.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        int damagedSaid = 0, otherSaid = 0;
        for (const pid_t pid : programs) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            damagedSaid += WEXITSTATUS(status) == 1;
            otherSaid += WEXITSTATUS(status) == 2;
        }
        // Checked only after the waits, so that children already started are collected even when a
        // fork failed.
        ASSERT_EQ(int(programs.size()), Programs);
        EXPECT_EQ(damagedSaid, 1);
        EXPECT_EQ(otherSaid, 0);
        EXPECT_EQ(test::FileBytes(user), shipped);
        EXPECT_EQ(test::FileBytes(user + ".damaged"), damaged);
        // The exact set of names rules out a second kept copy and a leftover temporary file; the
        // lock file is expected to remain.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"Tessaly.ini", "Tessaly.ini.damaged",
                                                "Tessaly.ini.lock"}));
    }
}

TEST(UserSettings, ACopyOfAReadOnlyShippedFileIsTheUsers) {
    test::TTempDir dir;
    const std::string shipped = dir.File("share/Tessaly.ini");
    fs::create_directories(dir.Path() / "share");
    fs::copy_file(Shipped(), shipped);
    // A plain file copy takes the permission bits along, so a read-only source could leave the
    // user with settings that cannot be saved.
    fs::permissions(shipped,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string user = dir.File("home/Tessaly.ini");
    EXPECT_EQ(PrepareUserSettings(user, shipped), "");
    EXPECT_NE(fs::status(user).permissions() & fs::perms::owner_write, fs::perms::none);

    // With both files gone there is nothing to copy from, and the warning has to name the shipped
    // path.
    fs::remove(shipped);
    fs::remove(user);
    const std::string warning = PrepareUserSettings(user, shipped);
    EXPECT_NE(warning.find(shipped), std::string::npos) << warning;
}

TEST(UserSettings, TheConfigFolderFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied into strings at once, because a later setenv can invalidate the pointers getenv
    // returned.
    const std::string kept = old ? old : "", home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(UserConfigFolder(), "/somewhere/config/Tessaly");
    // A relative value is ignored: only an absolute folder counts.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    // A known home makes the fallback path predictable, whoever runs the test.
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(UserConfigFolder(), "/home/someone/.config/Tessaly");
    setenv("HOME", home.c_str(), 1);
    if (old)
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// Each folder by the base directory rules: an absolute value is taken, an unset, empty or
// relative one falls back to the default under the home; the runtime folder has none.
TEST(XdgFolders, FollowTheBaseDirectoryRules) {
    struct TCase {
        TXdgFolder Folder;
        const char* Value; // null: unset
        const char* Expected;
    };
    const char* home = "/home/someone";
    // Expected values are the bare base folders, without the program's own subfolder. "~/cache"
    // counts as relative: a tilde is expanded by a shell, not here, and the path does not begin
    // with a slash.
    const TCase cases[] = {
        {TXdgFolder::Config, "/set/config", "/set/config"},
        {TXdgFolder::Config, "", "/home/someone/.config"},
        {TXdgFolder::Config, "relative/config", "/home/someone/.config"},
        {TXdgFolder::Config, nullptr, "/home/someone/.config"},
        {TXdgFolder::Data, "/set/data", "/set/data"},
        {TXdgFolder::Data, "", "/home/someone/.local/share"},
        {TXdgFolder::Data, "./data", "/home/someone/.local/share"},
        {TXdgFolder::Data, nullptr, "/home/someone/.local/share"},
        {TXdgFolder::State, "/set/state", "/set/state"},
        {TXdgFolder::State, "", "/home/someone/.local/state"},
        {TXdgFolder::State, "state", "/home/someone/.local/state"},
        {TXdgFolder::State, nullptr, "/home/someone/.local/state"},
        {TXdgFolder::Cache, "/set/cache", "/set/cache"},
        {TXdgFolder::Cache, "", "/home/someone/.cache"},
        {TXdgFolder::Cache, "~/cache", "/home/someone/.cache"},
        {TXdgFolder::Cache, nullptr, "/home/someone/.cache"},
        {TXdgFolder::Runtime, "/run/user/1000", "/run/user/1000"},
        {TXdgFolder::Runtime, "", ""},
        {TXdgFolder::Runtime, "run", ""},
        {TXdgFolder::Runtime, nullptr, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(XdgVariable(c.Folder)) + "=" + (c.Value ? c.Value : "(unset)"));
        // Value and home are passed as arguments, so the table runs without changing the
        // environment.
        EXPECT_EQ(XdgFolderFrom(c.Folder, c.Value, home), c.Expected);
    }
}

// The same rules read from the environment, and the ignored values taken out of it.
TEST(XdgFolders, ComeFromTheEnvironment) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string kept = old ? old : "";
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_STATE_HOME", "/somewhere/state", 1);
    EXPECT_EQ(TessalyFolder(TXdgFolder::State), "/somewhere/state/Tessaly");
    setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(TessalyFolder(TXdgFolder::State), "/home/someone/.local/state/Tessaly");
    // The variable still holds "relative" at this point, so the call has to remove it altogether;
    // a null from getenv means unset, not empty.
    DropIgnoredXdgVariables();
    EXPECT_EQ(std::getenv("XDG_STATE_HOME"), nullptr);
    setenv("HOME", home.c_str(), 1);
    // No else branch is needed: the variable has just been removed, which is also the state to
    // return to when it was not set before.
    if (old)
        setenv("XDG_STATE_HOME", kept.c_str(), 1);
}

} // namespace
} // namespace tessaly
