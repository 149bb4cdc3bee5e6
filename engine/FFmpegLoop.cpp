// The transcode loop: the next packet from the input whose output lags most, its times
// adjusted, until the inputs end, a limit is reached or a stop is asked for.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

#include <cmath>

namespace tessaly {

namespace {

int FrameLimitIndex(AVMediaType type) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return flVideo;
    case AVMEDIA_TYPE_AUDIO:
        return flAudio;
    case AVMEDIA_TYPE_SUBTITLE:
        return flSubtitle;
    default:
        return flData;
    }
}

} // namespace

// A full disk or a lost device leaves its error on the output's I/O context; muxers often
// report it only at their trailer, so the run looks for it itself and names the file.
// What the set-up read ahead comes first, in its order.
int ReadPacket(TInputFileState& file, AVFormatContext* input, AVPacket* packet) {
    if (file.ReadAheadNext == file.ReadAhead.size())
        return av::av_read_frame(input, packet);
    TPacketPtr next = std::move(file.ReadAhead[file.ReadAheadNext++]);
    if (file.ReadAheadNext == file.ReadAhead.size()) {
        file.ReadAhead.clear();
        file.ReadAheadNext = 0;
    }
    return av::av_packet_ref(packet, next.get());
}

void CheckWrites(const std::vector<std::unique_ptr<TOutputFile>>& outputs) {
    for (const auto& output : outputs) {
        const AVFormatContext* context = output->Context.get();
        if (!context->pb || context->pb->error >= 0)
            continue;
        char reason[AV_ERROR_MAX_STRING_SIZE] = "";
        av::av_strerror(context->pb->error, reason, sizeof reason);
        throw FFMpegException(FormatText("Could not write '%s': %s", output->Name.c_str(), reason));
    }
}

namespace {

std::string Clock(int64_t microseconds) {
    const int64_t seconds = std::max<int64_t>(microseconds, 0) / 1000000;
    return FormatText("%d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60),
                      int(seconds % 60));
}

} // namespace

// What a finished run did not convert: a source that ends before the length it states (a
// download cut short, a card pulled out) by more than max(1 s, 2 %), or damage the decoders met.
std::string TTranscodeRun::Shortfall(const std::vector<TOutputStreamState>& outputs,
                                     const TEncodeFigures& written) const {
    std::string warning;
    const TTimingSettings& timing = S.Timing;
    const bool limited = timing.LimitFileSize > 0 || timing.Shortest ||
                         std::any_of(timing.MaxFrames.begin(), timing.MaxFrames.end(),
                                     [](int frames) { return frames != INT32_MAX; });
    if (Session.InputFiles.size() == 1 && !limited && Session.InputFiles[0]->duration > 0) {
        const int64_t expected =
            std::min(Session.InputFiles[0]->duration - Session.InputSkips[0] - timing.StartTime,
                     timing.RecordingTime);
        // How far the sound and pictures written reach.
        int64_t converted = 0;
        for (const TOutputStreamState& ost : outputs) {
            const AVMediaType type = ost.Stream->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO)
                converted =
                    std::max(converted, av::av_rescale_q(written.Streams[size_t(ost.Slot)].End,
                                                         ost.Stream->time_base, TimeBaseQ));
        }
        const int64_t tolerance = std::max<int64_t>(1000000, expected / 50);
        if (expected > 0 && converted > 0 && expected - converted > tolerance)
            warning = FormatText("converted %s of %s: the source ends early",
                                 Clock(converted).c_str(), Clock(expected).c_str());
    }
    if (Session.Run->DecodeDamage > 0)
        warning += FormatText("%sthe source is damaged (%d packets or pictures could not be "
                              "decoded whole)",
                              warning.empty() ? "" : "; ", Session.Run->DecodeDamage);
    return warning;
}

std::string OverPixelLimit(const AVCodecParameters* par, int64_t limit) {
    if (par->codec_type != AVMEDIA_TYPE_VIDEO || int64_t(par->width) * par->height <= limit)
        return {};
    return FormatText("the picture size %dx%d is over the limit of %lld pixels (option "
                      "max_pixels)",
                      par->width, par->height, static_cast<long long>(limit));
}

// A stream to be converted whose packets all failed to decode (a picture size past the limit,
// damage throughout) gives no conversion: an output of the other streams alone is no success.
void TTranscodeRun::CheckSomethingDecoded(const std::vector<TInputStreamState>& streams) const {
    for (const TInputStreamState& ist : streams) {
        const AVCodecParameters* par = ist.Stream->codecpar;
        if (!ist.DecodingNeeded || ist.PacketsDecoded == 0 || ist.FramesDecoded > 0 ||
            (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO))
            continue;
        const char* file = Session.InputFiles[size_t(ist.FileIndex)]->url;
        const char* kind = par->codec_type == AVMEDIA_TYPE_VIDEO ? "picture" : "sound";
        std::string reason =
            OverPixelLimit(par, ist.Decoder ? ist.Decoder->max_pixels : DefaultMaxPixels);
        if (reason.empty()) {
            char text[AV_ERROR_MAX_STRING_SIZE] = "";
            av::av_strerror(ist.LastDecodeError ? ist.LastDecodeError : AVERROR_INVALIDDATA, text,
                            sizeof text);
            reason = text;
        }
        throw FFMpegException(FormatText("%s: no %s of stream #%d.%d could be decoded: %s",
                                         file ? file : "", kind, ist.FileIndex, ist.Index,
                                         reason.c_str()));
    }
}

void TTranscodeRun::Transcode() {
    TTranscodeTables& tables = Tables;
    // The paths reach the run's routing while it runs.
    struct TActive {
        TRunData& Run;
        ~TActive() { Run.Transcoder = nullptr; }
    } active{*Session.Run};
    Session.Run->Transcoder = this;
    try {
        // What the encode side counts goes on from the session's earlier runs.
        auto side = std::make_unique<TEncodeSide>(
            S, Session.OutputFiles,
            [this](int level, const std::string& text) { Session.Log(level, text); });
        side->VideoSize = Session.Run->VideoSize;
        side->AudioSize = Session.Run->AudioSize;
        TRunPlan(Session).Make(tables, *side);
        TranscodeLoop(tables, std::move(side));
    } catch (const FFMpegException&) {
        // Whatever step met the failed write, the write is the cause to report.
        CheckWrites(Session.OutputFiles);
        throw;
    }
}

// Where the loop goes next: the input to read (-1: none), or the end of the run.
struct TTranscodeRun::TLoopChoice {
    int Input = -1;
    bool End = false;
};

TTranscodeRun::TLoopChoice TTranscodeRun::ChooseInput(const TTranscodeTables& tables,
                                                      const TEncodeFigures* written) const {
    double minInput = 1e100, minOutput = 1e100;
    int chosen = -1;
    for (const TOutputStreamState& ost : tables.Outputs) {
        const TInputStreamState& ist = tables.Streams[ost.SourceIndex];
        const AVCodecContext* codec = ost.Setup->Codec.get();
        // With the encode thread at work, what it will have written by the end of its queue.
        const int64_t end = written ? written->Streams[size_t(ost.Slot)].End : ost.QueuedEnd;
        double outputTime = ost.EncodingNeeded && codec->codec_type == AVMEDIA_TYPE_VIDEO
                                ? double(ost.SyncOpts) * av_q2d(codec->time_base)
                                : double(end) * av_q2d(ost.Stream->time_base);
        // Sound encoded up to the recording time is at its end, though the muxer may not have
        // written it yet (it waits for a picture encoder's delayed packets).
        if (ost.EncodingNeeded && codec->codec_type == AVMEDIA_TYPE_AUDIO && ost.Fifo &&
            TAudioPath(Session).SamplesBeforeTheEnd(ost) == 0)
            outputTime = std::max(outputTime, double(S.Timing.RecordingTime) / 1000000);
        double inputTime = double(ist.Pts);
        if (!tables.Files[ist.FileIndex].EndReached) {
            if (inputTime < minInput) {
                minInput = inputTime;
                if (S.Timing.InputSync)
                    chosen = ist.FileIndex;
            }
            if (outputTime < minOutput) {
                minOutput = outputTime;
                if (!S.Timing.InputSync)
                    chosen = ist.FileIndex;
            }
        }
        if (ost.FrameNumber >= S.Timing.MaxFrames[FrameLimitIndex(codec->codec_type)])
            return {-1, true};
    }
    if (chosen < 0 || double(S.Timing.RecordingTime) / 1000000 <= minOutput)
        return {chosen, true};
    return {chosen, false};
}

// The input's offset (moved at a jump in its times) and scale applied to a packet's times.
void TTranscodeRun::AdjustPacketTimes(TInputStreamState& ist, int file, AVPacket* packet) {
    const AVRational timeBase = ist.Stream->time_base;
    int64_t& offset = Session.InputTsOffsets[file];
    const int64_t shift = av::av_rescale_q(offset, TimeBaseQ, timeBase);
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += shift;
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += shift;
    if (double scale = S.Timing.InputTsScales[file][ist.Index]; scale != 0) {
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts = std::llrint(double(packet->pts) * scale);
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts = std::llrint(double(packet->dts) * scale);
    }
    if (packet->dts != AV_NOPTS_VALUE && ist.NextPts != AV_NOPTS_VALUE && !S.Timing.CopyTs) {
        int64_t dts = av::av_rescale_q(packet->dts, timeBase, TimeBaseQ);
        int64_t delta = dts - ist.NextPts;
        if (std::fabs(double(delta)) > double(S.Timing.DtsDeltaThreshold) * 1000000 ||
            dts + 1 < ist.Pts) {
            offset -= delta;
            if (S.Diagnostics.Verbose > 2)
                Session.Log(1, FormatText("timestamp discontinuity %lld, new offset= %lld",
                                          static_cast<long long>(delta),
                                          static_cast<long long>(offset)));
            int64_t back = av::av_rescale_q(delta, TimeBaseQ, timeBase);
            packet->dts -= back;
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= back;
        }
    }
}

// After the encode side has finished: the trailers, the checks of what was written and the
// final report.
void TTranscodeRun::EndTranscode(TTranscodeTables& tables, const TEncodeFigures& written,
                                 const std::string& cutInput) {
    auto& streams = tables.Streams;
    auto& outputs = tables.Outputs;
    for (const auto& output : Session.OutputFiles)
        if (av::av_write_trailer(output->Context.get()) < 0 && S.Diagnostics.Verbose >= 0)
            Session.Log(0, FormatText("Error writing the trailer of %s", output->Name.c_str()));
    // An output cut short by a failed write is no finished file; one whose input was cut is
    // complete but short.
    CheckWrites(Session.OutputFiles);
    if (!cutInput.empty())
        throw FFMpegException(OpenErrorText(cutInput, AVERROR(EIO)));
    if (!Session.StopRequested)
        CheckSomethingDecoded(streams);
    PrintReport(outputs, written, true);
    if (!Session.StopRequested)
        Session.RunWarning = Shortfall(outputs, written);
    if (!Session.RunWarning.empty())
        Session.Log(1, "Warning: " + Session.RunWarning);
    for (TOutputStreamState& ost : outputs)
        if (ost.EncodingNeeded)
            ost.Setup->Codec.reset();
    for (TInputStreamState& ist : streams)
        ist.Decoder.reset();
}

void TTranscodeRun::TranscodeLoop(TTranscodeTables& tables, std::unique_ptr<TEncodeSide> side) {
    auto& files = tables.Files;
    auto& streams = tables.Streams;
    auto& outputs = tables.Outputs;
    TPacketPtr packet(av::av_packet_alloc());
    if (!packet)
        throw FFMpegException("av_mallocz fail");
    int64_t lastReport = Session.Run->TimerStart;
    // A file cut while it is read ends early at what looks like its end: only its size,
    // smaller than at the start, tells.
    std::vector<int64_t> startSizes;
    for (const auto& input : Session.InputFiles)
        startSizes.push_back(input->pb ? av::avio_size(input->pb) : -1);
    std::string cutInput;

    // Copies alone give the second thread nothing to do but hand-overs.
    const bool encodes = std::any_of(outputs.begin(), outputs.end(),
                                     [](const TOutputStreamState& o) { return o.EncodingNeeded; });
    const bool threaded = S.Pipelined && encodes;
    // The encode thread looks after each of its writes itself.
    TEncodeStage stage(
        std::move(side), threaded ? PipeCapacity : 0, [this] { CheckWrites(Session.OutputFiles); },
        [this] { Session.CheckPause(); });
    Session.Run->Encode = &stage;
    Session.PipeThread = stage.Id();
    // The encode thread ends before the run's other state goes; what it counted stays with
    // the session.
    struct TStageRelease {
        TCustomFFmpeg& Session;
        TEncodeStage& Stage;
        ~TStageRelease() {
            Stage.Halt();
            const TEncodeFigures& figures = Stage.Figures();
            Session.Run->VideoSize = figures.VideoSize;
            Session.Run->AudioSize = figures.AudioSize;
            Session.Run->Encode = nullptr;
            Session.PipeThread = std::thread::id();
        }
    } release{Session, stage};
    // Choosing by the outputs' times of several inputs, and the size limit, need what is
    // written at each step: the encode thread finishes its queue first.
    const bool drainEachStep =
        threaded &&
        ((Session.InputFiles.size() > 1 && !S.Timing.InputSync) || S.Timing.LimitFileSize);
    const bool byQueuedEnds = threaded && !drainEachStep;

    while (Session.CheckPause()) {
        TLoopChoice choice = ChooseInput(tables, byQueuedEnds ? nullptr : &stage.Figures());
        // The queued ends only say the run may be at its end: what is written decides.
        if (choice.End && byQueuedEnds)
            choice = ChooseInput(tables, &stage.Figures());
        if (choice.End)
            break;
        const int chosen = choice.Input;
        AVIOContext* firstOutput = Session.OutputFiles[0]->Context->pb;
        if (S.Timing.LimitFileSize && firstOutput &&
            av::avio_seek(firstOutput, 0, SEEK_CUR) > S.Timing.LimitFileSize)
            break;

        AVFormatContext* input = Session.InputFiles[chosen].get();
        if (ReadPacket(files[chosen], input, packet.get()) < 0) {
            files[chosen].EndReached = true;
            const int64_t size = input->pb ? av::avio_size(input->pb) : -1;
            if (cutInput.empty() && size >= 0 && size < startSizes[size_t(chosen)])
                cutInput = input->url;
            if (S.Timing.Shortest)
                break;
        } else {
            if (S.Diagnostics.PacketDump)
                av::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet.get(), S.Diagnostics.HexDump,
                                     input->streams[packet->stream_index]);
            const TInputFileState& file = files[chosen];
            int istIndex = file.FirstStream + packet->stream_index;
            if (packet->stream_index < file.FileStreamCount && !streams[istIndex].Unclaimed) {
                TInputStreamState& ist = streams[istIndex];
                AdjustPacketTimes(ist, chosen, packet.get());
                if (OutputPacket(ist, istIndex, outputs, packet.get()) < 0) {
                    ++Session.Run->DecodeDamage;
                    std::string text =
                        FormatText("Error while decoding stream #%d.%d", ist.FileIndex, ist.Index);
                    av::av_packet_unref(packet.get());
                    if (S.Diagnostics.ExitOnError)
                        throw FFMpegException(text);
                    if (S.Diagnostics.Verbose >= 0)
                        Session.Log(1, text);
                    continue;
                }
            }
        }
        av::av_packet_unref(packet.get());
        if (!threaded)
            CheckWrites(Session.OutputFiles);
        int64_t now = av::av_gettime_relative();
        if (now - lastReport > Session.ReportInterval) {
            lastReport = now;
            // The figures of everything handed over so far, as one thread would give them.
            PrintReport(outputs, stage.Figures(), false);
        }
    }

    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].DecodingNeeded)
            OutputPacket(streams[i], int(i), outputs, nullptr);
    stage.Finish();
    EndTranscode(tables, stage.Figures(), cutInput);
    Session.FinishedFlag = !Session.StopRequested;
}

} // namespace tessaly
