/*
 * Locates the settings files and brings the user's copy into a usable state, next to two small
 * queries about the machine. PrepareSettings names the user's file and the shipped one and hands
 * both to PrepareUserSettings, which checks the user's copy with CatalogueDamage and then either
 * appends newer presets or puts the shipped file in its place. The result travels back as text:
 * empty means there is nothing to report, anything else is a sentence for the user.
 */
#include "app/formats/untCommon.h"

#include "app/formats/IniFile.h"
#include "media/ModuleLoader.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

namespace tessaly {

int DefaultSimultaneous() {
    // hardware_concurrency may give 0 when the number of cores is unknown; at least one file must
    // still be converted at a time.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

bool IsCdRomPath(const std::string& path) {
    // The nearest existing folder tells the file system the path would land on.
    std::filesystem::path probe =
        path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
    std::error_code ec;
    while (!probe.empty() && !std::filesystem::exists(probe, ec))
        probe = probe.parent_path();
    struct statfs info {};
    // statfs needs a path that exists, hence the climb above: for /media/disc/new/a.avi with just
    // /media/disc present, that folder is asked. A failed query counts as not a CD-ROM.
    if (probe.empty() || statfs(probe.c_str(), &info) != 0)
        return false;
    constexpr long Iso9660 = 0x9660, Udf = 0x15013346;
    return info.f_type == Iso9660 || info.f_type == Udf;
}

std::string UserConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over, as the folder would then change with the working
    // directory.
    if (config && *config == '/')
        return std::string(config) + "/Tessaly";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/Tessaly";
}

std::string ShippedFile(const std::string& name) {
    return ShippedFile(name, ProgramFolder());
}

std::string ShippedFile(const std::string& name, const std::string& programFolder) {
    const std::filesystem::path beside = std::filesystem::path(programFolder) / name;
    std::error_code ec;
    if (std::filesystem::exists(beside, ec))
        return beside.string();
    // The fallback is returned without a check, so the caller must still test that the file
    // exists. For the program folder /opt/app/bin it lies in /opt/app/share/tessaly.
    return (std::filesystem::path(programFolder).parent_path() / "share" / "tessaly" / name)
        .string();
}

// Counts the unbroken run of sections from VideoFormat0 up to the stated number. With FormatNum 5
// and section 2 absent it gives 2, even if 3 and 4 are there; a negative FormatNum skips the loop
// and gives 0.
int CataloguePresetCount(const TIniFile& ini) {
    const int count = ini.ReadInteger("Options", "FormatNum", 0);
    for (int i = 0; i < count; ++i)
        if (!ini.SectionExists("VideoFormat" + std::to_string(i)))
            return i;
    return std::max(count, 0);
}

std::string CatalogueDamage(const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return "it is missing";
    if (::access(file.c_str(), R_OK) != 0)
        return "it cannot be read";
    const TIniFile ini(file);
    const int count = ini.ReadInteger("Options", "FormatNum", 0);
    if (count <= 0)
        return "it names no output formats";
    // Sections are numbered from 0 but the message counts from 1: with 2 present of 5, it names
    // output format 3 of 5.
    if (const int present = CataloguePresetCount(ini); present < count)
        return "output format " + std::to_string(present + 1) + " of " + std::to_string(count) +
               " is missing";
    return {};
}

namespace {

// A settings file from an older version lacks the presets added since: they are appended, so the
// user's own values of the others stay as they are.
void AddNewerPresets(const std::string& userFile, const std::string& shippedFile) {
    static const char* const Keys[] = {
        "Title",     "VideoFormat",  "AudioFormat", "IsPSP",        "Edit",          "FileType",
        "FrameSize", "VideoBitrate", "Framerate",   "AudioBitrate", "SampleBitrate", "Channels",
        "Quality",   "Tracks",       "Remux",       "Deinterlace",  "Loudness",      "FastStart"};
    const TIniFile shipped(shippedFile);
    TIniFile user(userFile);
    const int have = CataloguePresetCount(user), offered = CataloguePresetCount(shipped);
    if (have >= offered || user.ReadInteger("Options", "FormatNum", 0) != have)
        return;
    // A marker default tells a key that is absent from one that is present but empty, so that an
    // empty shipped value is copied too.
    const std::string absent = "\x01";
    for (int i = have; i < offered; ++i) {
        const std::string section = "VideoFormat" + std::to_string(i);
        for (const char* key : Keys)
            if (const std::string value = shipped.ReadString(section, key, absent); value != absent)
                user.WriteString(section, key, value);
    }
    // Raised after the sections are written: with 12 presets here and 15 shipped, VideoFormat12 to
    // VideoFormat14 come first, then the number 15.
    user.WriteInteger("Options", "FormatNum", offered);
}

} // namespace

std::string PrepareUserSettings(const std::string& userFile, const std::string& shippedFile) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool exists = fs::exists(userFile, ec);
    const std::string damage = exists ? CatalogueDamage(userFile) : std::string();
    if (exists && damage.empty()) {
        try {
            AddNewerPresets(userFile, shippedFile);
        } catch (const std::exception& e) {
            return std::string("The newer output formats could not be added: ") + e.what() + ".";
        }
        return {};
    }
    // Tested before anything is written, so a damaged shipped file cannot take the place of the
    // user's.
    if (!CatalogueDamage(shippedFile).empty())
        return "The shipped settings file " + shippedFile + " is missing or damaged.";
    fs::create_directories(fs::path(userFile).parent_path(), ec);
    std::string warning;
    if (exists) {
        // Kept for the user to look at, never over an earlier damaged copy; the presets come
        // from the shipped file again.
        std::string kept = userFile + ".damaged";
        for (int n = 2; fs::exists(kept, ec) && n < 1000; ++n)
            kept = userFile + ".damaged." + std::to_string(n);
        fs::copy_file(userFile, kept, fs::copy_options::none, ec);
        warning = "The settings file " + userFile + " is damaged (" + damage +
                  "): the shipped presets are used again, and the damaged file is kept as " + kept +
                  ".";
    }
    // Made beside and renamed: several programs started at once (a scheduler's tasks over
    // a shared home) never read a half-copied file, and take it as damaged.
    std::error_code ignored;
    // Through a link, the file it names is the one replaced.
    const fs::path target = fs::is_symlink(userFile, ignored)
                                ? fs::weakly_canonical(userFile, ignored)
                                : fs::path(userFile);
    // Zeroed, with the last byte held back, so the name stays terminated even when it is cut.
    // Process numbers can repeat between machines sharing a home; the host name keeps the
    // temporary names apart.
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    const std::string fresh =
        target.string() + "." + host + "." + std::to_string(::getpid()) + ".new";
    fs::copy_file(shippedFile, fresh, fs::copy_options::overwrite_existing, ec);
    // The shipped file may be read-only; the user's copy is theirs to change.
    fs::permissions(fresh, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                    ignored);
    // ec still holds the result of the copy here, because the permission change reports into
    // ignored. A failed copy therefore never reaches the rename.
    if (!ec)
        fs::rename(fresh, target, ec);
    if (ec) {
        fs::remove(fresh, ignored);
        return "The settings file " + userFile + " cannot be written: " + ec.message() + ".";
    }
    return warning;
}

std::string SettingsFileName() {
    return UserConfigFolder() + "/Tessaly.ini";
}

std::string FactoryFileName() {
    return ShippedFile("VideoFormat.dat");
}

std::string PrepareSettings() {
    return PrepareUserSettings(SettingsFileName(), ShippedFile("Tessaly.ini"));
}

} // namespace tessaly
