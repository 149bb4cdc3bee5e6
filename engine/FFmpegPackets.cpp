// Packets: decoding for encoded outputs, re-timed copies for copied ones, subtitle output,
// and the single exit through the bitstream filters to the muxer.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"
#include "engine/LogRouting.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace tessaly {

namespace {

// Time of the data that follows, in µs, when the stream cannot be decoded to know it.
int64_t PacketDuration(const TInputStreamState& ist, const AVPacket& packet) {
    const AVCodecParameters* par = ist.Stream->codecpar;
    if (packet.duration > 0)
        return av::av_rescale_q(packet.duration, ist.Stream->time_base, TimeBaseQ);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0)
        return int64_t(1000000) * par->frame_size / par->sample_rate;
    AVRational rate = ist.Stream->r_frame_rate;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && rate.num > 0)
        return int64_t(1000000) * rate.den / rate.num;
    return 0;
}

// A decoded picture's time in the stream's time base: the decoder's best effort, unless that
// is missing or not after the last picture's, when the picture follows the last one by its
// duration. Encoders and muxers take these times as they are, and refuse repeats.
int64_t PictureTime(TInputStreamState& ist, const AVFrame* frame) {
    const AVRational timeBase = ist.Stream->time_base;
    int64_t when = frame->best_effort_timestamp;
    if (ist.LastPicture != AV_NOPTS_VALUE && (when == AV_NOPTS_VALUE || when <= ist.LastPicture))
        when = ist.LastPicture + ist.LastPictureDuration;
    else if (when == AV_NOPTS_VALUE)
        when = av::av_rescale_q(ist.NextPts, TimeBaseQ, timeBase);
    ist.LastPicture = when;
    const int64_t duration = frame->pkt_duration > 0
                                 ? frame->pkt_duration
                                 : FrameInterval(ist.Stream, ist.Stream->time_base);
    ist.LastPictureDuration = std::max<int64_t>(duration, 1);
    return when;
}

// MPEG-1/2 video: the temporal reference of the packet's first picture header (the 10 bits
// after its start code), and whether a GOP header comes before it; -1 when there is none.
int TemporalReference(const AVPacket& packet, bool& gopStart) {
    const uint8_t* data = packet.data;
    for (int i = 0; i + 5 < packet.size; ++i) {
        if (data[i] || data[i + 1] || data[i + 2] != 1)
            continue;
        if (data[i + 3] == 0xB8)
            gopStart = true;
        else if (data[i + 3] == 0x00)
            return data[i + 4] << 2 | data[i + 5] >> 6;
    }
    return -1;
}

// The pts of an MPEG-1/2 picture. The temporal reference is its place in display order within
// its GOP, so it shows that many frames after the GOP's first displayed picture; that time is
// learnt from any packet of the GOP that has a pts. Rips give a pts to only a few packets.
int64_t MpegPictureTime(TInputStreamState& ist, const AVPacket& packet, int64_t dts) {
    bool gopStart = false;
    const int reference = TemporalReference(packet, gopStart);
    const int64_t frame = FrameInterval(ist.Stream, ist.Stream->time_base);
    if (reference < 0 || frame <= 0)
        return packet.pts;
    if (gopStart || ist.GopStartDts == AV_NOPTS_VALUE) {
        ist.GopStartDts = dts;
        ist.GopBase = AV_NOPTS_VALUE;
    }
    if (packet.pts != AV_NOPTS_VALUE) {
        ist.GopBase = packet.pts - reference * frame;
        return packet.pts;
    }
    // No pts in the GOP yet: with reordering its first displayed picture shows one frame after
    // its first packet is decoded, at once without.
    const int64_t base =
        ist.GopBase != AV_NOPTS_VALUE
            ? ist.GopBase
            : ist.GopStartDts + (ist.Stream->codecpar->video_delay > 0 ? frame : 0);
    return std::max(base + reference * frame, dts);
}

// The times copies of the packet take, in the stream's time base. A missing dts follows the
// last packet's; a missing pts is worked out for MPEG-1/2 video, and is the dts where nothing
// is reordered. Muxers refuse packets without times, or whose times repeat.
void DeriveCopyTimes(TInputStreamState& ist, const AVPacket& packet) {
    const AVCodecParameters* par = ist.Stream->codecpar;
    const AVRational timeBase = ist.Stream->time_base;
    const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO;
    const bool mpeg = video && (par->codec_id == AV_CODEC_ID_MPEG1VIDEO ||
                                par->codec_id == AV_CODEC_ID_MPEG2VIDEO);
    int64_t dts = packet.dts;
    // A packet with a pts but no dts (Matroska's first reordered pictures) goes at the time the
    // reading has reached, as the demuxer meant; one with neither follows the last.
    if (dts == AV_NOPTS_VALUE)
        dts = (mpeg || packet.pts == AV_NOPTS_VALUE) && ist.LastDts != AV_NOPTS_VALUE
                  ? ist.LastDts + ist.LastDuration
                  : av::av_rescale_q(ist.Pts, TimeBaseQ, timeBase);
    int64_t pts = packet.pts;
    if (mpeg)
        pts = MpegPictureTime(ist, packet, dts);
    else if (pts == AV_NOPTS_VALUE && (!video || par->video_delay == 0))
        pts = dts;
    ist.CopyDts = ist.LastDts = dts;
    ist.CopyPts = pts;
    const int64_t duration =
        packet.duration > 0 ? packet.duration
                            : av::av_rescale_q(PacketDuration(ist, packet), TimeBaseQ, timeBase);
    ist.LastDuration = std::max<int64_t>(duration, 1);
}

} // namespace

int TTranscodeRun::OutputPacket(TInputStreamState& ist, int istIndex,
                                std::vector<TOutputStreamState>& ostTable, const AVPacket* packet) {
    if (ist.NextPts == AV_NOPTS_VALUE)
        ist.NextPts = ist.Pts;
    if (packet && packet->dts != AV_NOPTS_VALUE)
        ist.Pts = ist.NextPts = av::av_rescale_q(packet->dts, ist.Stream->time_base, TimeBaseQ);
    if (packet && ist.Copied) {
        DeriveCopyTimes(ist, *packet);
        // Nothing decoded times a stream that is only copied: its copies' times do.
        if (packet->dts == AV_NOPTS_VALUE && !ist.DecodingNeeded)
            ist.Pts = ist.NextPts = av::av_rescale_q(ist.CopyDts, ist.Stream->time_base, TimeBaseQ);
    }
    const bool outputDue = S.Timing.StartTime == 0 || ist.Pts >= S.Timing.StartTime;

    if (ist.DecodingNeeded) {
        AVCodecContext* decoder = ist.Decoder.get();
        if (decoder->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            // Subtitle decoders hold nothing back: nothing to drain at the end.
            if (packet) {
                // Shared with the encode side, which encodes it for each stream it goes to.
                auto subtitle = std::make_shared<TSubtitle>();
                int got = 0;
                if (av::avcodec_decode_subtitle2(decoder, subtitle->Get(), &got,
                                                 const_cast<AVPacket*>(packet)) < 0)
                    return -1;
                ist.NextPts += PacketDuration(ist, *packet);
                if (got && (S.Timing.StartTime == 0 || ist.Pts >= S.Timing.StartTime))
                    DispatchDecoded(ist, istIndex, ostTable, nullptr, subtitle, packet->pts);
            }
        } else {
            if (packet)
                ++ist.PacketsDecoded;
            if (const int sent = av::avcodec_send_packet(decoder, packet); sent < 0 && packet) {
                ist.LastDecodeError = sent;
                return -1;
            }
            AVFrame* frame = Session.Run->DecodedFrame.get();
            while (true) {
                int rc = av::avcodec_receive_frame(decoder, frame);
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                    break;
                if (rc < 0) {
                    ist.LastDecodeError = rc;
                    return -1;
                }
                ++ist.FramesDecoded;
                if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags)
                    ++Session.Run->DecodeDamage;
                const AVRational timeBase = ist.Stream->time_base;
                if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
                    // Filter chains take the picture's time from the picture itself.
                    frame->pts = frame->best_effort_timestamp = PictureTime(ist, frame);
                    ist.Pts = av::av_rescale_q(frame->pts, timeBase, TimeBaseQ);
                    ist.NextPts =
                        ist.Pts + av::av_rescale_q(ist.LastPictureDuration, timeBase, TimeBaseQ);
                } else {
                    const int64_t when = frame->best_effort_timestamp;
                    ist.Pts = when != AV_NOPTS_VALUE ? av::av_rescale_q(when, timeBase, TimeBaseQ)
                                                     : ist.NextPts;
                    if (decoder->codec_type == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0)
                        ist.NextPts =
                            ist.Pts + int64_t(1000000) * frame->nb_samples / frame->sample_rate;
                    else if (frame->pkt_duration > 0)
                        ist.NextPts =
                            ist.Pts + av::av_rescale_q(frame->pkt_duration, timeBase, TimeBaseQ);
                }
                if (decoder->codec_type == AVMEDIA_TYPE_VIDEO)
                    TPictureHooks(Session).PreProcess(ist, frame);
                if (S.Timing.StartTime == 0 || ist.Pts >= S.Timing.StartTime)
                    DispatchDecoded(ist, istIndex, ostTable, frame, nullptr, AV_NOPTS_VALUE);
                av::av_frame_unref(frame);
            }
        }
    } else if (packet) {
        ist.NextPts += PacketDuration(ist, *packet);
    }

    // Real-time pacing: the data waits until its time has come, in steps a stop can end.
    if (ist.RateEmu && packet) {
        if (ist.RateEmuFrame == 0) {
            ist.RateEmuBase = ist.Pts;
            ist.RateEmuStart = av::av_gettime_relative();
        }
        while (!Session.StopRequested) {
            int64_t ahead =
                (ist.Pts - ist.RateEmuBase) - (av::av_gettime_relative() - ist.RateEmuStart);
            if (ahead <= 50000)
                break;
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::min<int64_t>(ahead, 100000)));
        }
        ++ist.RateEmuFrame;
    }
    if (packet && outputDue)
        for (TOutputStreamState& ost : ostTable)
            if (ost.SourceIndex == istIndex && !ost.EncodingNeeded)
                CopyPacket(ist, ost, *packet);
    if (!packet) {
        for (TOutputStreamState& ost : ostTable)
            if (ost.SourceIndex == istIndex && ost.FilterGraph)
                TVideoPath(Session).Filter(ost, ist, nullptr);
            else if (ost.SourceIndex == istIndex && ost.AudioGraph)
                TAudioPath(Session).Filter(ost, ist, nullptr);
        FlushEncoders(istIndex, ostTable);
    }
    return 0;
}

void TTranscodeRun::DispatchDecoded(TInputStreamState& ist, int istIndex,
                                    std::vector<TOutputStreamState>& ostTable, AVFrame* frame,
                                    const std::shared_ptr<TSubtitle>& subtitle, int64_t packetPts) {
    for (TOutputStreamState& ost : ostTable) {
        if (ost.SourceIndex != istIndex || !ost.EncodingNeeded)
            continue;
        switch (ost.Setup->Codec->codec_type) {
        case AVMEDIA_TYPE_SUBTITLE:
            if (subtitle)
                DoSubtitleOut(ost, ist, subtitle, packetPts);
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (frame && !S.Sound.AudioFilters.empty())
                TAudioPath(Session).Filter(ost, ist, frame);
            else if (frame)
                DoFrameOut(ost, ist, frame);
            break;
        case AVMEDIA_TYPE_VIDEO:
            if (frame && ost.FilterGraph)
                TVideoPath(Session).Filter(ost, ist, frame);
            else if (frame)
                DoFrameOut(ost, ist, frame);
            break;
        default:
            throw FFMpegException("invalid codec_type");
        }
    }
}

void TTranscodeRun::DoFrameOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    if (ost.Setup->Codec->codec_type == AVMEDIA_TYPE_AUDIO) {
        TAudioPath(Session).Out(ost, ist, frame);
        return;
    }
    int size = TVideoPath(Session).Out(ost, ist, frame);
    if (S.Diagnostics.VStatsFileName)
        SubmitVideoStats(ost, size);
}

void TTranscodeRun::CopyPacket(TInputStreamState& ist, TOutputStreamState& ost,
                               const AVPacket& packet) {
    // Copies start at a key frame.
    if (ost.FrameNumber == 0 && !(packet.flags & AV_PKT_FLAG_KEY))
        return;
    AVPacket* copy = Session.Run->CopiedPacket.get();
    if (av::av_packet_ref(copy, &packet) < 0)
        throw FFMpegException("av_mallocz fail");
    const AVRational from = ist.Stream->time_base, to = ost.Stream->time_base;
    copy->stream_index = ost.Index;
    copy->pts =
        ist.CopyPts != AV_NOPTS_VALUE ? av::av_rescale_q(ist.CopyPts, from, to) : AV_NOPTS_VALUE;
    copy->dts = av::av_rescale_q(ist.CopyDts, from, to);
    const AVMediaType type = ost.Stream->codecpar->codec_type;
    // A picture without a duration would be cut from the end of an MP4.
    copy->duration = packet.duration > 0 || type != AVMEDIA_TYPE_VIDEO
                         ? av::av_rescale_q(packet.duration, from, to)
                         : av::av_rescale_q(PacketDuration(ist, packet), TimeBaseQ, to);
    copy->time_base = to;
    if (type == AVMEDIA_TYPE_VIDEO)
        ost.SyncOpts += 1;
    SubmitWrite(ost, copy, type == AVMEDIA_TYPE_AUDIO ? packet.size : 0,
                type == AVMEDIA_TYPE_VIDEO ? packet.size : 0);
    av::av_packet_unref(copy);
    ost.FrameNumber += 1;
}

void TTranscodeRun::FlushEncoders(int istIndex, std::vector<TOutputStreamState>& ostTable) {
    for (TOutputStreamState& ost : ostTable) {
        if (ost.SourceIndex != istIndex || !ost.EncodingNeeded)
            continue;
        AVCodecContext* encoder = ost.Setup->Codec.get();
        // Subtitle encoders keep nothing back; audio and video ones drain their delay.
        if (encoder->codec_type == AVMEDIA_TYPE_SUBTITLE)
            continue;
        if (encoder->codec_type == AVMEDIA_TYPE_AUDIO)
            TAudioPath(Session).Flush(ost);
        else
            TVideoPath(Session).HoldLast(ost);
        SubmitEncode(ost, nullptr);
    }
}

} // namespace tessaly
