// A session's configuration: the settings the options give, grouped by concern, and the typed
// setters that change them.
#pragma once

#include "media/LibAV.h"
#include "media/LibAVOwners.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

inline constexpr int MaxFiles = 20;
inline constexpr int MaxStreams = 20;
inline constexpr int MaxStreamMaps = MaxFiles * MaxStreams;
inline constexpr int MaxMetaDataMaps = 20;

struct TStreamMapEntry {
    int FileIndex;
    int StreamIndex;
    int SyncFileIndex;
    int SyncStreamIndex;
};

// A source stream the next output keeps, in order ("keep"): an empty codec takes the one
// asked for the stream's kind.
struct TKeptStreamEntry {
    int FileIndex = 0;
    int StreamIndex = -1;
    std::string Codec;
};

struct TMetaDataMapEntry {
    int OutFile;
    int InFile;
};

struct TFrameRate {
    int Num = 0;
    int Den = 0;
};

struct TYuvColor {
    int Y = 16;
    int U = 128;
    int V = 128;
};

// An option none of the libraries' generic tables took: an encoder's or muxer's own
// ("crf", "preset", "movflags", "muxrate"), applied to each one that has it.
struct TPrivateOption {
    std::string Name;
    std::string Value;
    bool Taken = false;
};

// Settings an output otherwise inherits from its source streams.
enum TGivenSetting : unsigned {
    gsFrameSize = 1,
    gsFrameRate = 2,
    gsAspect = 4,
    gsPixFmt = 8,
    gsChannels = 16,
    gsSampleRate = 32,
    gsSampleFmt = 64,
};

// The volume that leaves samples as they are ("vol": 256 = 100 %).
inline constexpr int UnityVolume = 256;
// Bits of the post-hook flags.
inline constexpr uint8_t PostHookPreview = 1; // preview encoded pictures

// Indexes of MaxFrames.
enum TFrameLimit { flVideo, flAudio, flData, flSubtitle };

// What the options say of the next stream of a kind (and, for the codec names, of the next
// input's decoders): cleared as a whole once that stream has been made.
struct TPendingStream {
    int Disable = 0;
    std::optional<std::string> CodecName;
    int StreamCopy = 0;
    std::string Language;
};

// What the options say of the next file (input or output): cleared once it has been opened.
struct TPendingFile {
    const AVInputFormat* InputFormat = nullptr;
    const AVOutputFormat* OutputFormat = nullptr;
    int VideoChannel = 0;
    int RateEmu = 0;
};

// The picture: its size, shape, rate and the filters that make it.
struct TPictureSettings {
    int FrameWidth = 0;
    int FrameHeight = 0;
    float FrameAspectRatio = 0;
    int FramePixFmt = -1;
    TFrameRate FrameRate;
    int PadTop = 0, PadBottom = 0, PadLeft = 0, PadRight = 0;
    TYuvColor PadColor;
    int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
    std::string VideoFilters;
    uint8_t FiltersInUse = 0;
    int Deinterlace = 0;
    int TopFieldFirst = -1;
    int SwsFlags = SWS_BICUBIC;
    // Pictures stored sideways with a display matrix are turned upright ("autorotate").
    bool AutoRotate = true;
    std::optional<std::string> VideoStandard;
    int PgmYuvInput = 0;
};

// How the video encoder codes the picture.
struct TCodingSettings {
    float VideoQScale = 0;
    std::optional<std::array<uint16_t, 64>> IntraMatrix;
    std::optional<std::array<uint16_t, 64>> InterMatrix;
    std::optional<std::string> RcOverride;
    int VideoDiscard = 0;
    uint32_t VideoCodecTag = 0;
    int SameQuality = 0;
    int IntraOnly = 0;
    int MeThreshold = 0;
    int IntraDcPrecision = 8;
    int VideoGlobalHeader = 0;
    int PassNumber = 0;
    std::string PassLogFile;
    int VideoSyncMethod = -1;
    // Options of the video encoder's own (for example "scan_offset" of MPEG-2 for SVCD),
    // set when a video stream is made with an encoder that has them.
    std::vector<std::pair<std::string, std::string>> VideoEncoderOptions;
};

struct TSoundSettings {
    int AudioSampleRate = 44100;
    int AudioChannels = 2;
    int AudioSampleFmt = -1;
    float AudioQScale = -99999;
    uint32_t AudioCodecTag = 0;
    int AudioVolume = UnityVolume;
    int AudioSyncMethod = 0;
    float AudioDriftThreshold = 0.1f;
    // A libavfilter chain for the decoded sound ("af"); empty: none.
    std::string AudioFilters;
};

// Where the run starts and stops, and how input times are read.
struct TTimingSettings {
    std::array<int, 4> MaxFrames{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    int64_t RecordingTime = INT64_MAX;
    int TotalOutputDuration = -1;
    int64_t StartTime = 0;
    // How long a single picture with no sound shows, µs ("still_duration").
    int64_t StillDuration = 5000000;
    int64_t InputTsOffset = 0;
    int64_t RecTimestamp = 0;
    int64_t LimitFileSize = 0;
    int LoopInput = 0;
    int LoopOutput = -1;
    uint8_t CopyTs = 0;
    int Shortest = 0;
    int InputSync = 0;
    float DtsDeltaThreshold = 10;
    std::array<std::array<double, MaxStreams>, MaxFiles> InputTsScales{};
};

// Which streams go where, and how the muxer interleaves them.
struct TMuxingSettings {
    int ProgramId = 0;
    float MuxPreload = 0.5f;
    float MuxMaxDelay = 0.7f;
    std::vector<TStreamMapEntry> StreamMaps;
    std::vector<TMetaDataMapEntry> MetaDataMaps;
    // Empty: one stream of each kind, as the container wants.
    std::vector<TKeptStreamEntry> KeptStreams;
    // An unfinished output (stopped, failed) is kept as NAME.partial.EXT; else removed.
    bool KeepPartial = true;
    // Outputs are described, never claimed or created: a plan of the run, not the run.
    bool DescribeOnly = false;
};

struct TTagSettings {
    std::string Title, Author, Copyright, Comment, Album, Genre;
    int Year = 0;
    int Track = 0;
};

// What the run logs and dumps, and whether an error ends it.
struct TDiagnosticSettings {
    int Verbose = 1;
    int HexDump = 0;
    int PacketDump = 0;
    uint8_t ExitOnError = 0;
    int Psnr = 0;
    int QpHistogram = 0;
    std::optional<std::string> VStatsFileName;
};

struct THookSettings {
    uint8_t VideoHooksActive = 0;
    // (start, end) pairs in microseconds, sorted by end.
    std::vector<std::pair<int64_t, int64_t>> HookRanges;
    int HookRangeIndex = 0;
};

// The option-time settings of a session, with their defaults, grouped by concern. Pending
// settings describe the next file or stream and are reset by assignment once it is made.
struct TSessionSettings {
    TPendingFile NextFile;
    TPendingStream NextVideo, NextAudio, NextSubtitle;
    TPictureSettings Picture;
    TCodingSettings Coding;
    TSoundSettings Sound;
    TTimingSettings Timing;
    TMuxingSettings Muxing;
    TTagSettings Tags;
    TDiagnosticSettings Diagnostics;
    THookSettings Hooks;
    // The streams that gave the picture and the sound settings; null until an input has.
    const AVStream* VideoSettingsFrom = nullptr;
    const AVStream* AudioSettingsFrom = nullptr;
    // TGivenSetting bits: asked for by an option since an input last gave them.
    unsigned Given = 0;
    int ThreadCount = 1;
    // With automatic codec threads shared with other sessions: this session's cores (0: the
    // threads are the user's, or all cores are this session's).
    int CoreShare = 0;
    // Encoding and muxing on a thread of their own ("pipeline").
    bool Pipelined = true;
    // Names of the generic options taken, in order, duplicates kept.
    std::vector<std::string> OptionNames;
    std::vector<TPrivateOption> PrivateOptions;
};

// A bitstream filter chain, run in order.
using TBsfChain = std::vector<TBsfContextPtr>;

class TCustomFFmpeg;
struct TOptionTable;

// The option-time settings of one session and the typed setters over them, guarded as the
// component needs them. Owned by its session (TCustomFFmpeg::Config()); a few setters look at
// what the session has opened (inputs, outputs, plug-ins) or log through it.
class TSessionConfig {
public:
    explicit TSessionConfig(TCustomFFmpeg& session) : Session(session) {}
    TSessionConfig(const TSessionConfig&) = delete;
    TSessionConfig& operator=(const TSessionConfig&) = delete;

    const TSessionSettings& Settings() const { return S; }
    // Outputs opened from now on are only described: their files are neither claimed nor
    // created, and the session cannot run (a dry run's plan).
    void SetDescribeOnly(bool on) { S.Muxing.DescribeOnly = on; }
    // The bitstream filters the next stream of that type takes.
    const TBsfChain& PendingBsfChain(AVMediaType type) const;

    void SetInputFormat(const std::string& name);
    void SetOutputFormat(const std::string& name);
    void SetFormat(const std::string& name);
    void SetStartTime(int64_t microseconds);
    void SetProgramId(int id);
    void SetRecordingTimeMs(int milliseconds);
    void SetAudioVolume(int volume);
    void SetAudioSampleRate(int rate);
    void SetAudioChannels(int channels);
    void SetMuxMaxDelay(float seconds);
    void SetMuxPreload(float seconds);
    void SetYear(int year);
    // The output container's timestamp, seconds since 1970 (UTC).
    void SetRecTimestamp(int64_t seconds);
    void SetTrack(int track);
    void SetAudioSyncMethod(int method);
    void SetCopyTs(bool on);
    // Codec threads of the decoders and encoders; 0 lets the libraries choose.
    void SetThreadCount(int threads);
    // With automatic codec threads (0), gives this session its share of the machine's cores
    // when it runs beside others: more threads than cores only cost memory.
    void ShareCores(int sessions);
    void SetVideoSyncMethod(int method);
    void SetHookRanges(std::vector<std::pair<int64_t, int64_t>> ranges);
    void SetVideoCodec(const std::string& name);
    void SetAudioCodec(const std::string& name);
    void SetSubtitleCodec(const std::string& name);
    void SetFrameSize(const std::string& text);
    void SetFrameRate(const std::string& text);
    void SetAspectRatio(const std::string& text);
    void SetCropTop(int n);
    void SetCropBottom(int n);
    void SetCropLeft(int n);
    void SetCropRight(int n);
    void SetPadTop(int n);
    void SetPadBottom(int n);
    void SetPadLeft(int n);
    void SetPadRight(int n);
    void SetPadColor(int rgb);
    void SetPixelFormat(const std::string& name);
    void SetSampleFormat(const std::string& name);
    void SetIntraMatrix(const std::string& text);
    void SetInterMatrix(const std::string& text);
    void SetBitrate(const std::string& optionName, const std::string& value);
    void SetVerbose(int level);
    void SetVStats(bool on);
    void AddVideoHook(const std::string& text);
    void AddBitstreamFilter(const std::string& optionName, const std::string& text);
    void AddStreamMap(const std::string& text);
    // "stream[:codec]" of the first input: the next output keeps it (see TKeptStreamEntry).
    void AddKeptStream(const std::string& text);
    void AddMetaDataMap(const std::string& text);
    void SetInputTsScale(const std::string& text);
    // Microseconds of a duration or a date; raises the invalid duration or date text.
    int64_t ParseTime(const std::string& optionName, const std::string& text, bool isDuration);
    void DoNothing(const std::string& optionName);

private:
    friend class TCustomFFmpeg;
    friend struct TOptionTable;
    friend class TOutputMaker;
    // The settings an output inherits from its source streams; with keepGiven, those an
    // option asked for stay as they are.
    void TakeVideoSettings(const AVStream* stream, bool keepGiven = false);
    void TakeAudioSettings(const AVStream* stream, bool keepGiven = false);
    void SetCodecName(std::optional<std::string>& name, int& copyFlag, const std::string& value);
    std::string RealFormatName(const std::string& name);

    TCustomFFmpeg& Session;
    TSessionSettings S;
    TBsfChain VideoBsfChain, AudioBsfChain, SubtitleBsfChain;
};

} // namespace tessaly
