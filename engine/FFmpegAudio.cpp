// The audio output path: sync by silence, discarding or drift compensation; channel, rate and
// sample-format conversion; framing to the encoder's frame size; encoding.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVCodecHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/SwResampleHlpr.h"
#include "media/TextFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace tessaly {

namespace {

// Silence is written and encoded this many samples at a time.
constexpr int64_t SilencePiece = 32768;

// Scales samples by volume / 256, clipping integer formats; the 16-bit rule of the old engine
// is (sample × volume + 128) >> 8.
template <typename T>
void ScaleInteger(uint8_t* data, int count, int volume, int64_t low, int64_t high,
                  int64_t bias = 0) {
    T* samples = reinterpret_cast<T*>(data);
    for (int i = 0; i < count; ++i) {
        int64_t centred = int64_t(samples[i]) - bias;
        int64_t value = (centred * volume + 128) >> 8;
        samples[i] = T(std::clamp(value, low, high) + bias);
    }
}

template <typename T> void ScaleReal(uint8_t* data, int count, int volume) {
    T* samples = reinterpret_cast<T*>(data);
    for (int i = 0; i < count; ++i)
        samples[i] = samples[i] * T(volume) / T(UnityVolume);
}

// LAME aborts the whole process on float samples far past full scale, which a damaged source
// can decode to: they are held at full scale (NaN as silence), as an integer format holds them.
void HoldAtFullScale(AVFrame* frame) {
    const AVSampleFormat format = AVSampleFormat(frame->format);
    if (av::av_get_packed_sample_fmt(format) != AV_SAMPLE_FMT_FLT)
        return;
    const bool planar = av::av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    const int count = frame->nb_samples * (planar ? 1 : channels);
    for (int plane = 0; plane < (planar ? channels : 1); ++plane) {
        float* samples = reinterpret_cast<float*>(frame->extended_data[plane]);
        for (int i = 0; i < count; ++i)
            samples[i] = std::isnan(samples[i]) ? 0.0f : std::clamp(samples[i], -1.0f, 1.0f);
    }
}

void ApplyVolume(AVFrame* frame, int volume) {
    const AVSampleFormat format = AVSampleFormat(frame->format);
    const bool planar = av::av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    const int planes = planar ? channels : 1;
    const int count = frame->nb_samples * (planar ? 1 : channels);
    for (int p = 0; p < planes; ++p) {
        uint8_t* data = frame->extended_data[p];
        switch (av::av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            ScaleInteger<uint8_t>(data, count, volume, -128, 127, 128);
            break;
        case AV_SAMPLE_FMT_S16:
            ScaleInteger<int16_t>(data, count, volume, INT16_MIN, INT16_MAX);
            break;
        case AV_SAMPLE_FMT_S32:
            ScaleInteger<int32_t>(data, count, volume, INT32_MIN, INT32_MAX);
            break;
        case AV_SAMPLE_FMT_FLT:
            ScaleReal<float>(data, count, volume);
            break;
        case AV_SAMPLE_FMT_DBL:
            ScaleReal<double>(data, count, volume);
            break;
        default:
            break;
        }
    }
}

} // namespace

void TAudioPath::SetUp(TOutputStreamState& ost, TInputStreamState& ist) {
    const AVCodecContext* codec = ost.Setup->Codec.get();
    const AVCodecParameters* in = ist.Stream->codecpar;
    ost.Fifo.reset(av::av_audio_fifo_alloc(codec->sample_fmt, codec->ch_layout.nb_channels, 1024));
    ost.Converted.reset(av::av_frame_alloc());
    ost.AudioFrame.reset(av::av_frame_alloc());
    if (!ost.Fifo || !ost.Converted || !ost.AudioFrame)
        throw FFMpegException("av_fifo_init fail");
    ost.SoundByCount =
        std::strcmp(Session.OutputFiles[ost.FileIndex]->Context->oformat->name, "avi") == 0;
    // Today's resampler also converts sample formats and layouts: it is needed whenever
    // anything differs, and for drift compensation.
    ost.AudioResample = codec->sample_rate != in->sample_rate || S.Sound.AudioSyncMethod > 1 ||
                        codec->sample_fmt != in->format ||
                        codec->ch_layout.nb_channels != in->ch_layout.nb_channels;
    if (S.Sound.AudioFilters.empty())
        return;
    // The chain hands over sound in the encoder's format: a resampler only for drift.
    ost.AudioResample = S.Sound.AudioSyncMethod > 1;
    // Built now from what the stream says, so that a wrong chain fails before the run; the
    // first frame rebuilds it when it says otherwise.
    if (in->sample_rate > 0 && in->format >= 0 && in->ch_layout.nb_channels > 0) {
        TFramePtr shape(av::av_frame_alloc());
        if (!shape || av::av_channel_layout_copy(&shape->ch_layout, &in->ch_layout) < 0)
            throw FFMpegException("av_malloc failed");
        shape->format = in->format;
        shape->sample_rate = in->sample_rate;
        if (shape->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av::av_channel_layout_uninit(&shape->ch_layout);
            av::av_channel_layout_default(&shape->ch_layout, in->ch_layout.nb_channels);
        }
        ConfigureAudioFilters(ost, shape.get());
    }
}

void TAudioPath::Out(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    // Full up to the recording time: what comes after is left out, and the stream's times
    // stay where they ended for what the fifo still holds.
    if (SamplesBeforeTheEnd(ost) == 0)
        return;
    AVCodecContext* encoder = ost.Setup->Codec.get();
    const int outRate = encoder->sample_rate;
    const int inRate = frame->sample_rate;
    const int inChannels = frame->ch_layout.nb_channels;
    const int64_t fifoSamples = av::av_audio_fifo_size(ost.Fifo.get());
    const double syncTime = double(ost.SyncSource->Pts - S.Timing.StartTime) / 1000000;
    int skip = 0;        // input samples to drop from the start of the frame
    int64_t silence = 0; // output samples of silence to put before it

    // The decoder has the last word on what it delivers.
    if (frame->format != encoder->sample_fmt || inRate != outRate ||
        av::av_channel_layout_compare(&frame->ch_layout, &encoder->ch_layout) != 0)
        ost.AudioResample = true;
    const TOutputStreamState::TAudioShape shape = AudioShapeOf(frame);
    if (ost.AudioResample && (!ost.Resampler || !(ost.ResamplerInput == shape))) {
        // Samples the old resampler still holds belong before this frame's.
        if (ost.Resampler)
            DrainResampler(ost);
        SwrContext* made = nullptr;
        const int rc = av::swr_alloc_set_opts2(&made, &encoder->ch_layout, encoder->sample_fmt,
                                               outRate, &frame->ch_layout,
                                               AVSampleFormat(frame->format), inRate, 0, nullptr);
        TSwrContextPtr swr(made);
        if (rc < 0 || av::swr_init(swr.get()) < 0) {
            throw FFMpegException(FormatText("Can not resample %d channels @ %d Hz to %d channels "
                                             "@ %d Hz",
                                             inChannels, inRate, encoder->ch_layout.nb_channels,
                                             outRate));
        }
        ost.Resampler = std::move(swr);
        ost.ResamplerInput = shape;
    }

    // Sound placed by its count keeps its times only by what is written before it.
    const int syncMethod = S.Sound.AudioSyncMethod != 0 ? S.Sound.AudioSyncMethod
                           : ost.SoundByCount           ? 1
                                                        : 0;
    if (syncMethod != 0) {
        double delta = syncTime * outRate - double(ost.SyncOpts) - double(fifoSamples);
        const double idelta = delta * inRate / outRate;
        if (std::fabs(delta) > 50) {
            if (ist.IsStart || std::fabs(delta) > S.Sound.AudioDriftThreshold * outRate) {
                if (idelta < 0) {
                    skip = int(std::min<double>(-idelta, frame->nb_samples));
                    if (S.Diagnostics.Verbose > 2)
                        Session.Log(1, FormatText("discarding %d audio samples", int(-delta)));
                    ist.IsStart = false;
                    if (skip >= frame->nb_samples)
                        return;
                } else {
                    // All of it before this frame, or the frame would play early.
                    ist.IsStart = false;
                    silence = av::av_rescale(int64_t(idelta), outRate, inRate);
                    if (S.Diagnostics.Verbose > 2)
                        Session.Log(1,
                                    FormatText("adding %d audio samples of silence", int(delta)));
                }
            } else if (syncMethod > 1 && ost.Resampler) {
                int comp = std::clamp(int(delta), -syncMethod, syncMethod);
                if (S.Diagnostics.Verbose > 2)
                    Session.Log(1,
                                FormatText("compensating audio timestamp drift:%f compensation:%d "
                                           "in:%d",
                                           delta, comp, outRate));
                av::swr_set_compensation(ost.Resampler.get(), comp, outRate);
            }
        }
    } else {
        // Sound goes at the times its source states, but a frame stated a little off the
        // count (a DVD's sound frames straddling its packets are read one frame late, then on
        // time again) follows on from the last, and sound never goes back over what was
        // written: a stated gap is kept from the drift threshold on.
        const int64_t stated = std::llrint(syncTime * outRate) - fifoSamples;
        const int64_t tolerance = std::llrint(S.Sound.AudioDriftThreshold * outRate);
        if (!ost.SoundPlaced || stated > ost.SyncOpts + tolerance)
            ost.SyncOpts = stated;
        ost.SoundPlaced = true;
    }
    // A gap is filled only up to the recording time, as pictures are: a broken timestamp would
    // otherwise give hours of silence before the loop looks at the time again.
    if (silence > 0 && S.Timing.RecordingTime != INT64_MAX) {
        const int64_t room =
            av::av_rescale(S.Timing.RecordingTime, outRate, 1000000) - ost.SyncOpts - fifoSamples;
        silence = std::clamp<int64_t>(room, 0, silence);
    }

    // In pieces, each encoded before the next: a long gap never sits in memory whole.
    while (silence > 0 && !Session.StopRequested) {
        const int piece = int(std::min<int64_t>(silence, SilencePiece));
        AVFrame* quiet = ost.Converted.get();
        av::av_frame_unref(quiet);
        quiet->format = encoder->sample_fmt;
        quiet->nb_samples = piece;
        if (av::av_channel_layout_copy(&quiet->ch_layout, &encoder->ch_layout) < 0 ||
            av::av_frame_get_buffer(quiet, 0) < 0)
            throw FFMpegException("av_malloc failed");
        av::av_samples_set_silence(quiet->extended_data, 0, quiet->nb_samples,
                                   encoder->ch_layout.nb_channels, encoder->sample_fmt);
        if (av::av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void**>(quiet->extended_data),
                                    quiet->nb_samples) < quiet->nb_samples)
            throw FFMpegException("av_fifo_realloc2() failed");
        silence -= piece;
        EncodeWholeFrames(ost);
    }

    // Into the encoder's format: through the resampler, or as decoded.
    AVFrame* converted = frame;
    const int bytesPerSample = av::av_get_bytes_per_sample(AVSampleFormat(frame->format));
    const bool planar = av::av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    std::vector<const uint8_t*>& input = ost.AudioPlanes;
    input.resize(size_t(planar ? inChannels : 1));
    for (size_t p = 0; p < input.size(); ++p)
        input[p] =
            frame->extended_data[p] + size_t(skip) * bytesPerSample * (planar ? 1 : inChannels);
    const int inSamples = frame->nb_samples - skip;
    if (ost.AudioResample) {
        AVFrame* out = ResamplerOutput(ost, inSamples);
        int got = av::swr_convert(ost.Resampler.get(), out->extended_data, out->nb_samples,
                                  input.data(), inSamples);
        if (got < 0) {
            if (S.Diagnostics.ExitOnError)
                throw FFMpegException("av_audio_convert() failed");
            Session.Log(0, "av_audio_convert() failed");
            return;
        }
        if (S.Sound.AudioVolume != UnityVolume) {
            int keep = out->nb_samples;
            out->nb_samples = got;
            ApplyVolume(out, S.Sound.AudioVolume);
            out->nb_samples = keep;
        }
        got = std::min(got, SamplesBeforeTheEnd(ost));
        if (got > 0 && av::av_audio_fifo_write(
                           ost.Fifo.get(), reinterpret_cast<void**>(out->extended_data), got) < got)
            throw FFMpegException("av_fifo_realloc2() failed");
    } else {
        if (S.Sound.AudioVolume != UnityVolume) {
            if (av::av_frame_make_writable(converted) < 0)
                throw FFMpegException("av_malloc failed");
            ApplyVolume(converted, S.Sound.AudioVolume);
            for (size_t p = 0; p < input.size(); ++p)
                input[p] = converted->extended_data[p] +
                           size_t(skip) * bytesPerSample * (planar ? 1 : inChannels);
        }
        const int kept = std::min(inSamples, SamplesBeforeTheEnd(ost));
        if (kept > 0 &&
            av::av_audio_fifo_write(ost.Fifo.get(),
                                    reinterpret_cast<void**>(const_cast<uint8_t**>(input.data())),
                                    kept) < kept)
            throw FFMpegException("av_fifo_realloc2() failed");
    }

    EncodeWholeFrames(ost);
}

// Encoders of fixed frame size take whole frames; the others take what there is.
void TAudioPath::EncodeWholeFrames(TOutputStreamState& ost) {
    const AVCodecContext* encoder = ost.Setup->Codec.get();
    const bool fixed = encoder->frame_size > 0 &&
                       !(encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    while (true) {
        const int available = av::av_audio_fifo_size(ost.Fifo.get());
        const int take = fixed ? encoder->frame_size : available;
        if (available <= 0 || available < take)
            break;
        EncodeFromFifo(ost, take);
    }
}

AVFrame* TAudioPath::ResamplerOutput(TOutputStreamState& ost, int inSamples) {
    const AVCodecContext* encoder = ost.Setup->Codec.get();
    AVFrame* out = ost.Converted.get();
    const int room = av::swr_get_out_samples(ost.Resampler.get(), inSamples);
    if (room < 0)
        throw FFMpegException("av_malloc failed");
    // The buffer serves every call while it is large enough.
    if (out->nb_samples < room || out->format != encoder->sample_fmt || !out->buf[0]) {
        av::av_frame_unref(out);
        out->format = encoder->sample_fmt;
        out->nb_samples = std::max(room, 4096);
        if (av::av_channel_layout_copy(&out->ch_layout, &encoder->ch_layout) < 0 ||
            av::av_frame_get_buffer(out, 0) < 0)
            throw FFMpegException("av_malloc failed");
    }
    return out;
}

// Samples the stream may still take before the recording time. The loop stops reading on
// what is written, which lags what is encoded (the muxer waits for a picture encoder's
// delayed packets): sound past the time is left out here, as pictures are.
int TAudioPath::SamplesBeforeTheEnd(const TOutputStreamState& ost) const {
    if (S.Timing.RecordingTime == INT64_MAX)
        return INT_MAX;
    const int rate = ost.Setup->Codec->sample_rate;
    const int64_t room = av::av_rescale(S.Timing.RecordingTime, rate, 1000000) - ost.SyncOpts -
                         av::av_audio_fifo_size(ost.Fifo.get());
    return int(std::clamp<int64_t>(room, 0, INT_MAX));
}

// Moves what a resampler still holds (filter delay, rate conversion) into the fifo.
void TAudioPath::DrainResampler(TOutputStreamState& ost) {
    AVFrame* out = ResamplerOutput(ost, 0);
    const int got = std::min(
        av::swr_convert(ost.Resampler.get(), out->extended_data, out->nb_samples, nullptr, 0),
        SamplesBeforeTheEnd(ost));
    if (got > 0 && av::av_audio_fifo_write(ost.Fifo.get(),
                                           reinterpret_cast<void**>(out->extended_data), got) < got)
        throw FFMpegException("av_fifo_realloc2() failed");
}

void TAudioPath::EncodeFromFifo(TOutputStreamState& ost, int samples) {
    AVCodecContext* encoder = ost.Setup->Codec.get();
    AVFrame* piece = ost.AudioFrame.get();
    // The buffer serves the next piece of the same size; one an encoder (or the encode
    // thread) still holds is replaced: every sample is written again.
    if (piece->nb_samples != samples || !piece->buf[0] || !av::av_frame_is_writable(piece)) {
        av::av_frame_unref(piece);
        piece->format = encoder->sample_fmt;
        piece->nb_samples = samples;
        piece->sample_rate = encoder->sample_rate;
        if (av::av_channel_layout_copy(&piece->ch_layout, &encoder->ch_layout) < 0 ||
            av::av_frame_get_buffer(piece, 0) < 0)
            throw FFMpegException("av_malloc failed");
    }
    av::av_audio_fifo_read(ost.Fifo.get(), reinterpret_cast<void**>(piece->extended_data), samples);
    if (std::strcmp(encoder->codec->name, "libmp3lame") == 0)
        HoldAtFullScale(piece);
    piece->pts = ost.SyncOpts;
    Session.Run->Transcoder->SubmitEncode(ost, piece);
    ost.SyncOpts += samples;
}

void TAudioPath::Flush(TOutputStreamState& ost) {
    AVCodecContext* encoder = ost.Setup->Codec.get();
    const int rest = ost.Fifo ? av::av_audio_fifo_size(ost.Fifo.get()) : 0;
    if (rest <= 0)
        return;
    // A short last frame only for encoders that take one; others would refuse it.
    if (encoder->frame_size > 0 &&
        !(encoder->codec->capabilities &
          (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)))
        return;
    EncodeFromFifo(ost, rest);
}

} // namespace tessaly
