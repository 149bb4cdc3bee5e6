/*
 * Keeps small pictures as PNG files that only this code needs to read back. ThumbnailKey describes
 * the source and the box as text, and CachedThumbnailFile hashes that text into a file name.
 * StoreCachedThumbnail writes the PNG with the whole key inside and then trims the folder, while
 * LoadCachedThumbnail accepts a file only if the key inside equals the one asked for. The PNG is
 * made and parsed here without a compression library, so WritePng and ReadPng must change
 * together. All state is in the folder: file times carry the order of use.
 */
#include "media/ThumbnailCache.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaly {

namespace fs = std::filesystem;

namespace {

constexpr char Signature[] = "\x89PNG\r\n\x1a\n";
// Part of what ReadPng compares: with another keyword, every picture kept so far would be refused.
constexpr char KeyWord[] = "Tessaly-Source";
// Bounds the bitmap that ReadPng allocates on the word of a file's header.
constexpr int MaxSide = 4096;
// A stored block gives its length in 16 bits, so this is the most one block can hold.
constexpr size_t StoredBlock = 65535;

// Sums the bytes from index from to the end, which lets PutChunk leave out the length field it has
// just written.
uint32_t Crc32(const std::string& bytes, size_t from) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xffffffffu;
    for (size_t i = from; i < bytes.size(); ++i)
        crc = table[(crc ^ uint8_t(bytes[i])) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

// Both sums stay below 65521, so each fits its 16-bit half. For the single byte 'a' (97), a and b
// are both 98 and the result is 0x00620062.
uint32_t Adler32(const std::string& bytes) {
    uint32_t a = 1, b = 0;
    for (const char c : bytes) {
        a = (a + uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void Put32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

// Reads without a bounds check: the caller makes sure that at + 4 is within the text. The cast to
// uint8_t keeps a negative char from spreading its sign into the higher bits.
uint32_t Get32(const std::string& in, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | uint8_t(in[at + i]);
    return value;
}

// The length counts the data alone, but the checksum covers type and data, hence start is taken
// between the two.
void PutChunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out += type;
    out += data;
    Put32(out, Crc32(out, start));
}

// The image's rows, each after its filter byte (none), red first.
std::string RawRows(const TBitmap24& picture) {
    std::string raw;
    raw.reserve(size_t(picture.Height()) * (1 + 3 * size_t(picture.Width())));
    for (int y = 0; y < picture.Height(); ++y) {
        raw += '\0';
        const uint8_t* bgr = picture.Scanline(y);
        for (int x = 0; x < picture.Width(); ++x, bgr += 3) {
            raw += char(bgr[2]);
            raw += char(bgr[1]);
            raw += char(bgr[0]);
        }
    }
    return raw;
}

// A zlib stream of stored blocks.
std::string Deflated(const std::string& raw) {
    std::string out("\x78\x01", 2);
    size_t at = 0;
    do {
        // 70000 bytes become blocks of 65535 and 4465, and only the second carries the final bit.
        // Empty input still gives one empty final block, as the loop tests at its end.
        const size_t length = std::min(StoredBlock, raw.size() - at);
        out += char(at + length == raw.size() ? 1 : 0);
        out += char(length & 0xff);
        out += char(length >> 8);
        out += char(~length & 0xff);
        out += char((~length >> 8) & 0xff);
        out.append(raw, at, length);
        at += length;
    } while (at < raw.size());
    Put32(out, Adler32(raw));
    return out;
}

// Takes apart what Deflated builds and appends it to raw, which may hold part of the data when the
// result is false.
bool Inflated(const std::string& in, std::string& raw) {
    if (in.size() < 6 || uint8_t(in[0]) != 0x78 || (uint8_t(in[0]) * 256 + uint8_t(in[1])) % 31)
        return false;
    size_t at = 2;
    for (bool last = false; !last;) {
        if (at + 5 > in.size() || (uint8_t(in[at]) & 0x06) != 0)
            return false; // only the stored blocks we write
        last = (in[at] & 1) != 0;
        const size_t length = uint8_t(in[at + 1]) | size_t(uint8_t(in[at + 2])) << 8;
        const size_t check = uint8_t(in[at + 3]) | size_t(uint8_t(in[at + 4])) << 8;
        at += 5;
        if ((length ^ check) != 0xffff || at + length > in.size())
            return false;
        raw.append(in, at, length);
        at += length;
    }
    // The checksum must be the very end of the data. The size is tested first, which keeps Get32
    // within bounds.
    return at + 4 == in.size() && Get32(in, at) == Adler32(raw);
}

// An international text: the keyword, uncompressed, without language or translated keyword,
// the text in UTF-8.
std::string Note(const std::string& text) {
    return std::string(KeyWord) + std::string(5, '\0') + text;
}

// The result names files that outlive the program, so it must stay the same between runs and
// builds; another hash would orphan the files already kept.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (const char c : text)
        hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    return hash;
}

// Oldest use first, until the folder is within its limits.
void Trim(const TThumbnailCache& cache) {
    struct TEntry {
        fs::path Path;
        fs::file_time_type Used;
        uintmax_t Size;
    };
    std::vector<TEntry> entries;
    uintmax_t bytes = 0;
    std::error_code ec;
    // Errors come back in ec and end the scan early; an entry that vanishes or cannot be read
    // meanwhile is skipped through its own code.
    for (fs::directory_iterator it(cache.Folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code one;
        if (!it->is_regular_file(one))
            continue;
        TEntry entry{it->path(), it->last_write_time(one), it->file_size(one)};
        if (one)
            continue;
        bytes += entry.Size;
        entries.push_back(std::move(entry));
    }
    if (entries.size() <= cache.MaxFiles && bytes <= cache.MaxBytes)
        return;
    std::sort(entries.begin(), entries.end(),
              [](const TEntry& a, const TEntry& b) { return a.Used < b.Used; });
    size_t count = entries.size();
    for (const TEntry& entry : entries) {
        if (count <= cache.MaxFiles && bytes <= cache.MaxBytes)
            break;
        // A file that cannot be removed still counts, so the loop goes on to the next oldest.
        if (fs::remove(entry.Path, ec)) {
            --count;
            bytes -= entry.Size;
        }
    }
}

} // namespace

std::string WritePng(const TBitmap24& picture, const std::string& text) {
    std::string header;
    Put32(header, uint32_t(picture.Width()));
    Put32(header, uint32_t(picture.Height()));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    std::string png(Signature, 8);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "iTXt", Note(text));
    PutChunk(png, "IDAT", Deflated(RawRows(picture)));
    PutChunk(png, "IEND", "");
    return png;
}

// Checks everything before it touches picture: signature, chunk checksums, key, sides, then the
// size of the unpacked rows. Chunks of other types are passed over once their checksum holds.
bool ReadPng(const std::string& bytes, const std::string& text, TBitmap24& picture) {
    if (bytes.compare(0, 8, Signature, 8) != 0)
        return false;
    int width = 0, height = 0;
    bool named = false;
    std::string data;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const size_t length = Get32(bytes, at);
        // The loop condition guarantees 12 bytes from at on, so the subtraction cannot wrap below
        // zero.
        if (length > bytes.size() - at - 12)
            return false;
        const std::string type = bytes.substr(at + 4, 4);
        const std::string body = bytes.substr(at + 8, length);
        if (Get32(bytes, at + 8 + length) != Crc32(bytes.substr(at + 4, 4 + length), 0))
            return false;
        at += 12 + length;
        if (type == "IHDR") {
            if (length != 13 || body.compare(8, 5, "\x08\x02\x00\x00\x00", 5) != 0)
                return false;
            width = int(Get32(body, 0));
            height = int(Get32(body, 4));
        } else if (type == "iTXt") {
            // Comparing the whole key catches two keys whose hashes give the same file name: the
            // wrong picture is refused rather than shown.
            named = body == Note(text);
        } else if (type == "IDAT") {
            data += body;
        } else if (type == "IEND") {
            break;
        }
    }
    // A side above the int range has turned negative in the cast and is refused here as well.
    if (!named || width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
        return false;
    std::string raw;
    const size_t row = 1 + 3 * size_t(width);
    // A width of 160 makes rows of 481 bytes, so 90 rows need exactly 43290. This equality is what
    // keeps the copying loop below inside raw.
    if (!Inflated(data, raw) || raw.size() != row * size_t(height))
        return false;
    TBitmap24 read(width, height);
    for (int y = 0; y < height; ++y) {
        const char* rgb = raw.data() + row * size_t(y);
        if (*rgb++ != 0)
            return false; // a filter we never write
        uint8_t* bgr = read.Scanline(y);
        for (int x = 0; x < width; ++x, rgb += 3, bgr += 3) {
            bgr[0] = uint8_t(rgb[2]);
            bgr[1] = uint8_t(rgb[1]);
            bgr[2] = uint8_t(rgb[0]);
        }
    }
    picture = std::move(read);
    return true;
}

// The parts are separated by line breaks and the time goes down to nanoseconds, so a source
// rewritten within the same second can still get a new key. The position is part of the key too,
// to six decimals.
std::string ThumbnailKey(const std::string& fileName, int maxWidth, int maxHeight,
                         double position) {
    std::error_code ec;
    const fs::path path = fs::absolute(fileName, ec);
    struct stat info {};
    if (ec || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    char figures[160];
    std::snprintf(figures, sizeof figures, "\n%lld\n%lld.%09ld\n%dx%d\n%.6f",
                  static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                  info.st_mtim.tv_nsec, maxWidth, maxHeight, position);
    return path.string() + figures;
}

std::string CachedThumbnailFile(const std::string& folder, const std::string& key) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(Fnv1a(key)));
    return (fs::path(folder) / name).string();
}

bool LoadCachedThumbnail(const TThumbnailCache& cache, const std::string& key, TBitmap24& picture) {
    if (cache.Folder.empty() || key.empty())
        return false;
    const std::string file = CachedThumbnailFile(cache.Folder, key);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The iterators read the buffer directly and leave the stream's flags alone, so this catches a
    // file that could not be opened, the usual case of a picture not kept yet.
    if (!in.good() && !in.eof())
        return false;
    if (!ReadPng(bytes, key, picture))
        return false;
    // Used now: the last to go when the cache is trimmed.
    ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
    return true;
}

bool StoreCachedThumbnail(const TThumbnailCache& cache, const std::string& key,
                          const TBitmap24& picture) {
    if (cache.Folder.empty() || key.empty() || picture.Width() == 0 || picture.Height() == 0)
        return false;
    // The user's alone: the pictures show what the sources hold.
    std::error_code ec;
    // True only when the folder was made just now; the permissions of one that already existed are
    // left as they are.
    if (fs::create_directories(cache.Folder, ec))
        fs::permissions(cache.Folder, fs::perms::owner_all, ec);
    const std::string file = CachedThumbnailFile(cache.Folder, key);
    // In the same folder as the final file, because a rename cannot cross file systems. mkstemp
    // replaces the six X in place, so partial then holds the real name.
    std::string partial = file + ".XXXXXX";
    const int fd = ::mkstemp(partial.data());
    if (fd < 0)
        return false;
    const std::string png = WritePng(picture, key);
    const bool written = ::write(fd, png.data(), png.size()) == ssize_t(png.size());
    ::close(fd);
    if (!written || ::rename(partial.c_str(), file.c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    // After the rename, so that the new file is counted; being the most recent, it is among the
    // last to go.
    Trim(cache);
    return true;
}

} // namespace tessaly
