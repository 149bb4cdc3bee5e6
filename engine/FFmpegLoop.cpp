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

// A full disk or a lost device leaves its error on the output's I/O context; muxers often
// report it only at their trailer, so the run looks for it itself and names the file.
void CheckWrites(const std::vector<std::unique_ptr<TOutputFile>>& outputs) {
    for (const auto& output : outputs) {
        const AVFormatContext* context = output->Context.get();
        if (!context->pb || context->pb->error >= 0)
            continue;
        char reason[AV_ERROR_MAX_STRING_SIZE] = "";
        av::av_strerror(context->pb->error, reason, sizeof reason);
        throw FFMpegException(FormatText("Could not write '%s': %s", context->url, reason));
    }
}

} // namespace

void TCustomFFmpeg::Transcode() {
    TTranscodeTables tables;
    try {
        SetUpTranscode(tables);
        TranscodeLoop(tables);
    } catch (const FFMpegException&) {
        // Whatever step met the failed write, the write is the cause to report.
        CheckWrites(OutputFiles);
        throw;
    }
}

void TCustomFFmpeg::TranscodeLoop(TTranscodeTables& tables) {
    auto& files = tables.Files;
    auto& streams = tables.Streams;
    auto& outputs = tables.Outputs;
    TPacketPtr packet(av::av_packet_alloc());
    if (!packet)
        throw FFMpegException("av_mallocz fail");
    int64_t lastReport = Run->TimerStart;
    // A file cut while it is read ends early at what looks like its end: only its size,
    // smaller than at the start, tells.
    std::vector<int64_t> startSizes;
    for (const auto& input : InputFiles)
        startSizes.push_back(input->pb ? av::avio_size(input->pb) : -1);
    std::string cutInput;

    while (CheckPause()) {
        double minInput = 1e100, minOutput = 1e100;
        int chosen = -1;
        for (const TOutputStreamState& ost : outputs) {
            const TInputStreamState& ist = streams[ost.SourceIndex];
            const AVCodecContext* codec = ost.Setup->Codec.get();
            double outputTime = ost.EncodingNeeded && codec->codec_type == AVMEDIA_TYPE_VIDEO
                                    ? double(ost.SyncOpts) * av_q2d(codec->time_base)
                                    : double(ost.CurrentPts) * av_q2d(ost.Stream->time_base);
            double inputTime = double(ist.Pts);
            if (!files[ist.FileIndex].EndReached) {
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
            if (ost.FrameNumber >= S.Timing.MaxFrames[FrameLimitIndex(codec->codec_type)]) {
                chosen = -1;
                break;
            }
        }
        if (chosen < 0)
            break;
        if (double(S.Timing.RecordingTime) / 1000000 <= minOutput)
            break;
        AVIOContext* firstOutput = OutputFiles[0]->Context->pb;
        if (S.Timing.LimitFileSize && firstOutput &&
            av::avio_seek(firstOutput, 0, SEEK_CUR) > S.Timing.LimitFileSize)
            break;

        AVFormatContext* input = InputFiles[chosen].get();
        if (av::av_read_frame(input, packet.get()) < 0) {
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
                const AVRational timeBase = ist.Stream->time_base;
                int64_t& offset = InputTsOffsets[chosen];
                const int64_t shift = av::av_rescale_q(offset, TimeBaseQ, timeBase);
                if (packet->dts != AV_NOPTS_VALUE)
                    packet->dts += shift;
                if (packet->pts != AV_NOPTS_VALUE)
                    packet->pts += shift;
                if (double scale = S.Timing.InputTsScales[chosen][ist.Index]; scale != 0) {
                    if (packet->pts != AV_NOPTS_VALUE)
                        packet->pts = std::llrint(double(packet->pts) * scale);
                    if (packet->dts != AV_NOPTS_VALUE)
                        packet->dts = std::llrint(double(packet->dts) * scale);
                }
                if (packet->dts != AV_NOPTS_VALUE && ist.NextPts != AV_NOPTS_VALUE &&
                    !S.Timing.CopyTs) {
                    int64_t dts = av::av_rescale_q(packet->dts, timeBase, TimeBaseQ);
                    int64_t delta = dts - ist.NextPts;
                    if (std::fabs(double(delta)) > double(S.Timing.DtsDeltaThreshold) * 1000000 ||
                        dts + 1 < ist.Pts) {
                        offset -= delta;
                        if (S.Diagnostics.Verbose > 2)
                            Log(1, FormatText("timestamp discontinuity %lld, new offset= %lld",
                                              static_cast<long long>(delta),
                                              static_cast<long long>(offset)));
                        int64_t back = av::av_rescale_q(delta, TimeBaseQ, timeBase);
                        packet->dts -= back;
                        if (packet->pts != AV_NOPTS_VALUE)
                            packet->pts -= back;
                    }
                }
                if (OutputPacket(ist, istIndex, outputs, packet.get()) < 0) {
                    std::string text =
                        FormatText("Error while decoding stream #%d.%d", ist.FileIndex, ist.Index);
                    av::av_packet_unref(packet.get());
                    if (S.Diagnostics.ExitOnError)
                        throw FFMpegException(text);
                    if (S.Diagnostics.Verbose >= 0)
                        Log(1, text);
                    continue;
                }
            }
        }
        av::av_packet_unref(packet.get());
        CheckWrites(OutputFiles);
        int64_t now = av::av_gettime_relative();
        if (now - lastReport > ReportInterval) {
            lastReport = now;
            PrintReport(outputs, false);
        }
    }

    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].DecodingNeeded)
            OutputPacket(streams[i], int(i), outputs, nullptr);
    for (const auto& output : OutputFiles)
        if (av::av_write_trailer(output->Context.get()) < 0 && S.Diagnostics.Verbose >= 0)
            Log(0, FormatText("Error writing the trailer of %s", output->Context->url));
    // An output cut short by a failed write is no finished file; one whose input was cut is
    // complete but short.
    CheckWrites(OutputFiles);
    if (!cutInput.empty())
        throw FFMpegException(OpenErrorText(cutInput, AVERROR(EIO)));
    PrintReport(outputs, true);
    for (TOutputStreamState& ost : outputs)
        if (ost.EncodingNeeded)
            ost.Setup->Codec.reset();
    for (TInputStreamState& ist : streams)
        ist.Decoder.reset();
    FinishedFlag = !StopRequested;
}

} // namespace tessaly
