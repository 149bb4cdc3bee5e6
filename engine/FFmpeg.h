// The transcoding engine: binding of the media libraries (all six or none) and the
// transcoding session, configured by named options the way a command-line transcoder is.
#pragma once

#include "engine/PartialFile.h"
#include "engine/SessionConfig.h"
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

// A cover picture or other still stored as a stream: one picture, not a video.
inline bool IsAttachedPicture(const AVStream* stream) {
    return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// What a run would do with one output stream.
struct TPlannedStream {
    int OutputFile = 0, OutputIndex = 0;
    AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
    int SourceFile = 0, SourceIndex = 0; // the input stream it takes
    bool Copied = false;
    std::string Encoder; // when not copied
};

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
    // The encoder the run opens: the one chosen with the stream, unless its codec changed
    // since. Null when none encodes the codec.
    const AVCodec* ChosenEncoder() const;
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
class TTranscodeRun;
class TOutputMaker;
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

    // Opens the next input; false with LastErrorText(). The pending input settings are
    // cleared either way.
    bool OpenInputFile(const std::string& fileName);
    // As above, taking the source already opened and read (by the probe that planned its
    // conversion) when this session would have opened it alike; else it is closed and the
    // file opened again.
    bool OpenInputFile(const std::string& fileName, TOpenedInput opened);
    // Creates the next output and its streams; false with LastErrorText(), and the output
    // count unchanged.
    bool OpenOutputFile(const std::string& fileName);
    // An output stream is encoded by an encoder that runs alone in the process
    // (engine/AloneEncoders.h): such sessions are run one at a time.
    bool EncodesAlone() const;
    // What a run would do with each output stream, without running: its source and whether it
    // is copied or encoded, and by which encoder. Raises FFMpegException as the set-up would.
    std::vector<TPlannedStream> PlannedStreams();
    // With several programs (a transport stream of two channels), the one whose streams a
    // conversion takes unless maps say otherwise: the first with both pictures and sound. Null
    // when the input has fewer than two programs or none has both.
    static const AVProgram* DefaultProgram(const AVFormatContext* input);
    // Whether the stream belongs to the program; any stream does to a null program.
    static bool InProgram(const AVProgram* program, unsigned streamIndex);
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

    // The typed setters and the settings they change.
    TSessionConfig& Config() { return SessionConfig; }
    const TSessionConfig& Config() const { return SessionConfig; }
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
    const TFrameHookEntry* FrameHooks() const { return Hooks; }

    TLogHandler LogHandler;

protected:
    void RunBody();
    // Called once, by whoever moved the state to Ending: Ended, then the handler.
    void EndNotification();
    // Joins the worker and the end reporter, unless called from one of them.
    void JoinThreads();
    // The worker waits here while paused; false when a stop was asked for.
    bool CheckPause();

    // A text for the log handler at the given engine level, when one is set.
    void Log(int level, const std::string& text) const;
    // Frees what a configuration or run holds: files, hooks, option contexts.
    void ReleaseSession();

    TSessionConfig SessionConfig{*this};
    // The configuration's settings, which the run reads and its set-up completes.
    TSessionSettings& S = SessionConfig.S;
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
    friend class TSessionConfig;
    friend class TTranscodeRun;
    friend class TOutputMaker;
    void TakeInputStreams(AVFormatContext* context, const std::string& fileName);
    // Whether opening the file now would give the opened context: the same demuxer, codecs,
    // programs, protocols and option values.
    bool OpensAlike(const TOpenedInput& opened, const std::string& fileName,
                    const AVDictionary* rawOptions, AVCodecID videoId, AVCodecID audioId,
                    AVCodecID subtitleId) const;
    // Opens the file and reads its streams' parameters; false with LastErrorText().
    bool OpenAndReadInput(const std::string& fileName, TDictionary& options, AVCodecID videoId,
                          AVCodecID audioId, AVCodecID subtitleId, TInputContextPtr& context);
    // Sets the private options the object has (an encoder's or muxer's own options).
    void ApplyPrivateOptions(void* object, const char* owner);
};

} // namespace tessaly
