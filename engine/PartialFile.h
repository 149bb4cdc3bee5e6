// Outputs written under a temporary name beside their final one and put in place only when
// complete: a stop, a failure, a crash or a power cut never leaves a cut file at the final name,
// nor takes away the file that was there.
#pragma once

#include <filesystem>
#include <string>

namespace tessaly {

// The path of a local file's name, without a "file:" prefix.
std::string LocalPath(const std::string& url);

// Whether an output at this name is written through a temporary file: a local file that is
// regular or does not exist yet, or a symbolic link (replaced itself, never what it points to).
// Pipes, devices, "-" and other protocols are written in place.
bool WritesThroughPartial(const std::string& url);

// Whether the name is in use: anything there (a link too, even a broken one), a temporary file
// of ours on its way to that name, or a claim another conversion holds on it.
bool OutputNameTaken(const std::string& finalName);

// A name held for one conversion until it ends, across processes: ".NAME.tessaly-claim" beside
// it, created and locked. Two runs choosing names in one folder at once never both take one.
class TOutputClaim {
public:
    TOutputClaim() = default;
    ~TOutputClaim();
    TOutputClaim(TOutputClaim&& other) noexcept;
    TOutputClaim& operator=(TOutputClaim&& other) noexcept;
    TOutputClaim(const TOutputClaim&) = delete;
    TOutputClaim& operator=(const TOutputClaim&) = delete;

    // False when another conversion holds the name, or, unless overwriting, when a file is
    // there; the claim is then not held. True without a claim held when the folder takes no
    // file: the output's own write then says why.
    bool Take(const std::string& finalName, bool overwrite);
    void Release();
    bool Held() const { return Fd >= 0; }

private:
    std::string Path;
    int Fd = -1;
};

// Removes the temporary files that runs which ended without finishing them left in the
// folder (a crash, kill -9, a power cut); files another run is still writing are left alone.
// Returns how many were removed.
int RemoveLeftoverPartials(const std::filesystem::path& folder);

// The temporary file of one output. It is created locked, so that a cleaner in another
// process can tell it from a leftover; the lock goes with the object.
class TPartialFile {
public:
    TPartialFile() = default;
    ~TPartialFile();
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;

    // Creates ".NAME.XXXXXX.tessaly-part" beside finalName; false (errno set) when the folder
    // takes no file.
    bool Create(const std::string& finalName);
    const std::string& Path() const { return TempName; }
    const std::string& FinalName() const { return Final; }
    bool Created() const { return !TempName.empty(); }

    // Renames the finished file over the final name; false with the reason when it cannot.
    bool Commit(std::string& error);
    // An unfinished file: kept under a free "NAME.partial.EXT" name (returned), or removed
    // (returns "").
    std::string Abandon(bool keep);

private:
    void Unlock();

    std::string Final, TempName;
    int LockFd = -1;
};

} // namespace tessaly
