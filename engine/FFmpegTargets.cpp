// Target presets: the settings of the video CD, super video CD, DVD and DV families.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/TextFormat.h"

#include <cmath>
#include <cstring>

namespace tessaly {

namespace {

// Turns a target name such as "pal-dvd" into the individual encoder, muxer, size and sound
// settings it implies. SetTarget splits the text into a norm and a kind. ApplyTarget settles the
// norm, finds the row for the kind and passes its values to the option setters. When the text
// names no norm, the configured frame rate and then the open inputs decide it, so those have to be
// in place before the call. In a row, a null pointer, a zero preload or a false flag leaves that
// setting alone.
struct TTargetPreset {
    const char* Kind = nullptr;
    const char* VideoCodec = nullptr; // nullptr: unchanged
    const char* AudioCodec = nullptr;
    const char* Format = nullptr;
    const char* Size[2] = {}; // PAL, other
    const char* Gop[2] = {};
    const char* BitRate = nullptr;
    const char* MaxRate = nullptr;
    const char* MinRate = nullptr;
    const char* BufSize = nullptr;
    const char* EncoderOption = nullptr; // set to 1 on the video encoder's own options
    const char* AudioBitRate = nullptr;
    // Passed on without a test, unlike the pointers, so each row needs a value of its own.
    int SampleRate = 0;
    bool StereoAlways = false; // else only mono becomes stereo
    bool StereoFromMono = false;
    const char* PacketSize = nullptr;
    const char* MuxRate = nullptr;
    float MuxPreload = 0; // 0: unchanged
    const char* DefaultAspect = nullptr;
};

// Initializers must keep the order of the struct's members. The two DV rows differ only in Kind;
// ApplyTarget picks their pixel formats by comparing that name, so renaming a row means changing
// it there too.
const TTargetPreset Presets[] = {
    {.Kind = "vcd",
     .VideoCodec = "mpeg1video",
     .AudioCodec = "mp2",
     .Format = "vcd",
     .Size = {"352x288", "352x240"},
     .Gop = {"15", "18"},
     .BitRate = "1150000",
     .MaxRate = "1150000",
     .MinRate = "1150000",
     .BufSize = "327680",
     .AudioBitRate = "224000",
     .SampleRate = 44100,
     .StereoAlways = true,
     .PacketSize = "2324",
     .MuxRate = "1411200",
     .MuxPreload = 0.44f,
     .DefaultAspect = "4:3"},
    {.Kind = "svcd",
     .VideoCodec = "mpeg2video",
     .AudioCodec = "mp2",
     .Format = "svcd",
     .Size = {"480x576", "480x480"},
     .Gop = {"15", "18"},
     .BitRate = "2040000",
     .MaxRate = "2516000",
     .MinRate = "0",
     .BufSize = "1835008",
     .EncoderOption = "scan_offset",
     .AudioBitRate = "224000",
     .SampleRate = 44100,
     .StereoFromMono = true,
     .PacketSize = "2324",
     .DefaultAspect = "4:3"},
    {.Kind = "dvd",
     .VideoCodec = "mpeg2video",
     .AudioCodec = "ac3",
     .Format = "dvd",
     .Size = {"720x576", "720x480"},
     .Gop = {"15", "18"},
     .BitRate = "6000000",
     .MaxRate = "9000000",
     .MinRate = "0",
     .BufSize = "1835008",
     .AudioBitRate = "448000",
     .SampleRate = 48000,
     .StereoFromMono = true,
     .PacketSize = "2048",
     .MuxRate = "10080000",
     .DefaultAspect = "16:9"},
    {.Kind = "dv",
     .Format = "dv",
     .Size = {"720x576", "720x480"},
     .SampleRate = 48000,
     .StereoAlways = true},
    {.Kind = "dv50",
     .Format = "dv",
     .Size = {"720x576", "720x480"},
     .SampleRate = 48000,
     .StereoAlways = true},
};

// 25000 is PAL; 29970 and 23976 are NTSC.
bool NormOfRate(double thousandths, TTargetNorm& norm) {
    // Rounding absorbs the 1001 fractions: 30000/1001 arrives as 29970.03 and matches, while a
    // plain 30 gives 30000 and does not.
    long rounded = std::lrint(thousandths);
    if (rounded == 25000) {
        norm = tnPal;
        return true;
    }
    // Both rates give tnNtsc; tnFilm comes only from an explicit norm or the fallback.
    if (rounded == 29970 || rounded == 23976) {
        norm = tnNtsc;
        return true;
    }
    // norm is left unset here, so callers must look at the result before using it.
    return false;
}

} // namespace

void TCustomFFmpeg::SetTarget(const std::string& text) {
    std::string kind = TrimText(text);
    std::string norm = "auto";
    for (const char* prefix : {"pal-", "ntsc-", "film-"}) {
        // Matches at position 0 only. For "pal-dvd" the norm becomes "pal", without its hyphen,
        // and the kind "dvd".
        if (kind.rfind(prefix, 0) == 0) {
            norm = std::string(prefix, std::strlen(prefix) - 1);
            kind = kind.substr(std::strlen(prefix));
            break;
        }
    }
    ApplyTarget(kind, norm, "ntsc");
}

void TCustomFFmpeg::ApplyTarget(const std::string& kind, const std::string& norm,
                                const std::string& fallback) {
    TTargetNorm target;
    if (norm == "pal") {
        target = tnPal;
    } else if (norm == "ntsc") {
        target = tnNtsc;
    } else if (norm == "film") {
        target = tnFilm;
    } else {
        // No rate at all (a sound-only input) leaves the norm to the inputs or the fallback.
        if (S.Picture.FrameRate.Den == 0 && S.Picture.FrameRate.Num != 0)
            throw FFMpegException("frame_rate is invalid.");
        bool decided =
            S.Picture.FrameRate.Den != 0 &&
            NormOfRate(double(S.Picture.FrameRate.Num) * 1000 / S.Picture.FrameRate.Den, target);
        for (size_t f = 0; f < InputFiles.size() && !decided; ++f)
            for (unsigned i = 0; i < InputFiles[f]->nb_streams && !decided; ++i) {
                const AVStream* stream = InputFiles[f]->streams[i];
                // The codec's time base is the inverse of the stream's average rate.
                AVRational rate = stream->avg_frame_rate;
                if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && rate.den)
                    decided = NormOfRate(double(int64_t(rate.num) * 1000) / rate.den, target);
            }
        if (!decided)
            target = fallback == "film" ? tnFilm : fallback == "ntsc" ? tnNtsc : tnPal;
        if (S.Diagnostics.Verbose > 0)
            Log(1, FormatText("Assuming %s for target.", target == tnPal ? "PAL" : "NTSC"));
    }

    const TTargetPreset* preset = nullptr;
    for (const TTargetPreset& candidate : Presets)
        if (kind == candidate.Kind)
            preset = &candidate;
    if (!preset)
        throw FFMpegException("Unknown target type");

    const int other = target == tnPal ? 0 : 1;
    if (preset->VideoCodec)
        SetOption("vcodec", preset->VideoCodec);
    if (preset->AudioCodec)
        SetOption("acodec", preset->AudioCodec);
    SessionConfig.SetOutputFormat(preset->Format);
    SetOption("s", preset->Size[other]);
    if (kind == "dv50")
        SetOption("pix_fmt", "yuv422p");
    else if (kind == "dv")
        SetOption("pix_fmt", target == tnPal ? "yuv420p" : "yuv411p");
    SetOption("r", target == tnPal ? "25" : target == tnNtsc ? "30000/1001" : "24000/1001");
    const std::pair<const char*, const char*> generic[] = {
        {"g", preset->Gop[other]},          {"b", preset->BitRate},
        {"maxrate", preset->MaxRate},       {"minrate", preset->MinRate},
        {"bufsize", preset->BufSize},       {"ab", preset->AudioBitRate},
        {"packetsize", preset->PacketSize}, {"muxrate", preset->MuxRate},
    };
    for (auto [name, value] : generic)
        if (value)
            SetLibraryOption(name, value);
    // Options the codec tables no longer hold: MPEG-2's scan offset is its encoder's own.
    if (preset->EncoderOption)
        S.Coding.VideoEncoderOptions.emplace_back(preset->EncoderOption, "1");
    SessionConfig.SetAudioSampleRate(preset->SampleRate);
    if (preset->StereoAlways || (preset->StereoFromMono && S.Sound.AudioChannels == 1))
        SessionConfig.SetAudioChannels(2);
    if (preset->MuxPreload > 0)
        S.Muxing.MuxPreload = preset->MuxPreload;
    if (preset->DefaultAspect && S.Picture.FrameAspectRatio == 0) {
        Log(1, FormatText("Assuming %s for aspect ratio", preset->DefaultAspect));
        SetOption("aspect", preset->DefaultAspect);
    }
}

} // namespace tessaly
