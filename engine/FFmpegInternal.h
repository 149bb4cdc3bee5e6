// The engine's own view of a run: the transcode tables and the state only a run uses. Not for
// the component, the window or the command line, which see engine/FFmpeg.h.
#pragma once

#include "engine/FFmpeg.h"
#include "engine/Stage.h"
#include "media/Cores.h"
#include "media/Orientation.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly {

// Parses a user's filter chain into graph between from's output and to's input; the
// library's result (< 0: an error, AVERROR(ENOMEM) when the lists cannot be made).
int ParseFilterChain(AVFilterGraph* graph, const std::string& chain, AVFilterContext* from,
                     AVFilterContext* to);

// Transcode-time state of one input file.
struct TInputFileState {
    bool EndReached = false;
    int FirstStream = 0;
    int FileStreamCount = 0;
    // Packets the set-up read to measure a decoder, handed to the loop before any other.
    std::vector<TPacketPtr> ReadAhead;
    size_t ReadAheadNext = 0;
};

// Transcode-time state of one input stream.
struct TInputStreamState {
    int FileIndex = 0;
    int Index = 0;
    AVStream* Stream = nullptr;
    bool Unclaimed = true;
    bool DecodingNeeded = false;
    // An output copies its packets.
    bool Copied = false;
    // Read no faster than real time (option "re" of its input).
    bool RateEmu = false;
    int64_t RateEmuStart = 0;
    int64_t RateEmuBase = 0; // time of the first paced packet, µs
    int RateEmuFrame = 0;
    int64_t NextPts = AV_NOPTS_VALUE; // µs
    int64_t Pts = 0;                  // µs
    bool IsStart = true;
    TOpenCodecPtr Decoder;
    // What its decoder made of it: a stream read but never decoded fails the run.
    int64_t PacketsDecoded = 0, FramesDecoded = 0;
    int LastDecodeError = 0;
    // The last decoded picture's time and duration, in the stream's time base: a picture whose
    // own time is missing or not after it follows it.
    int64_t LastPicture = AV_NOPTS_VALUE;
    int64_t LastPictureDuration = 0;
    // Copies: the last packet's dts and duration, in the stream's time base, for packets that
    // come without a dts.
    int64_t LastDts = AV_NOPTS_VALUE;
    int64_t LastDuration = 0;
    // MPEG-1/2 video: the dts of the current GOP's first packet and the time its temporal
    // reference 0 shows at (unknown until a packet of the GOP has a pts).
    int64_t GopStartDts = AV_NOPTS_VALUE;
    int64_t GopBase = AV_NOPTS_VALUE;
    // The times copies of the current packet take, in the stream's time base.
    int64_t CopyPts = AV_NOPTS_VALUE;
    int64_t CopyDts = AV_NOPTS_VALUE;
};

// Transcode-time state of one output stream.
struct TOutputStreamState {
    int FileIndex = 0;
    int Index = 0;
    int Slot = 0; // its place in the run's table of output streams
    int SourceIndex = -1;
    AVStream* Stream = nullptr;
    TOutputStreamSetup* Setup = nullptr;
    bool EncodingNeeded = false;
    int FrameNumber = 0;
    TInputStreamState* SyncSource = nullptr;
    int64_t SyncOpts = 0;
    std::string LogFileName; // the statistics read for pass 2

    // Audio: resampler (channels, rate, sample format, drift compensation) and the fifo that
    // cuts samples into the encoder's frames.
    bool AudioResample = false;
    TSwrContextPtr Resampler;
    // What the resampler was built for: a decoder may change these mid-stream.
    struct TAudioShape {
        int Format = -1;
        int Rate = 0;
        int Order = 0;
        int Channels = 0;
        uint64_t Mask = 0;
        bool operator==(const TAudioShape&) const = default;
    } ResamplerInput;
    TAudioFifoPtr Fifo;
    // The container places sound by its sample count, not its times (AVI): a late start or a
    // gap is filled with silence, or everything after it would play early.
    bool SoundByCount = false;
    // Its first sound has been placed at its stated time.
    bool SoundPlaced = false;
    TFramePtr Converted;  // resampler output, in the encoder's format
    TFramePtr AudioFrame; // one encoder frame read from the fifo
    // The sound's filter chain ("af") and the shape of the frames it was built for.
    TFilterGraphPtr AudioGraph;
    AVFilterContext* AudioFilterInput = nullptr;
    AVFilterContext* AudioFilterOutput = nullptr;
    TAudioShape AudioGraphInput;
    TFramePtr AudioFiltered;
    std::vector<const uint8_t*> AudioPlanes; // the decoded frame's planes past skipped samples

    // Video: crop offsets, pad bands, scaler and the picture in the encoder's geometry.
    bool VideoCrop = false, VideoPad = false, VideoResample = false;
    int TopBand = 0, LeftBand = 0;
    int OutPadTop = 0, OutPadBottom = 0, OutPadLeft = 0, OutPadRight = 0;
    TSwsContextPtr Scaler; // reused while ScalerShape holds
    struct TScalerShape {
        int Width = 0, Height = 0, Format = -1, ToWidth = 0, ToHeight = 0, ToFormat = -1;
        int Flags = 0;
        bool FullRange = false, ToFullRange = false;
        bool operator==(const TScalerShape&) const = default;
    } ScalerShape;
    // The encoder's samples span 0..255; pictures in the other range are converted.
    bool FullRangeOut = false;
    // HDR pictures mapped to BT.709 SDR for an 8-bit encoder.
    bool ToneMap = false;
    TFramePtr PictTmp;
    // Pictures the encoders (or the encode thread) held when the next one was drawn; taken back
    // once let go, so every picture does not cost a fresh allocation.
    std::vector<TFramePtr> PictSpares;
    TFramePtr PictView; // the decoded picture itself, when it needs no scaling, crop or pad
    // At a constant rate: the last picture given to the encoder, shown again in the slots
    // before the next one's and, at the end, until HeldUntil (s from the start).
    TFramePtr HeldPicture;
    double HeldUntil = 0;
    // A single picture with no sound: it lasts the still's length.
    bool Still = false;

    // How the source's pictures are turned upright on their way to the encoder.
    TOrientation Orientation;
    // The filter chain between the decoder and this stream's encoder, when one is given.
    TFilterGraphPtr FilterGraph;
    AVFilterContext* FilterInput = nullptr;
    AVFilterContext* FilterOutput = nullptr;
    TFramePtr FilterPicture;

    // The end of what has been handed to the encode side, in the stream's time base; what it
    // writes never ends later.
    int64_t QueuedEnd = 0;
};

// The shape of decoded sound: what a resampler or a filter chain is built for.
inline TOutputStreamState::TAudioShape AudioShapeOf(const AVFrame* frame) {
    const AVChannelLayout& layout = frame->ch_layout;
    const bool masked =
        layout.order == AV_CHANNEL_ORDER_NATIVE || layout.order == AV_CHANNEL_ORDER_AMBISONIC;
    return {frame->format, frame->sample_rate, int(layout.order), layout.nb_channels,
            masked ? layout.u.mask : 0};
}

// One frame of the stream's rate (its average, else its container's) in that time base; 0
// when the rate is unknown.
int64_t FrameInterval(const AVStream* stream, AVRational timeBase);
// How long a decoded picture shows, in µs: its own duration, else one frame of the stream's
// rate; 0 when neither is known.
int64_t PictureDuration(const TInputStreamState& ist, const AVFrame* frame);

// Converts pictures to and from a 24-bit BGR bitmap, with cached scaling contexts.
struct TRGBConversionState {
    TBitmap24 Bitmap;
    TSwsContextPtr ToRGBContext;
    TSwsContextPtr FromRGBContext;
};

// Thrown by a set-up stopped while it waited: the run ends as stopped, with no error.
struct TStoppedInSetUp {};

// Raises "Could not write …" when a write to an output failed (a full disk, a lost device).
void CheckWrites(const std::vector<std::unique_ptr<TOutputFile>>& outputs);
// An SVT-AV1 encoder that has had no picture yet: it waits for ever for the end of such a
// stream, and so does its freeing (TOpenCodecClose gives it a blank picture first).
bool SvtAv1WithoutPicture(const AVCodecContext* encoder);
// "the picture size WxH is over the limit of N pixels (option max_pixels)" for a stream whose
// pictures a decoder with that limit refuses; empty for one within it.
std::string OverPixelLimit(const AVCodecParameters* par, int64_t limit);

// The three tables of one run, owned by Transcode.
struct TTranscodeTables {
    std::vector<TInputFileState> Files;
    std::vector<TInputStreamState> Streams;
    std::vector<TOutputStreamState> Outputs;
};

// What the encode side has written of one output stream, as the reading thread learns it.
struct TWrittenFigures {
    // End of the last packet written, in the stream's time base.
    int64_t End = 0;
    // From the encoder's last packet: quality in lambda units and plane errors.
    int Quality = 0;
    std::array<uint64_t, 3> Errors{};
    // Summed over the run, for the final figure.
    std::array<uint64_t, 3> ErrorTotals{};
    int64_t ErrorFrames = 0;
};

// The figures of a whole run's encode side: each output stream's, by its slot, and the bytes
// of encoded and copied media.
struct TEncodeFigures {
    std::vector<TWrittenFigures> Streams;
    int64_t VideoSize = 0, AudioSize = 0;
};

// What the encoder and the muxer of one output stream keep: the encode side's alone.
struct TEncoderState {
    TWrittenFigures Written;
    int PictType = 0; // of the encoder's last packet
    // Two-pass statistics written in pass 1.
    std::unique_ptr<FILE, int (*)(FILE*)> LogFile{nullptr, fclose};
    // The size of the last picture packet, for the statistics file.
    int PendingFrameSize = 0;
    // The durations of the pictures the encoder holds, by their pts: picture encoders leave
    // their packets' durations empty, and a container then cuts the last one.
    std::map<int64_t, int64_t> HeldDurations;
    // The shift of sound that starts before zero, in the stream's time base, for containers
    // without negative times; -1: none needed.
    int64_t PrimingShift = 0;
    // Packets on their way through the bitstream filters, two per filter, and the encoded
    // subtitle; reused for every packet.
    std::vector<TPacketPtr> BsfPackets;
    std::vector<uint8_t> SubtitleBuffer;
};

// One thing for the encode side, in the order the run made it.
struct TEncodeItem {
    enum TKind { Encode, Write, Stats, Subtitle } Kind = Encode;
    const TOutputStreamState* Stream = nullptr;
    TFramePtr Frame{};                      // Encode: nullptr drains the encoder
    TPacketPtr Packet{};                    // Write
    int64_t AudioBytes = 0, VideoBytes = 0; // Write: counted as copied data
    int FrameNumber = 0;                    // Stats: the stream's figures after the picture
    int64_t SyncOpts = 0;
    // Subtitle: the decoded subtitle (shared by the streams it goes to), its pts in the time
    // base of its source.
    std::shared_ptr<TSubtitle> Text{};
    int64_t Pts = AV_NOPTS_VALUE;
    AVRational SourceTimeBase{0, 1};
};

// Encoding and muxing: the encoders, the bitstream filters and the muxer of a run, with what
// only they touch. Set up by the reading thread before the run, then owned by the encode
// stage, whose work it does.
class TEncodeSide {
public:
    using TLog = std::function<void(int level, const std::string& text)>;

    TEncodeSide(const TSessionSettings& settings,
                const std::vector<std::unique_ptr<TOutputFile>>& outputs, TLog log);

    // What the encode stage does with one item.
    void Do(TEncodeItem& item);
    // Sends a frame (nullptr: drain) and writes every packet that comes out.
    void Encode(const TOutputStreamState& ost, const AVFrame* frame, int* lastSize = nullptr);
    // Through the stream's bitstream filters, then to the muxer.
    void Write(const TOutputStreamState& ost, AVPacket* packet);
    // A line of the statistics file (option vstats) for a picture of that size.
    void VideoStats(const TOutputStreamState& ost, int frameSize, int frameNumber,
                    int64_t syncOpts);
    void EncodeSubtitle(const TOutputStreamState& ost, const AVSubtitle& subtitle, int64_t pts,
                        AVRational sourceTimeBase);

    std::vector<TEncoderState> Streams; // by the output stream's slot
    int64_t VideoSize = 0, AudioSize = 0;
    TPacketPtr EncodedPacket; // reused for every packet encoded

private:
    void RunBitstreamFilters(const TOutputStreamState& ost, size_t index, AVPacket* packet);
    void WritePacket(const TOutputStreamState& ost, AVPacket* packet);

    const TSessionSettings& Settings;
    const std::vector<std::unique_ptr<TOutputFile>>& Outputs;
    TLog Log;
    std::unique_ptr<FILE, int (*)(FILE*)> VStatsFile{nullptr, fclose};
};

// Encoding and muxing as the stage after the reading thread. It owns the encode side: in a
// pipelined run its thread alone does the work, fed in order through a short queue (the
// encoders and the muxer see the same calls in the same order as on one thread); otherwise
// the work is done at once on the caller's thread. The reading thread learns what was written
// from Figures.
class TEncodeStage {
public:
    // Called after each item: what the run checks then.
    using TAfterItem = std::function<void()>;

    // With capacity 0 no thread: Submit does the work itself.
    TEncodeStage(std::unique_ptr<TEncodeSide> side, size_t capacity, TAfterItem afterItem,
                 std::function<void()> pausePoint)
        : Side(std::move(side)), AfterItem(std::move(afterItem)) {
        if (capacity > 0)
            Thread = std::make_unique<TStage<TEncodeItem>>(
                "tessaly-encode", capacity,
                [this](TEncodeItem& item) {
                    Side->Do(item);
                    AfterItem();
                },
                std::move(pausePoint));
    }
    TEncodeStage(const TEncodeStage&) = delete;
    TEncodeStage& operator=(const TEncodeStage&) = delete;

    bool Threaded() const { return bool(Thread); }
    // Without a thread, the side for work the caller does itself at once; else nullptr.
    TEncodeSide* Inline() { return Thread ? nullptr : Side.get(); }
    void Submit(TEncodeItem item) {
        if (Thread)
            Thread->Push(std::move(item));
        else
            Side->Do(item);
    }
    void Drain() {
        if (Thread)
            Thread->Drain();
    }
    void Finish() {
        if (Thread)
            Thread->Finish();
    }
    // Drops what is queued and ends the thread (after a failure, or at the end).
    void Halt() { Thread.reset(); }
    // The figures of everything handed over so far: waits until it is done.
    const TEncodeFigures& Figures() {
        Drain();
        Snapshot.Streams.resize(Side->Streams.size());
        for (size_t i = 0; i < Side->Streams.size(); ++i)
            Snapshot.Streams[i] = Side->Streams[i].Written;
        Snapshot.VideoSize = Side->VideoSize;
        Snapshot.AudioSize = Side->AudioSize;
        return Snapshot;
    }
    std::thread::id Id() const { return Thread ? Thread->Id() : std::thread::id(); }

private:
    std::unique_ptr<TEncodeSide> Side;
    TAfterItem AfterItem;
    TEncodeFigures Snapshot;
    // Last: its thread ends before what it works on goes.
    std::unique_ptr<TStage<TEncodeItem>> Thread;
};

// Makes the outputs' streams from the options and the opened inputs (their encoders' settings,
// not opened yet, or copies), claims an output's name and gives its muxer the settings; on the
// caller's thread, while the session is configured.
class TOutputMaker {
public:
    explicit TOutputMaker(TCustomFFmpeg& session) : Session(session), S(session.S) {}

    // "newvideo", "newaudio", "newsubtitle": a stream of that type added to the last output.
    void NewStreamOption(AVMediaType type);
    // Add a stream to the output; raise FFMpegException.
    void NewVideoStream(TOutputFile& output);
    void NewAudioStream(TOutputFile& output);
    void NewSubtitleStream(TOutputFile& output);
    // The next output's streams from the kept list; raises FFMpegException.
    void NewKeptStreams(TOutputFile& output);
    // Whether any opened input has a stream of that type (a cover picture is not video).
    void CheckInputStreamTypes(bool& hasVideo, bool& hasAudio, bool& hasSubtitle) const;
    std::string ClaimOutput(TOutputFile& output, const std::string& fileName,
                            const AVOutputFormat* format);
    void ApplyMuxerSettings(AVFormatContext* context, const AVOutputFormat* format);
    // Deletes the files that outputs created empty and that are still empty, and what a
    // stopped run wrote before its first media packet.
    void FinishOutputs();

private:
    TOutputStreamSetup& AddOutputStream(TOutputFile& output, AVMediaType type, TBsfChain& chain,
                                        const AVCodec* encoder);
    void ParseRcOverride(AVCodecContext* codec);
    // The codec of the inputs' first stream of that type, or AV_CODEC_ID_NONE.
    AVCodecID FirstInputCodec(AVMediaType type) const;
    // With stream maps: the input stream mapped to the output's next stream of that type.
    const AVStream* MappedSource(const TOutputFile& output, AVMediaType type) const;
    // Settings the user left as inherited follow the mapped source instead.
    void FollowMappedSource(const TOutputFile& output, AVMediaType type);
    // The encoder named for the codec id, else the codec's first encoder.
    static const AVCodec* EncoderFor(const std::string& name, AVCodecID id);

    TCustomFFmpeg& Session;
    TSessionSettings& S;
};

// What a run is made of, from the options and the opened files: the tables of its streams,
// where each output stream comes from, the decoders and encoders, the bitstream filters and
// the outputs' headers. Its steps are done in order by Make.
class TRunPlan {
public:
    explicit TRunPlan(TCustomFFmpeg& session) : Session(session), S(session.S) {}

    void Make(TTranscodeTables& tables, TEncodeSide& side);
    // The streams' sources and codecs as Make would choose them, touching nothing.
    std::vector<TPlannedStream> Describe();

private:
    void BuildTables(TTranscodeTables& tables);
    void ChooseSources(TTranscodeTables& tables);
    // Opens the two-pass statistics files the encode side writes.
    void SetUpStreamParameters(TTranscodeTables& tables, TEncodeSide& side);
    void LogStreamMapping(const TTranscodeTables& tables);
    void OpenDecoders(TTranscodeTables& tables);
    void OpenEncoders(TTranscodeTables& tables);
    void CopyMetadataMaps();
    void InitBitstreamFilters(TTranscodeTables& tables);
    void OpenOutputs();
    // Automatic threads of a picture codec in a pipelined run; 0 when the count set stays.
    int PipelinedPictureThreads() const;
    // Tells encoders that count the host's cores the session's; what it added, or "".
    std::string ConfineEncoderThreads(AVCodecContext* codec, const AVCodec* encoder) const;
    // A picture decoder's threads in a pipelined run, from what its stream's sides cost.
    int PipelinedDecoderThreads(TTranscodeTables& tables, int streamIndex, const AVCodec* decoder);
    // One core's milliseconds a picture for the stream's decoder, from its first pictures
    // (read ahead into the file's queue); 0 when none could be decoded.
    double MeasureDecodeCost(TTranscodeTables& tables, const TInputStreamState& ist,
                             const AVCodec* decoder);
    // The same for a picture encoder opened as codec; 0 when the count set stays.
    int PipelinedEncoderThreads(const AVCodec* encoder, const AVCodecContext* codec) const;

    TCustomFFmpeg& Session;
    TSessionSettings& S;
};

// An encoder's own parameters option ("x265-params", "svtav1-params"): what it holds, and
// more added after what is there.
std::string EncoderParams(const AVCodecContext* codec, const char* key);
bool AddEncoderParams(AVCodecContext* codec, const char* key, const std::string& params);

// The sound path of a run, on the worker: the resampler or the "af" chain, the gaps and the
// drift, and the fifo that cuts the encoder's frames, as far as the encode side.
class TAudioPath {
public:
    explicit TAudioPath(TCustomFFmpeg& session) : Session(session), S(session.S) {}

    void SetUp(TOutputStreamState& ost, TInputStreamState& ist);
    // A decoded frame (without a chain, or out of it) on its way to the encoder.
    void Out(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame);
    // Pushes sound (nullptr: the end) through the stream's chain and encodes what comes out.
    void Filter(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame);
    // At the end: what the resampler and the fifo still hold.
    void Flush(TOutputStreamState& ost);
    int SamplesBeforeTheEnd(const TOutputStreamState& ost) const;

private:
    void DrainResampler(TOutputStreamState& ost);
    // The stream's buffer for the resampler's output, large enough for that much input.
    AVFrame* ResamplerOutput(TOutputStreamState& ost, int inSamples);
    // Encodes that many samples from the stream's fifo as one frame.
    void EncodeWholeFrames(TOutputStreamState& ost);
    void EncodeFromFifo(TOutputStreamState& ost, int samples);
    // The sound's chain for frames shaped like the given one; throws "Error opening audio
    // filters: …" when it cannot be built.
    void ConfigureAudioFilters(TOutputStreamState& ost, const AVFrame* shape);
    void PullFilteredAudio(TOutputStreamState& ost, TInputStreamState& ist);

    TCustomFFmpeg& Session;
    TSessionSettings& S;
};

// The picture path of a run, on the worker: the encoder's set-up and pass logs, the filter
// chain, crop, scaling and pad, and the constant rate's slots, as far as the encode side.
class TVideoPath {
public:
    explicit TVideoPath(TCustomFFmpeg& session) : Session(session), S(session.S) {}

    void SetUp(TOutputStreamState& ost, TInputStreamState& ist);
    void OpenPassLog(TOutputStreamState& ost, TEncoderState& enc, int globalIndex);
    // Refuses pass-2 statistics the encoder could not plan with (see the definition).
    static void CheckPassStatistics(const AVCodecContext* codec, const std::string& fileName);
    // A decoded picture (without a chain, or out of it) to the encoder; the size of the last
    // packet, when the encoder is on this thread.
    int Out(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame);
    // Pushes a picture (nullptr: the end) into the stream's filter chain and encodes what
    // comes out.
    void Filter(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame);
    // At the end of its source: the last picture stays until its own time is over.
    void HoldLast(TOutputStreamState& ost);

private:
    // Throws "Error opening filters…" when the chain cannot be built.
    void DescribeColours(TOutputStreamState& ost, const TInputStreamState& ist);
    void ConfigureFilters(TInputStreamState& ist, TOutputStreamState& ost);
    AVFrame* EncoderPicture(TOutputStreamState& ost, AVFrame* frame, bool& passThrough);
    // Gives the picture to the encoder in the stream's next slot, lasting duration ticks.
    void SubmitPicture(TOutputStreamState& ost, AVFrame* picture, int64_t duration,
                       int* lastSize = nullptr);
    // Gives the held picture to the encoder for that many slots of its constant rate.
    void ShowHeldPicture(TOutputStreamState& ost, int slots);
    AVFrame* ViewOf(TOutputStreamState& ost, const AVFrame* frame);
    AVFrame* DrawablePicture(TOutputStreamState& ost);

    TCustomFFmpeg& Session;
    TSessionSettings& S;
};

// What a decoded picture meets before the filters (deinterlacing, the owner's before-hook and
// custom hook, the frame hook plug-ins), and the preview of encoded pictures; on the worker.
class TPictureHooks {
public:
    explicit TPictureHooks(TCustomFFmpeg& session) : Session(session), S(session.S) {}

    void PreProcess(TInputStreamState& ist, AVFrame* frame);
    void Preview(const AVFrame* picture, int64_t pts);

private:
    bool Deinterlace(AVFrame* picture);
    bool PictureToBitmap(TRGBConversionState& state, const AVFrame* picture);
    void RunCustomHook(AVFrame* picture, int64_t pts);

    TCustomFFmpeg& Session;
    TSessionSettings& S;
};

// One run of a session: its tables, the loop that reads the inputs, the routing of packets and
// decoded frames to the paths and to the encode stage, and the report. Made by the session's
// run body for one run; the paths reach it through TRunData::Transcoder while it runs.
class TTranscodeRun {
public:
    explicit TTranscodeRun(TCustomFFmpeg& session) : Session(session), S(session.S) {}
    TTranscodeRun(const TTranscodeRun&) = delete;
    TTranscodeRun& operator=(const TTranscodeRun&) = delete;

    // The run: set-up, loop and end. Raises FFMpegException.
    void Transcode();
    void DoFrameOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame);
    // The ways to the encoders and the muxer: done at once, or handed to the encode thread of
    // a pipelined run (then lastSize is not told). Copied bytes count as audio or video.
    void SubmitEncode(TOutputStreamState& ost, const AVFrame* frame, int* lastSize = nullptr);
    void SubmitWrite(TOutputStreamState& ost, AVPacket* packet, int64_t audioBytes = 0,
                     int64_t videoBytes = 0);
    void SubmitVideoStats(TOutputStreamState& ost, int frameSize);

private:
    struct TLoopChoice;
    void TranscodeLoop(TTranscodeTables& tables, std::unique_ptr<TEncodeSide> side);
    // The input's offset and scale applied to a packet read from it.
    void AdjustPacketTimes(TInputStreamState& ist, int file, AVPacket* packet);
    void EndTranscode(TTranscodeTables& tables, const TEncodeFigures& written,
                      const std::string& cutInput);
    // The input the loop reads next, or its end; without written figures the streams the
    // encode thread writes are timed by what it has been given.
    TLoopChoice ChooseInput(const TTranscodeTables& tables, const TEncodeFigures* written) const;
    // Items handed to the encode thread before the reading thread waits: enough to even out
    // the two threads' pace; each queued picture holds a decoded picture's memory.
    static constexpr size_t PipeCapacity = 4;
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
    void PrintReport(const std::vector<TOutputStreamState>& ostTable, const TEncodeFigures& written,
                     bool isLast);
    void CheckSomethingDecoded(const std::vector<TInputStreamState>& streams) const;
    std::string Shortfall(const std::vector<TOutputStreamState>& outputs,
                          const TEncodeFigures& written) const;

    TCustomFFmpeg& Session;
    TSessionSettings& S;
    TTranscodeTables Tables;
};

// The session's run-only state: there for its whole life, cleared when a run's resources go.
struct TRunData {
    int64_t TimerStart = 0;
    int64_t VideoSize = 0, AudioSize = 0, ExtraSize = 0;
    int DupCount = 0, DropCount = 0;
    // The converted time last reported, s: a stream that starts writing late (sound behind a
    // picture encoder's look-ahead) never moves it back.
    double ReportedTime = 0;
    // Packets the decoders refused and pictures or frames they flagged as damaged.
    int DecodeDamage = 0;
    std::array<int, 52> QpHistogramCounts{};
    // Reused for every picture decoded and packet copied in a run.
    TFramePtr DecodedFrame;
    TPacketPtr CopiedPacket;

    // Hooks and preview, for one run.
    int HookFrames = 0;
    THookAction HookAction = haContinue;
    bool CustomHookEnabled = true;
    TRGBConversionState CustomHookConversion;
    TRGBConversionState PreviewConversion;
    std::unique_ptr<TPreviewer> Previewer;
    // The first picture of a run is previewed at once, whatever the clock reads.
    static constexpr int64_t NoPreviewYet = INT64_MIN;
    int64_t LastPreview = NoPreviewYet;

    // The encode stage, while a run's loop and flush run.
    TEncodeStage* Encode = nullptr;
    // The run, while it runs.
    TTranscodeRun* Transcoder = nullptr;
};

} // namespace tessaly
