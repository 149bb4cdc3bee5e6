// Opening a source as what its name says: a local file, never a URL, unless the user allowed
// protocols for it.
#pragma once

#include "media/LibAVOwners.h"

#include <sys/types.h>

#include <cstdint>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;

namespace tessaly {

// The largest picture a decoder makes unless the user raises it (option max_pixels): a small
// file cannot make us allocate gigabytes. 8192 x 8192 holds every 8K picture.
inline constexpr int64_t DefaultMaxPixels = int64_t(8192) * 8192;

// A local file by device and inode, and the path it was opened by.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Path; // resolved
    bool SameFile(const TFileIdentity& other) const;
};
// Of an existing file, or of a path that does not exist yet (Inode 0); false for an empty
// name.
bool IdentityOf(const std::string& path, TFileIdentity& identity);

// What a session or a probe may open for its sources, and what it did open.
//
// By default a name is the path of a local file: opened through the file protocol only, with
// the image demuxers' "%d" patterns off, and a playlist (HLS, DASH, a concat list) may take
// only files in its own folder or below it. With ProtocolWhitelist set the name is handed to
// the libraries as a URL, limited to those protocols.
class TInputGuard {
public:
    TInputGuard();
    ~TInputGuard();
    TInputGuard(const TInputGuard&) = delete;
    TInputGuard& operator=(const TInputGuard&) = delete;

    std::string ProtocolWhitelist;

    // avformat_open_input under these rules; *context may be allocated already (its options
    // set). On failure *context is freed and nullptr, as the library does. The guard must
    // outlive the contexts it opened: their later opens (segments, a list's next file) ask it.
    int Open(AVFormatContext** context, const std::string& name, const AVInputFormat* format,
             AVDictionary** options);

    // Forgets the files opened and forbidden, once the contexts it opened are closed.
    void Clear();

    // Local files opened so far, the sources and what they pulled in.
    std::vector<TFileIdentity> Opened() const;
    // A file being written: never opened as a source from now on.
    void Forbid(const TFileIdentity& output);

    // Whether a nested open may take the file; the reason when not.
    bool MayOpen(const std::string& path, std::string& reason) const;
    void Record(const TFileIdentity& file);

    // Takes what the other guard opened and forbade, with the rules its contexts' later opens
    // ask, which now ask this guard; the other is left empty. For a context handed over.
    void TakeOver(TInputGuard& other);

    struct TOpening;

private:
    void RecordLocked(const TFileIdentity& file);

    mutable std::mutex Lock;
    std::vector<TFileIdentity> OpenedFiles, Forbidden;
    std::vector<std::unique_ptr<TOpening>> Openings;
};

// A source opened and read for its streams (avformat_find_stream_info), handed from the one who
// opened it (a probe planning its conversion) to the one who converts it (a session), so that
// it is opened once. The guard holds the record of the files the context opened and the rules
// its later opens ask: it goes after the context.
class TOpenedInput {
public:
    TOpenedInput() = default;
    TOpenedInput(std::unique_ptr<TInputGuard> guard, TInputContextPtr context)
        : Guard(std::move(guard)), Context(std::move(context)) {}
    TOpenedInput(TOpenedInput&&) noexcept = default;
    TOpenedInput& operator=(TOpenedInput&& other) noexcept {
        Context.reset();
        Guard = std::move(other.Guard);
        Context = std::move(other.Context);
        return *this;
    }
    ~TOpenedInput() { Context.reset(); }

    explicit operator bool() const { return bool(Context); }
    AVFormatContext* Get() const { return Context.get(); }
    // The protocols its name could use; empty for a local file.
    const std::string& ProtocolWhitelist() const;

    std::unique_ptr<TInputGuard> Guard;
    TInputContextPtr Context;
};

// The local file a name stands for when it is no URL: the name without a "file:" prefix;
// empty for another protocol ("concat:", "https://", "pipe:").
std::string LocalFileOfUrl(const std::string& url);

// A source that is not a regular file (or a block device, for discs) is refused before it is
// opened: a FIFO or a character device would block or never end. 0, or an error code for
// OpenErrorText.
int CheckSourceKind(const std::string& path);

// The files a name opens when protocols are allowed, as far as the name shows them:
// "concat:a|b", "subfile,,0,9,:a", "cache:a", "async:a", "file:a".
std::vector<std::string> FilesNamedByUrl(const std::string& url);

} // namespace tessaly
