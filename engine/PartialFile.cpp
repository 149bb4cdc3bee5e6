#include "engine/PartialFile.h"

#include "media/TextFormat.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

constexpr const char* Suffix = ".tessaly-part";
constexpr const char* ClaimSuffix = ".tessaly-claim";
constexpr size_t TagLength = 6;

std::string ClaimName(const std::string& finalName) {
    const std::filesystem::path path(finalName);
    return (path.parent_path() / ("." + path.filename().string() + ClaimSuffix)).string();
}

// ".NAME.tessaly-claim"; the final name's file name when it is one.
bool IsClaimName(const std::string& name, std::string* finalName = nullptr) {
    const size_t suffix = std::strlen(ClaimSuffix);
    if (name.size() < 2 + suffix || name[0] != '.' ||
        name.compare(name.size() - suffix, suffix, ClaimSuffix) != 0)
        return false;
    if (finalName)
        *finalName = name.substr(1, name.size() - 1 - suffix);
    return true;
}

// Whether a live process holds the lock of the file (a leftover's is free).
bool LockedByOther(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// ".NAME.XXXXXX.tessaly-part": hidden, and marked as ours by the tag and suffix.
bool IsPartialName(const std::string& name, std::string* finalName = nullptr) {
    const size_t suffix = std::strlen(Suffix);
    if (name.size() < 1 + 1 + 1 + TagLength + suffix || name[0] != '.' ||
        name.compare(name.size() - suffix, suffix, Suffix) != 0)
        return false;
    const size_t dot = name.size() - suffix - TagLength - 1;
    if (name[dot] != '.')
        return false;
    for (size_t i = dot + 1; i < dot + 1 + TagLength; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    if (finalName)
        *finalName = name.substr(1, dot - 1);
    return dot > 1;
}

std::string RandomTag() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string tag;
    for (size_t i = 0; i < TagLength; ++i)
        tag += letters[device() % (sizeof letters - 1)];
    return tag;
}

} // namespace

std::string LocalPath(const std::string& url) {
    return url.rfind("file:", 0) == 0 ? url.substr(5) : url;
}

bool WritesThroughPartial(const std::string& url) {
    if (url.empty() || url == "-")
        return false;
    const std::string path = LocalPath(url);
    // Another protocol ("pipe:", "tcp://"): not a file of this machine's folders.
    const size_t colon = path.find(':');
    if (colon != std::string::npos && path.find('/') > colon && url.rfind("file:", 0) != 0)
        return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode);
    return errno == ENOENT;
}

bool OutputNameTaken(const std::string& finalName) {
    std::error_code ec;
    const std::filesystem::path path(finalName);
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return true;
    if (LockedByOther(ClaimName(finalName)))
        return true;
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string name = path.filename().string();
    // Every name of the folder is looked at, for each output named: in a folder of thousands of
    // files only those that begin as this one's partial would are taken apart.
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return false;
    bool taken = false;
    while (const dirent* entry = ::readdir(listing)) {
        const char* entryName = entry->d_name;
        if (entryName[0] != '.' || std::strncmp(entryName + 1, name.c_str(), name.size()) != 0)
            continue;
        std::string target;
        if (IsPartialName(entryName, &target) && target == name) {
            taken = true;
            break;
        }
    }
    ::closedir(listing);
    return taken;
}

int RemoveLeftoverPartials(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!(IsPartialName(name) || IsClaimName(name)) || !it->is_regular_file(ec))
            continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A writer holds its lock until the file is put in place: an unlocked one is left over.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code removeError;
            if (std::filesystem::remove(it->path(), removeError))
                ++removed;
        }
        ::close(fd);
    }
    return removed;
}

TOutputClaim::~TOutputClaim() {
    Release();
}

TOutputClaim::TOutputClaim(TOutputClaim&& other) noexcept
    : Path(std::move(other.Path)), Fd(other.Fd) {
    other.Fd = -1;
}

TOutputClaim& TOutputClaim::operator=(TOutputClaim&& other) noexcept {
    if (this != &other) {
        Release();
        Path = std::move(other.Path);
        Fd = other.Fd;
        other.Fd = -1;
    }
    return *this;
}

bool TOutputClaim::Take(const std::string& finalName, bool overwrite) {
    Release();
    const std::string final = LocalPath(finalName);
    const std::string name = ClaimName(final);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        // A folder that takes no file: no claim, and the output's own write says why.
        if (fd < 0)
            return errno != ELOOP && errno != EEXIST;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false; // another conversion's
        }
        // A holder that let go removed the file before unlocking: ours is then no longer the
        // one the name shows, and the name is claimed again.
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            Path = name;
            Fd = fd;
            // Looked at only now: a conversion that finished before the claim was taken has
            // put its file in place.
            std::error_code ec;
            if (!overwrite && std::filesystem::exists(std::filesystem::symlink_status(final, ec))) {
                Release();
                return false;
            }
            return true;
        }
        ::close(fd);
    }
    return false;
}

void TOutputClaim::Release() {
    if (Fd < 0)
        return;
    ::unlink(Path.c_str());
    ::close(Fd);
    Fd = -1;
    Path.clear();
}

TPartialFile::~TPartialFile() {
    Unlock();
}

void TPartialFile::Unlock() {
    if (LockFd >= 0)
        ::close(LockFd);
    LockFd = -1;
}

bool TPartialFile::Create(const std::string& finalName) {
    Final = LocalPath(finalName);
    const std::filesystem::path path(Final);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() + "/" : "";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            folder + "." + path.filename().string() + "." + RandomTag() + Suffix;
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // A cleaner that took the lock between the creation and this one has removed the file:
        // the name is made again.
        struct stat held {
        }, named{};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 &&
            ::stat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            LockFd = fd;
            TempName = name;
            return true;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return false;
}

bool TPartialFile::Commit(std::string& error) {
    if (TempName.empty())
        return true;
    if (std::rename(TempName.c_str(), Final.c_str()) != 0) {
        error = FormatText("Could not put the finished file in place as '%s': %s", Final.c_str(),
                           std::strerror(errno));
        return false;
    }
    TempName.clear();
    Unlock();
    return true;
}

std::string TPartialFile::Abandon(bool keep) {
    if (TempName.empty())
        return "";
    std::error_code ec;
    std::string kept;
    if (keep) {
        const std::filesystem::path path(Final);
        const std::filesystem::path stem = path.parent_path() / path.stem();
        const std::string extension = path.extension().string();
        for (int n = 1; n < 1000 && kept.empty(); ++n) {
            const std::string name =
                stem.string() + (n == 1 ? ".partial" : ".partial_" + std::to_string(n)) + extension;
            // Never over a file that is there: link, then let go of the temporary name. File
            // systems without links (FAT, some network ones) get a rename after a look.
            if (::link(TempName.c_str(), name.c_str()) == 0) {
                kept = name;
            } else if (errno != EEXIST) {
                if (!std::filesystem::exists(name, ec) &&
                    std::rename(TempName.c_str(), name.c_str()) == 0) {
                    TempName.clear();
                    kept = name;
                }
                break;
            }
        }
    }
    if (!TempName.empty())
        std::filesystem::remove(TempName, ec);
    TempName.clear();
    Unlock();
    return kept;
}

} // namespace tessaly
