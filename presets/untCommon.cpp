#include "presets/untCommon.h"

#include "media/Cores.h"
#include "media/ModuleLoader.h"
#include "presets/Catalogue.h"
#include "presets/IniFile.h"
#include "presets/XdgPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

namespace tessaly {

int DefaultSimultaneous() {
    return UsableCores();
}

bool IsCdRomPath(const std::string& path) {
    // The nearest existing folder tells the file system the path would land on.
    std::filesystem::path probe =
        path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
    std::error_code ec;
    while (!probe.empty() && !std::filesystem::exists(probe, ec))
        probe = probe.parent_path();
    struct statfs info {};
    if (probe.empty() || statfs(probe.c_str(), &info) != 0)
        return false;
    constexpr long Iso9660 = 0x9660, Udf = 0x15013346;
    return info.f_type == Iso9660 || info.f_type == Udf;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag (NFS): under the caller's lock no other Tessaly takes the
    // name between the look and the rename.
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string UserConfigFolder() {
    return TessalyFolder(TXdgFolder::Config);
}

std::string ShippedFile(const std::string& name) {
    return ShippedFile(name, ProgramFolder());
}

std::string ShippedFile(const std::string& name, const std::string& programFolder) {
    const std::filesystem::path beside = std::filesystem::path(programFolder) / name;
    std::error_code ec;
    if (std::filesystem::exists(beside, ec))
        return beside.string();
    return (std::filesystem::path(programFolder).parent_path() / "share" / "tessaly" / name)
        .string();
}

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
    if (const int present = CataloguePresetCount(ini); present < count)
        return "output format " + std::to_string(present + 1) + " of " + std::to_string(count) +
               " is missing";
    return {};
}

namespace {

// The writes that bring a user's settings file up to the shipped catalogue; none when it is
// current. A value still as the user's version shipped it follows the shipped one (a key no
// longer shipped goes), a value the user changed stays; presets new since are appended (unless
// the user's count is their own).
std::vector<TIniEntry> Migration(const TIniFile& user, const TIniFile& shipped,
                                 const TCatalogue& catalogue) {
    const int from = CatalogueVersion(user), to = CatalogueVersion(shipped);
    const int have = CataloguePresetCount(user), offered = CataloguePresetCount(shipped);
    const std::string absent = "\x01";
    std::vector<TIniEntry> writes;
    for (int preset = 0; from < to && preset < std::min(have, offered); ++preset) {
        // A preset the file has from before its version shipped it is compared with its first.
        const int since = catalogue.Introduced(preset), base = std::max(from, since);
        if (since == 0 || base >= to)
            continue;
        const std::string section = "VideoFormat" + std::to_string(preset);
        for (const TPresetKey& key : PresetKeys) {
            const char* was = catalogue.Value(base, preset, key);
            const std::string mine = user.ReadString(section, key.Name, absent),
                              now = shipped.ReadString(section, key.Name, absent);
            if (mine == (was ? was : absent) && now != mine)
                writes.push_back({section, key.Name, now, now == absent});
        }
    }
    if (have < offered && user.ReadInteger("Options", "FormatNum", 0) == have) {
        for (int preset = have; preset < offered; ++preset) {
            const std::string section = "VideoFormat" + std::to_string(preset);
            for (const TPresetKey& key : PresetKeys)
                if (const std::string value = shipped.ReadString(section, key.Name, absent);
                    value != absent)
                    writes.push_back({section, key.Name, value});
        }
        writes.push_back({"Options", "FormatNum", std::to_string(offered)});
    }
    if (from < to)
        writes.push_back({"Options", CatalogueVersionKey, std::to_string(to)});
    return writes;
}

// Held while the user's settings file is looked at and mended, so that programs started at
// once (a scheduler's tasks over a shared home) mend it once. Without a lock file (a folder
// that takes no file) nothing can be mended anyway.
class TSettingsLock {
public:
    explicit TSettingsLock(const std::string& userFile)
        : Fd(::open((userFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        while (Fd >= 0 && ::flock(Fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~TSettingsLock() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TSettingsLock(const TSettingsLock&) = delete;
    TSettingsLock& operator=(const TSettingsLock&) = delete;

private:
    int Fd;
};

// Renames the damaged file to FILE.damaged, else to the first free FILE.damaged.N, never over an
// earlier one: the name it took, or empty with the reason in error.
std::string KeepAside(const std::string& file, std::error_code& error) {
    for (int n = 1; n < 1000; ++n) {
        const std::string kept = file + ".damaged" + (n == 1 ? "" : "." + std::to_string(n));
        if (RenameNoReplace(file, kept))
            return kept;
        if (errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return {};
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

} // namespace

int CatalogueVersion(const TIniFile& ini) {
    return std::max(ini.ReadInteger("Options", CatalogueVersionKey, 1), 1);
}

std::string PrepareUserSettings(const std::string& userFile, const std::string& shippedFile) {
    return PrepareUserSettings(userFile, shippedFile, ShippedCatalogue());
}

std::string PrepareUserSettings(const std::string& userFile, const std::string& shippedFile,
                                const TCatalogue& catalogue) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Most starts find the file as it should be, and take no lock.
    if (fs::exists(userFile, ec) && CatalogueDamage(userFile).empty() &&
        Migration(TIniFile(userFile), TIniFile(shippedFile), catalogue).empty())
        return {};
    if (!CatalogueDamage(shippedFile).empty())
        return "The shipped settings file " + shippedFile + " is missing or damaged.";
    fs::create_directories(fs::path(userFile).parent_path(), ec);
    const TSettingsLock lock(userFile);
    // Looked at again under the lock: another program started at once may have mended it.
    const bool exists = fs::exists(userFile, ec);
    const std::string damage = exists ? CatalogueDamage(userFile) : std::string();
    if (exists && damage.empty()) {
        try {
            // One new file with every change, renamed into place.
            TIniFile user(userFile);
            if (const auto writes = Migration(user, TIniFile(shippedFile), catalogue);
                !writes.empty())
                user.WriteStrings(writes);
        } catch (const std::exception& e) {
            return std::string("The newer output formats could not be added: ") + e.what() + ".";
        }
        return {};
    }
    std::error_code ignored;
    // Through a link, the file it names is the one replaced.
    const fs::path target = fs::is_symlink(userFile, ignored)
                                ? fs::weakly_canonical(userFile, ignored)
                                : fs::path(userFile);
    // The shipped file is copied beside first and renamed into place, so that nobody reads a
    // half-copied file; the damaged one goes aside only once that copy is whole.
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    const std::string fresh =
        target.string() + "." + host + "." + std::to_string(::getpid()) + ".new";
    fs::copy_file(shippedFile, fresh, fs::copy_options::overwrite_existing, ec);
    // The shipped file may be read-only; the user's copy is theirs to change.
    fs::permissions(fresh, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                    ignored);
    if (ec) {
        fs::remove(fresh, ignored);
        return "The settings file " + userFile + " cannot be written: " + ec.message() + ".";
    }
    std::string kept, warning;
    if (exists) {
        kept = KeepAside(target.string(), ec);
        if (kept.empty()) {
            fs::remove(fresh, ignored);
            return "The settings file " + userFile + " is damaged (" + damage +
                   ") and cannot be kept aside (" + ec.message() +
                   "): it is left as it is, and offers no output formats until it is mended "
                   "or removed.";
        }
        warning = "The settings file " + userFile + " is damaged (" + damage +
                  "): the shipped presets are used again, and the damaged file is kept as " + kept +
                  ".";
    }
    fs::rename(fresh, target, ec);
    if (ec) {
        fs::remove(fresh, ignored);
        // The user's file goes back where it was.
        if (!kept.empty())
            RenameNoReplace(kept, target.string());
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
