// The transcoding engine: binding of the media libraries (all six or none) and the
// transcoding session, configured by named options the way a command-line transcoder is.
#pragma once

#include "engine/PartialFile.h"
#include "media/Bitmap24.h"
#include "media/FrameHook.h"
#include "media/InputAccess.h"
#include "media/LibAV.h"
#include "media/LibAVOwners.h"
#include "media/Previewer.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaly {

// Binds libavutil, libswresample, libswscale, libavcodec, libavformat and libavfilter from
// the folder (empty: the system's library search), stopping at the first failure and
// unloading everything on failure. Returns true at once after an earlier success.
bool LoadLibraries(const std::string& folder, bool versioned);
// The text that stopped the last attempt.
std::string LibraryError();
bool LibrariesLoaded();
void UnloadLibraries();

// The engine's error: its message is the final text shown to the user. Everything a run does
// fails this way; only opening an input or an output (and the option-time look-ups) answers
// false with LastErrorText(). A packet that does not decode is a status the loop logs and skips.
class FFMpegException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Held around every codec open and close and every read of an input's stream information.
std::mutex& CodecLock();
// Guards the preview and the post-hook switch.
std::mutex& PreviewLock();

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

// A cover picture or other still stored as a stream: one picture, not a video.
inline bool IsAttachedPicture(const AVStream* stream) {
    return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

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

// What a run would do with one output stream.
struct TPlannedStream {
    int OutputFile = 0, OutputIndex = 0;
    AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
    int SourceFile = 0, SourceIndex = 0; // the input stream it takes
    bool Copied = false;
    std::string Encoder; // when not copied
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

// A codec context opened for a run: closed under CodecLock.
struct TOpenCodecClose {
    void operator()(AVCodecContext* context) const;
};
using TOpenCodecPtr = std::unique_ptr<AVCodecContext, TOpenCodecClose>;

// One stream of an output as OpenOutputFile prepares it: the encoder's settings (not opened
// yet) or a copy, and the bitstream filters its packets go through.
struct TOutputStreamSetup {
    AVStream* Stream = nullptr;
    // Opened by the run; freed under CodecLock.
    TOpenCodecPtr Codec;
    const AVCodec* Encoder = nullptr;
    bool StreamCopy = false;
    TBsfChain BsfChain;
    // Made for a kept source stream: its title goes along with its language.
    bool Kept = false;
    // Pictures keep their source's times, in its time base: a variable rate stays variable.
    bool PassTimestamps = false;
};

// One created output. Its file is named but not written before the run writes the header:
// an existing file keeps its contents until then.
struct TOutputFile {
    TOutputContextPtr Context;
    std::string Name; // as given; the context's url becomes the temporary file's
    // The temporary file the output is written to until it is complete; null: written in place.
    std::unique_ptr<TPartialFile> Partial;
    std::vector<TOutputStreamSetup> Streams;
    // The file did not exist and was created empty to take the name.
    bool CreatedEmpty = false;
    // The run opened the file for writing (and so truncated it).
    bool Written = false;
    // A media packet has been written to it.
    bool HasMedia = false;
    // Why it has no streams when the inputs lack what it takes ("the file has no sound").
    std::string Lacking;
};

// The target preset norms.
enum TTargetNorm { tnPal, tnNtsc, tnFilm };

// The run's tables and its run-only state (engine/FFmpegInternal.h).
struct TInputFileState;
struct TInputStreamState;
struct TOutputStreamState;
struct TTranscodeTables;
struct TRGBConversionState;
struct TRunData;
struct TEncodeItem;
class TEncodeSide;
class TAudioPath;
class TVideoPath;
class TRunPlan;
class TPictureHooks;
struct TEncoderState;
struct TEncodeFigures;

// What the owner's before-hook decides for the plug-ins.
enum THookAction { haContinue, haIgnore, haStop };

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TCustomFFmpeg;

// The worker of one run. Created suspended: the run body starts when Resume is called.
class TFFmpegThread {
public:
    TFFmpegThread(TCustomFFmpeg& session, TThreadPriority priority);
    ~TFFmpegThread();
    TFFmpegThread(const TFFmpegThread&) = delete;
    TFFmpegThread& operator=(const TFFmpegThread&) = delete;
    void Resume();
    bool Suspended() const;
    std::thread::id Id() const { return Thread.get_id(); }

private:
    friend class TCustomFFmpeg;
    void Join();

    mutable std::mutex Lock;
    std::condition_variable Wake;
    bool Started = false;
    bool Abandoned = false;
    std::thread Thread;
};

struct TOptionTable;

// One transcoding session. Configured on the caller's thread (options, then inputs and
// outputs); not thread-safe.
class TCustomFFmpeg {
public:
    // Engine level (-1 quiet .. 3 everything) and one whole text.
    using TLogHandler = std::function<void(int level, const std::string& text)>;

    TCustomFFmpeg();
    virtual ~TCustomFFmpeg();
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // Releases everything the previous configuration held and restores every default.
    // Does nothing while the media libraries are not loaded.
    void ResetSession();

    // A listed name runs its handler (errors propagate); any other name goes to
    // SetGenericOption and its result is ignored.
    void SetOption(const std::string& name, const std::string& value);
    // The names SetOption handles itself, sorted.
    static std::vector<std::string> OptionTableNames();
    // Passes an option to the libraries' option tables; true when one took it.
    bool SetGenericOption(const std::string& name, const std::string& value);
    // SetGenericOption, or else kept as a private option for the encoders and muxers.
    void SetLibraryOption(const std::string& name, const std::string& value);
    void SetGenericOptionInt(const std::string& name, int value);
    // Copies the values of the taken generic options whose flags contain all of flags.
    void ApplyGenericOptions(void* target, void* source, int flags) const;
    // No name: id AV_CODEC_ID_NONE. False with LastErrorText() when unknown or of another type.
    bool FindCodec(const std::string& name, AVMediaType type, AVCodecID& id, bool encoder);
    // The encoder named for the codec id, else the codec's first encoder.
    static const AVCodec* EncoderFor(const std::string& name, AVCodecID id);

    // Opens the next input; false with LastErrorText(). The pending input settings are
    // cleared either way.
    bool OpenInputFile(const std::string& fileName);
    // Creates the next output and its streams; false with LastErrorText(), and the output
    // count unchanged.
    bool OpenOutputFile(const std::string& fileName);
    // Outputs opened from now on are only described: their files are neither claimed nor
    // created, and the session cannot run (a dry run's plan).
    void SetDescribeOnly(bool on) { S.Muxing.DescribeOnly = on; }
    // What a run would do with each output stream, without running: its source and whether it
    // is copied or encoded, and by which encoder. Raises FFMpegException as the set-up would.
    std::vector<TPlannedStream> PlannedStreams();
    // Add a stream to the output; raise FFMpegException.
    void NewVideoStream(TOutputFile& output);
    void NewAudioStream(TOutputFile& output);
    void NewSubtitleStream(TOutputFile& output);
    // Whether any opened input has a stream of that type (a cover picture is not video).
    void CheckInputStreamTypes(bool& hasVideo, bool& hasAudio, bool& hasSubtitle) const;
    // With several programs (a transport stream of two channels), the one whose streams a
    // conversion takes unless maps say otherwise: the first with both pictures and sound. Null
    // when the input has fewer than two programs or none has both.
    static const AVProgram* DefaultProgram(const AVFormatContext* input);
    // Whether the stream belongs to the program; any stream does to a null program.
    static bool InProgram(const AVProgram* program, unsigned streamIndex);
    // The codec of the inputs' first stream of that type, or AV_CODEC_ID_NONE.
    AVCodecID FirstInputCodec(AVMediaType type) const;
    // False when the filter graph text names a filter that changes the frame size.
    static bool FiltersKeepFrameSize(const std::string& filters);
    // "[pal-|ntsc-|film-]vcd|svcd|dvd|dv|dv50".
    void SetTarget(const std::string& text);
    // Norm "pal", "ntsc", "film" or anything else to detect it; fallback "film", "ntsc" or PAL.
    void ApplyTarget(const std::string& kind, const std::string& norm, const std::string& fallback);

    // Runs: threaded returns the suspended worker (Resume starts it); otherwise the run
    // happens in the caller's thread and nullptr is returned. nullptr too when the session is
    // running or has run, or when a start check failed (then reported as ended).
    TFFmpegThread* StartRun(bool threaded, TThreadPriority priority = tpNormal);
    // Ends the run at its next check, a paused run included.
    void StopRun();
    // Stops a running session, or reports the end of one that never started.
    void StopOrFinish();
    // Stops the run and waits until its worker and end notification have finished.
    void WaitForEnd();
    // Holds the worker at its next check; no lock is held while it waits.
    void PauseRun();
    void ResumeRun();
    bool Paused() const { return PauseRequested.load(); }
    // Where the session is in its one run: Idle (configured, never run), Running, Ending (the
    // run is over, or a stop claimed a session that never ran, and its end is about to be
    // reported), Ended (reported, or being reported). Each step is taken once, by
    // compare-and-swap; a reset goes back to Idle.
    enum class TRunState : uint8_t { Idle, Running, Ending, Ended };
    TRunState RunState() const { return State.load(); }
    bool Running() const { return State.load() == TRunState::Running; }
    bool Terminated() const { return State.load() == TRunState::Ended; }
    // Its end is being reported, by the run or by a stop before it ever started.
    bool EndPending() const { return State.load() == TRunState::Ending; }
    bool Finished() const { return FinishedFlag; }
    // The run created or truncated an output: what is there now is the run's.
    bool OutputWritten() const { return WroteOutput; }
    bool ErrorOccurred() const { return ErrorFlag; }
    const std::string& ErrorMessage() const { return RunError; }
    // A finished run whose output is not all of the source: it ended early, or the decoder
    // found damage. Empty when there is nothing to say.
    const std::string& Warning() const { return RunWarning; }

    // Frame number, fps, current ms, quality, kbit/s, bytes, total ms.
    using TProgressHandler =
        std::function<void(TCustomFFmpeg& session, int frameNumber, int fps, int currentMs,
                           float quality, float bitRate, int64_t currentSize, int totalMs)>;
    using TTerminateHandler = std::function<void(TCustomFFmpeg& session)>;
    TProgressHandler ProgressHandler;
    TTerminateHandler TerminateHandler;
    // Per decoded picture, when plug-ins are active and no custom hook is set: pts in µs.
    using TBeforeHookHandler =
        std::function<void(TCustomFFmpeg& session, int64_t pts, THookAction& action)>;
    // Per decoded picture, on a 24-bit bitmap of it: paint, say whether to send it back
    // (update) and whether to stop calling.
    using TCustomHookHandler =
        std::function<void(TCustomFFmpeg& session, TBitmap24& bitmap, int frameNumber, int64_t pts,
                           bool& update, bool& stop)>;
    TBeforeHookHandler BeforeHookHandler;
    TCustomHookHandler CustomHookHandler;
    // PostHookPreview: preview encoded pictures. Thread-safe.
    void SetPostHooks(uint8_t flags);
    uint8_t PostHooks() const { return PostHookFlags.load(); }
    int64_t PreviewInterval = 100000; // µs
    int HookFrameNumber() const;
    int64_t ReportInterval = 500000; // µs
    // The thread that encodes and writes for a pipelined run, while it runs (the libraries'
    // lines from it are the session's).
    std::thread::id EncodeThreadId() const { return PipeThread.load(); }

    // Typed setters, guarded as the component needs them.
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

    const TSessionSettings& Settings() const { return S; }
    const std::string& LastErrorText() const { return LastError; }
    int InputFileCount() const { return static_cast<int>(InputFiles.size()); }
    int OutputFileCount() const { return static_cast<int>(OutputFiles.size()); }
    AVFormatContext* InputFile(int index) const { return InputFiles.at(index).get(); }
    int64_t InputTsOffset(int index) const { return InputTsOffsets.at(index); }
    const TOutputFile& OutputFile(int index) const { return *OutputFiles.at(index); }
    AVCodecContext* CodecOptionContext(AVMediaType type) const;
    AVFormatContext* FormatOptionContext() const { return FormatOptions.get(); }
    SwsContext* ScalerOptionContext() const { return ScalerOptions.get(); }
    const TBsfChain& PendingBsfChain(AVMediaType type) const;
    const TFrameHookEntry* FrameHooks() const { return Hooks; }

    TLogHandler LogHandler;

protected:
    // The run: set-up, loop and end. Raises FFMpegException.
    void Transcode();
    void TranscodeLoop(TTranscodeTables& tables, std::unique_ptr<TEncodeSide> side);
    // The input's offset and scale applied to a packet read from it.
    void AdjustPacketTimes(TInputStreamState& ist, int file, AVPacket* packet);
    void EndTranscode(TTranscodeTables& tables, const TEncodeFigures& written,
                      const std::string& cutInput);
    struct TLoopChoice;
    // The input the loop reads next, or its end; without written figures the streams the
    // encode thread writes are timed by what it has been given.
    TLoopChoice ChooseInput(const TTranscodeTables& tables, const TEncodeFigures* written) const;
    // Items handed to the encode thread before the reading thread waits: enough to even out
    // the two threads' pace; each queued picture holds a decoded picture's memory.
    static constexpr size_t PipeCapacity = 4;
    void RunBody();
    // Called once, by whoever moved the state to Ending: Ended, then the handler.
    void EndNotification();
    // Joins the worker and the end reporter, unless called from one of them.
    void JoinThreads();
    // The worker waits here while paused; false when a stop was asked for.
    bool CheckPause();
    int OutputPacket(TInputStreamState& ist, int istIndex,
                     std::vector<TOutputStreamState>& ostTable, const AVPacket* packet);
    void DispatchDecoded(TInputStreamState& ist, int istIndex,
                         std::vector<TOutputStreamState>& ostTable, AVFrame* frame,
                         const std::shared_ptr<TSubtitle>& subtitle, int64_t packetPts);
    void CopyPacket(TInputStreamState& ist, TOutputStreamState& ost, const AVPacket& packet);
    void FlushEncoders(int istIndex, std::vector<TOutputStreamState>& ostTable);
    // Hands a decoded subtitle to the encode side, which encodes it.
    void DoSubtitleOut(TOutputStreamState& ost, TInputStreamState& ist,
                       const std::shared_ptr<TSubtitle>& subtitle, int64_t pts);
    void DoFrameOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame);
    // The ways to the encoders and the muxer: done at once, or handed to the encode thread of
    // a pipelined run (then lastSize is not told). Copied bytes count as audio or video.
    void SubmitEncode(TOutputStreamState& ost, const AVFrame* frame, int* lastSize = nullptr);
    void SubmitWrite(TOutputStreamState& ost, AVPacket* packet, int64_t audioBytes = 0,
                     int64_t videoBytes = 0);
    void SubmitVideoStats(TOutputStreamState& ost, int frameSize);
    void PrintReport(const std::vector<TOutputStreamState>& ostTable, const TEncodeFigures& written,
                     bool isLast);
    void CheckSomethingDecoded(const std::vector<TInputStreamState>& streams) const;

    // A text for the log handler at the given engine level, when one is set.
    void Log(int level, const std::string& text) const;
    // Frees what a configuration or run holds: files, hooks, option contexts.
    void ReleaseSession();

    TSessionSettings S;
    std::string LastError;
    // Before InputFiles: their contexts ask it for every later file they open.
    TInputGuard SourceGuard;
    std::vector<TInputContextPtr> InputFiles;
    std::vector<int64_t> InputTsOffsets;
    std::vector<int64_t> InputSkips; // each input's start option (µs), applied by a seek
    std::vector<bool> InputRateEmu;
    std::vector<std::unique_ptr<TOutputFile>> OutputFiles;
    std::array<TCodecContextPtr, 5> CodecOptions;
    TFormatContextPtr FormatOptions;
    TSwsContextPtr ScalerOptions;
    TBsfChain VideoBsfChain, AudioBsfChain, SubtitleBsfChain;
    TFrameHookEntry* Hooks = nullptr;

    // Run state; stop and pause are requests the worker reads at its checks.
    std::atomic<TRunState> State{TRunState::Idle};
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> PauseRequested{false};
    bool FinishedFlag = false;
    // Kept past the run's release of its outputs, for OutputWritten.
    bool WroteOutput = false;
    bool ErrorFlag = false;
    std::string RunError;
    std::string RunWarning;
    std::unique_ptr<TFFmpegThread> Worker;
    std::thread TerminateThread;
    std::vector<std::thread> EarlierReporters;
    std::mutex PauseLock;
    std::condition_variable PauseWake;
    // What only a run uses: sizes and counts, reused frames and packets, hooks and preview.
    std::unique_ptr<TRunData> Run;
    std::atomic<uint8_t> PostHookFlags{0};
    // The encode thread of a pipelined run, while it runs.
    std::atomic<std::thread::id> PipeThread{};

private:
    friend struct TOptionTable;
    friend class TAudioPath;
    friend class TVideoPath;
    friend class TRunPlan;
    friend class TPictureHooks;
    friend class TFFmpegThread;
    void SetCrop(int& setting, int& frameSide, int n, const char* side, bool vertical);
    void SetPad(int& setting, int n, const char* side);
    void SetMatrix(std::optional<std::array<uint16_t, 64>>& matrix, const std::string& text);
    void SetCodecName(std::optional<std::string>& name, int& copyFlag, const std::string& value);
    void NewStreamOption(AVMediaType type);
    // The next output's streams from the kept list; raises FFMpegException.
    void NewKeptStreams(TOutputFile& output);
    // Deletes the files that outputs created empty and that are still empty, and what a
    // stopped run wrote before its first media packet.
    void FinishOutputs();
    std::string ClaimOutput(TOutputFile& output, const std::string& fileName,
                            const AVOutputFormat* format);
    void ApplyMuxerSettings(AVFormatContext* context, const AVOutputFormat* format);
    void TakeInputStreams(AVFormatContext* context, const std::string& fileName);
    std::string Shortfall(const std::vector<TOutputStreamState>& outputs,
                          const TEncodeFigures& written) const;
    TOutputStreamSetup& AddOutputStream(TOutputFile& output, AVMediaType type, TBsfChain& chain,
                                        const AVCodec* encoder);
    void ParseRcOverride(AVCodecContext* codec);
    // The settings an output inherits from its source streams; with keepGiven, those an
    // option asked for stay as they are.
    void TakeVideoSettings(const AVStream* stream, bool keepGiven = false);
    void TakeAudioSettings(const AVStream* stream, bool keepGiven = false);
    // With stream maps: the input stream mapped to the output's next stream of that type.
    const AVStream* MappedSource(const TOutputFile& output, AVMediaType type) const;
    // Settings the user left as inherited follow the mapped source instead.
    void FollowMappedSource(const TOutputFile& output, AVMediaType type);
    // Sets the private options the object has (an encoder's or muxer's own options).
    void ApplyPrivateOptions(void* object, const char* owner);
    std::string RealFormatName(const std::string& name);
};

} // namespace tessaly
