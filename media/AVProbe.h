// Reads what a media file's container and streams declare, without decoding anything.
// A probe is not thread-safe: it belongs to the thread that uses it.
#pragma once

#include "media/InputAccess.h"
#include "media/LibAV.h"

#include <cstdint>
#include <string>

namespace tessaly {

struct TProbeFileInfo {
    int64_t StartTime;
    int64_t Duration;
    int BitRate;
    int64_t Timestamp;
    char Title[512];
    char Author[512];
    char Copyright[512];
    char Comment[512];
    char Album[512];
    int Year;
    int Track;
    char Genre[32];
};

struct TProbeAudioInfo {
    char Language[4];
    char CodecName[32];
    int64_t StartTime;
    int64_t StartTimeRescaled;
    int64_t Duration;
    int64_t DurationRescaled;
    int BitRate;
    int Channels;
    int SampleRate;
    int SampleFormat;
};

struct TProbeVideoInfo {
    char Language[4];
    char CodecName[32];
    int64_t StartTime;
    int64_t StartTimeRescaled;
    int64_t Duration;
    int64_t DurationRescaled;
    int BitRate;
    int Height;
    int Width;
    float AspectRatio;
    int PixelFormat;
    int FrameRateNum;
    int FrameRateDen;
    // How a player turns the stored picture (its display matrix): clockwise degrees, 0, 90,
    // 180 or 270, then mirrored left to right.
    int Rotation;
    bool Mirrored;
};

// An input that is a file of no bytes: no demuxer is asked (they guess at nothing).
inline constexpr int EmptyInputError = FFERRTAG('E', 'M', 'T', 'Y');
// A FIFO, a socket, a character device or a folder given as a source.
inline constexpr int NotAFileError = FFERRTAG('N', 'F', 'I', 'L');
// EmptyInputError for an empty regular file, else 0.
int CheckInputFile(const std::string& fileName);
// The message for a library open error code; every text begins with the file name.
std::string OpenErrorText(const std::string& fileName, int code);

class TCustomAVProbe {
public:
    TCustomAVProbe();
    virtual ~TCustomAVProbe();
    TCustomAVProbe(const TCustomAVProbe&) = delete;
    TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

    // Adopts a context opened elsewhere; its owner closes it, after closing this probe.
    virtual void AttachContext(AVFormatContext* context);
    virtual void Close();

    // An empty format name lets the library detect the format. On false the reason is in
    // LastErrorText() and nothing is loaded. Throws std::runtime_error when the libraries
    // are not bound, before touching anything.
    bool LoadFile(const std::string& fileName, const std::string& formatName);
    // The loaded source and its guard's record, given up to a new owner (the session that
    // converts it) instead of closed; the probe is empty after it. Empty when the probe holds
    // no context of its own.
    TOpenedInput TakeInput();

    void QueryFileInfo(TProbeFileInfo& info) const;
    // A negative index means the first stream of that kind.
    void QueryAudioStream(int index, TProbeAudioInfo& info) const;
    void QueryVideoStream(int index, TProbeVideoInfo& info) const;

    std::string FileName() const;
    int64_t FileSize() const;
    // The kind of stream i, AVMEDIA_TYPE_UNKNOWN when nothing is loaded or i is out of range.
    AVMediaType StreamType(int index) const;

    AVFormatContext* FormatContext() const { return Context; }
    // Empty (the default): a name is a local file's path. Else the protocols a name may use.
    void SetProtocolWhitelist(const std::string& protocols) { Guard.ProtocolWhitelist = protocols; }
    bool OwnsContext() const { return Owns; }
    const std::string& LastErrorText() const { return LastError; }
    const std::string& ForceFormat() const { return Forced; }
    int StreamCount() const { return Streams; }
    int ProgramCount() const { return Programs; }
    int AudioStreamCount() const { return AudioStreams; }
    int VideoStreamCount() const { return VideoStreams; }
    int SubtitleStreamCount() const { return SubtitleStreams; }
    int FirstAudioStreamIndex() const { return FirstAudio; }
    int FirstVideoStreamIndex() const { return FirstVideo; }
    int FirstSubtitleStreamIndex() const { return FirstSubtitle; }

private:
    static void CheckLibraries();
    void UpdateStreamInfo();
    // The stream for a query, or nullptr after logging why there is none.
    const AVStream* QueryStream(int index, AVMediaType type) const;

    TInputGuard Guard;
    AVFormatContext* Context = nullptr;
    bool Owns = false;
    std::string LastError;
    std::string Forced;
    int Streams = -1;
    int Programs = -1;
    int AudioStreams = -1;
    int VideoStreams = -1;
    int SubtitleStreams = -1;
    int FirstAudio = -1;
    int FirstVideo = -1;
    int FirstSubtitle = -1;
};

// The probe the component and the tasks instantiate.
class TAVProbe final : public TCustomAVProbe {};

} // namespace tessaly
