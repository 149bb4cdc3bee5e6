#include "media/InputAccess.h"

#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

namespace tessaly {

namespace fs = std::filesystem;

bool TFileIdentity::SameFile(const TFileIdentity& other) const {
    if (Inode != 0 && other.Inode != 0)
        return Device == other.Device && Inode == other.Inode;
    return !Path.empty() && Path == other.Path;
}

bool IdentityOf(const std::string& path, TFileIdentity& identity) {
    if (path.empty())
        return false;
    identity = {};
    std::error_code ec;
    identity.Path = fs::weakly_canonical(fs::absolute(path, ec), ec).string();
    if (ec)
        identity.Path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        identity.Device = st.st_dev;
        identity.Inode = st.st_ino;
    }
    return true;
}

std::string LocalFileOfUrl(const std::string& url) {
    if (url.rfind("file:", 0) == 0)
        return url.substr(5);
    // "proto:" or "proto://" before any '/': another protocol. A relative name with a colon
    // further on ("dir/a:b.ts") is a path.
    const size_t colon = url.find(':');
    if (colon != std::string::npos && colon > 0 && url.find('/') > colon)
        return {};
    return url;
}

int CheckSourceKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0; // the open says why
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        return 0;
    return NotAFileError;
}

std::vector<std::string> FilesNamedByUrl(const std::string& url) {
    std::vector<std::string> files;
    std::string rest = url;
    // Wrappers that read the one file after them.
    for (bool peeled = true; peeled;) {
        peeled = false;
        for (const char* wrapper : {"cache:", "async:", "file:"})
            if (rest.rfind(wrapper, 0) == 0) {
                rest.erase(0, std::char_traits<char>::length(wrapper));
                peeled = true;
            }
        if (rest.rfind("subfile,", 0) == 0) {
            const size_t colon = rest.find(':');
            if (colon == std::string::npos)
                return files;
            rest.erase(0, colon + 1);
            peeled = true;
        }
    }
    if (rest.rfind("concat:", 0) == 0) {
        rest.erase(0, 7);
        size_t from = 0;
        for (size_t bar; (bar = rest.find('|', from)) != std::string::npos; from = bar + 1)
            for (const std::string& file : FilesNamedByUrl(rest.substr(from, bar - from)))
                files.push_back(file);
        for (const std::string& file : FilesNamedByUrl(rest.substr(from)))
            files.push_back(file);
        return files;
    }
    if (!LocalFileOfUrl(rest).empty())
        files.push_back(rest);
    return files;
}

struct TInputGuard::TOpening {
    TInputGuard* Guard = nullptr;
    std::string MainUrl;
    fs::path Folder; // the source's own, resolved
    // The lists of lists read so far, by resolved path: each is read once.
    std::mutex Lock;
    std::set<std::string> Lists;
};

namespace {

// Whether the file is an HLS playlist that names other playlists (variants, renditions): each
// playlist the demuxer reads may add more, so one that names itself, or two that name each
// other, would be read again and again until memory runs out. A source reads such a list
// once; other files open as often as asked (a live playlist at each of its updates, one
// media file at each of its byte ranges). Read through the file's own opening, which is put
// back at its start: the file is opened once, for the demuxer and for this look alike.
bool NamesLists(AVIOContext* file, bool& rewound) {
    auto read = [file](std::string& text, size_t size) {
        const size_t had = text.size();
        text.resize(had + size);
        const int got =
            av::avio_read(file, reinterpret_cast<unsigned char*>(text.data() + had), int(size));
        text.resize(had + size_t(std::max(got, 0)));
        return got > 0;
    };
    auto answer = [&](bool names) {
        rewound = av::avio_seek(file, 0, SEEK_SET) == 0;
        return names;
    };
    std::string text;
    read(text, 4096);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    if (text.rfind("#EXTM3U", 0) != 0)
        return answer(false);
    // In pieces, each looked at with the end of the one before (a tag cut in two).
    constexpr size_t Overlap = 32;
    for (;;) {
        for (const char* tag : {"#EXT-X-STREAM-INF", "#EXT-X-MEDIA:", "#EXT-X-I-FRAME-STREAM-INF"})
            if (text.find(tag) != std::string::npos)
                return answer(true);
        text.erase(0, text.size() > Overlap ? text.size() - Overlap : 0);
        if (!read(text, 1 << 16))
            return answer(false);
    }
}

bool InsideFolder(const fs::path& folder, const std::string& path) {
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec)
        return false;
    const fs::path relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Every file a source's demuxer opens, the source's own included, comes through here.
int GuardedOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                AVDictionary** options) {
    auto* opening = static_cast<TInputGuard::TOpening*>(s->opaque);
    if (!opening || !url || (flags & AVIO_FLAG_WRITE))
        return AVERROR(EPERM);
    const std::string path = LocalFileOfUrl(url);
    if (path.empty())
        return AVERROR(EPERM);
    std::string reason;
    if (url != opening->MainUrl) {
        if (!InsideFolder(opening->Folder, path))
            return AVERROR(EPERM);
        if (const int kind = CheckSourceKind(path))
            return kind;
    }
    if (!opening->Guard->MayOpen(path, reason))
        return AVERROR(EPERM);
    // Some demuxers pass no options at all.
    AVDictionary* own = nullptr;
    AVDictionary** given = options ? options : &own;
    av::av_dict_set(given, "protocol_whitelist", "file", 0);
    const int rc =
        av::avio_open2(pb, ("file:" + path).c_str(), flags, &s->interrupt_callback, given);
    av::av_dict_free(&own);
    if (rc < 0)
        return rc;
    TFileIdentity identity;
    const bool known = IdentityOf(path, identity);
    bool rewound = false;
    const bool lists = NamesLists(*pb, rewound);
    if (!rewound) {
        av::avio_closep(pb);
        return AVERROR(EIO);
    }
    if (lists) {
        std::lock_guard lock(opening->Lock);
        if (!opening->Lists.insert(identity.Path).second) {
            av::avio_closep(pb);
            return AVERROR(ELOOP);
        }
    }
    if (known)
        opening->Guard->Record(identity);
    return rc;
}

// The name a concat list's "file" line gives: quoted parts taken as they are, a backslash
// taking the character after it.
std::string ConcatFileName(const std::string& text) {
    std::string name;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'')
            quoted = !quoted;
        else if (text[i] == '\\' && !quoted && i + 1 < text.size())
            name += text[++i];
        else if (quoted || !std::isspace(static_cast<unsigned char>(text[i])))
            name += text[i];
        else if (!name.empty())
            break;
    }
    return name;
}

// By its first bytes only: the files a list names are mostly media, with no line to read.
bool IsConcatList(const std::string& path) {
    static constexpr std::string_view Mark = "ffconcat version";
    char head[Mark.size()] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(head, std::streamsize(sizeof head)) &&
           std::string_view(head, sizeof head) == Mark;
}

// The concat demuxer opens its list's files by itself, past the guard's io_open: they are
// recorded from the list, so that no output is ever one of them. Lists naming lists are
// followed a few levels down.
void RecordConcatList(TInputGuard& guard, const std::string& list, int depth) {
    std::ifstream in(list);
    const fs::path folder = fs::path(list).parent_path();
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 4, "file") != 0 ||
            start + 4 >= line.size() || !std::isspace(static_cast<unsigned char>(line[start + 4])))
            continue;
        const std::string name = ConcatFileName(line.substr(start + 5));
        if (name.empty())
            continue;
        const fs::path file = fs::path(name).is_absolute() ? fs::path(name) : folder / name;
        TFileIdentity identity;
        if (!IdentityOf(file.string(), identity))
            continue;
        guard.Record(identity);
        if (depth < 8 && IsConcatList(file.string()))
            RecordConcatList(guard, file.string(), depth + 1);
    }
}

} // namespace

int TInputGuard::Open(AVFormatContext** context, const std::string& name,
                      const AVInputFormat* format, AVDictionary** options) {
    if (!*context)
        *context = av::avformat_alloc_context();
    if (!*context)
        return AVERROR(ENOMEM);
    // A device demuxer asked for by name opens its device itself; a URL the user allowed goes
    // to the libraries as it is, limited to the protocols allowed.
    // A context given a protocol list of its own (the user's protocol_whitelist) asked too.
    const bool urls = !ProtocolWhitelist.empty() ||
                      ((*context)->protocol_whitelist && *(*context)->protocol_whitelist);
    if ((format && (format->flags & AVFMT_NOFILE)) || urls) {
        if (!ProtocolWhitelist.empty())
            av::av_dict_set(options, "protocol_whitelist", ProtocolWhitelist.c_str(), 0);
        for (const std::string& file : FilesNamedByUrl(name)) {
            TFileIdentity identity;
            if (IdentityOf(file, identity))
                Record(identity);
        }
        return av::avformat_open_input(context, name.c_str(), format, options);
    }
    const std::string path = LocalFileOfUrl(name).empty() ? name : LocalFileOfUrl(name);
    if (const int kind = CheckSourceKind(path)) {
        av::avformat_close_input(context);
        return kind;
    }
    std::error_code ec;
    auto opening = std::make_unique<TOpening>();
    opening->Guard = this;
    opening->MainUrl = "file:" + path;
    opening->Folder = fs::weakly_canonical(fs::absolute(path, ec), ec).parent_path();
    // A name with "%d" in it is that one file, not a numbered series.
    if (!av::av_dict_get(*options, "pattern_type", nullptr, 0))
        av::av_dict_set(options, "pattern_type", "none", 0);
    (*context)->opaque = opening.get();
    (*context)->io_open = GuardedOpen;
    const std::string url = opening->MainUrl;
    {
        // Later opens (segments, the next file of a list) find the rules through opaque.
        std::lock_guard lock(Lock);
        Openings.push_back(std::move(opening));
    }
    const int rc = av::avformat_open_input(context, url.c_str(), format, options);
    if (rc >= 0 && (*context)->iformat && std::strcmp((*context)->iformat->name, "concat") == 0)
        RecordConcatList(*this, path, 0);
    if (rc >= 0) {
        // Callers and messages know the source by the name they gave.
        if (char* given = av::av_strdup(name.c_str())) {
            av::av_free((*context)->url);
            (*context)->url = given;
        }
    }
    return rc;
}

TInputGuard::TInputGuard() = default;
TInputGuard::~TInputGuard() = default;

void TInputGuard::Clear() {
    std::lock_guard lock(Lock);
    OpenedFiles.clear();
    Forbidden.clear();
    Openings.clear();
}

std::vector<TFileIdentity> TInputGuard::Opened() const {
    std::lock_guard lock(Lock);
    return OpenedFiles;
}

void TInputGuard::Forbid(const TFileIdentity& output) {
    std::lock_guard lock(Lock);
    Forbidden.push_back(output);
}

bool TInputGuard::MayOpen(const std::string& path, std::string& reason) const {
    TFileIdentity identity;
    if (!IdentityOf(path, identity))
        return false;
    std::lock_guard lock(Lock);
    for (const TFileIdentity& output : Forbidden)
        if (output.SameFile(identity)) {
            reason = "it is being written";
            return false;
        }
    return true;
}

void TInputGuard::Record(const TFileIdentity& file) {
    std::lock_guard lock(Lock);
    RecordLocked(file);
}

void TInputGuard::RecordLocked(const TFileIdentity& file) {
    if (std::none_of(OpenedFiles.begin(), OpenedFiles.end(),
                     [&](const TFileIdentity& known) { return known.SameFile(file); }))
        OpenedFiles.push_back(file);
}

void TInputGuard::TakeOver(TInputGuard& other) {
    if (&other == this)
        return;
    std::scoped_lock lock(Lock, other.Lock);
    for (auto& opening : other.Openings) {
        opening->Guard = this;
        Openings.push_back(std::move(opening));
    }
    for (const TFileIdentity& file : other.OpenedFiles)
        RecordLocked(file);
    Forbidden.insert(Forbidden.end(), other.Forbidden.begin(), other.Forbidden.end());
    other.Openings.clear();
    other.OpenedFiles.clear();
    other.Forbidden.clear();
}

const std::string& TOpenedInput::ProtocolWhitelist() const {
    static const std::string None;
    return Guard ? Guard->ProtocolWhitelist : None;
}

} // namespace tessaly
