// Opening an input: forced format, capture parameters, stream information, start position,
// and the input's picture and sound parameters copied back into the settings.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/Orientation.h"
#include "media/TextFormat.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace tessaly {

namespace {

// What a raw or capture input is told about itself, from the settings.
void PutRawInputOptions(TDictionary& options, const TSessionSettings& S) {
    auto put = [&](const char* key, const std::string& value) {
        av::av_dict_set(options.Address(), key, value.c_str(), 0);
    };
    put("sample_rate", std::to_string(S.Sound.AudioSampleRate));
    put("channels", std::to_string(S.Sound.AudioChannels));
    if (S.Picture.FrameRate.Num && S.Picture.FrameRate.Den)
        put("framerate", std::to_string(S.Picture.FrameRate.Num) + "/" +
                             std::to_string(S.Picture.FrameRate.Den));
    int width = S.Picture.FrameWidth + S.Picture.PadLeft + S.Picture.PadRight;
    int height = S.Picture.FrameHeight + S.Picture.PadTop + S.Picture.PadBottom;
    if (width > 0 && height > 0)
        put("video_size", std::to_string(width) + "x" + std::to_string(height));
    if (S.Picture.FramePixFmt >= 0)
        if (const char* name = av::av_get_pix_fmt_name(AVPixelFormat(S.Picture.FramePixFmt)))
            put("pixel_format", name);
    if (S.NextFile.VideoChannel)
        put("channel", std::to_string(S.NextFile.VideoChannel));
    if (S.Picture.VideoStandard)
        put("standard", *S.Picture.VideoStandard);
}

} // namespace

namespace {

// Files named .rm or .rmvb (any leading part of ".rmvb") from RealMedia demuxers may report
// no pixel format; their pictures are planar 4:2:0.
bool LooksLikeRealMedia(const std::string& fileName) {
    std::string extension = std::filesystem::path(fileName).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The extension must be a beginning of ".rmvb": ".rm" and, after lowering, ".RMVB" pass, while
    // ".rmx" does not. An empty one is excluded first because it would be a beginning of anything.
    return !extension.empty() && std::string(".rmvb").rfind(extension, 0) == 0;
}

// The container's pixel aspect goes before the codec's. A picture of 720x576 with pixels of 16:15
// gives 720 * 16 / 15 / 576 = 1.33. With no size known the pixel aspect itself is returned, and
// with neither 4:3, so the result is not zero for lack of data.
float DisplayAspect(const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    AVRational sar =
        stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio : par->sample_aspect_ratio;
    double ratio = sar.num ? av_q2d(sar) : 0.0;
    if (par->width != 0 && par->height != 0)
        return static_cast<float>(ratio != 0 ? par->width * ratio / par->height
                                             : double(par->width) / par->height);
    return ratio != 0 ? static_cast<float>(ratio) : 4.0f / 3.0f;
}

} // namespace

// With several programs, the first that has both real video and sound is the one to take from.
// Null stands for no restriction: a single program, none, or none that is complete. InProgram then
// accepts any stream.
const AVProgram* TCustomFFmpeg::DefaultProgram(const AVFormatContext* input) {
    if (!input || input->nb_programs < 2)
        return nullptr;
    for (unsigned p = 0; p < input->nb_programs; ++p) {
        const AVProgram* program = input->programs[p];
        bool video = false, audio = false;
        for (unsigned j = 0; j < program->nb_stream_indexes; ++j) {
            const AVStream* stream = input->streams[program->stream_index[j]];
            const AVMediaType type = stream->codecpar->codec_type;
            // A cover picture is a video stream too, but it does not make a radio programme a
            // television one.
            video = video || (type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(stream));
            audio = audio || type == AVMEDIA_TYPE_AUDIO;
        }
        if (video && audio)
            return program;
    }
    return nullptr;
}

bool TCustomFFmpeg::InProgram(const AVProgram* program, unsigned streamIndex) {
    if (!program)
        return true;
    for (unsigned j = 0; j < program->nb_stream_indexes; ++j)
        if (program->stream_index[j] == streamIndex)
            return true;
    return false;
}

void TSessionConfig::TakeVideoSettings(const AVStream* stream, bool keepGiven) {
    const AVCodecParameters* par = stream->codecpar;
    const unsigned kept = keepGiven ? S.Given : 0;
    S.VideoSettingsFrom = stream;
    // Pictures turned upright show the source's height as their width.
    const bool sideways = S.Picture.AutoRotate && StreamOrientation(stream).Sideways();
    if (!(kept & gsFrameSize)) {
        S.Picture.FrameWidth = sideways ? par->height : par->width;
        S.Picture.FrameHeight = sideways ? par->width : par->height;
    }
    if (!(kept & gsAspect)) {
        const float aspect = DisplayAspect(stream);
        S.Picture.FrameAspectRatio = sideways && aspect > 0 ? 1 / aspect : aspect;
    }
    if (!(kept & gsPixFmt))
        S.Picture.FramePixFmt = par->format;
    if (!(kept & gsFrameRate))
        S.Picture.FrameRate = {stream->r_frame_rate.num, stream->r_frame_rate.den};
    S.Given &= kept | ~unsigned(gsFrameSize | gsFrameRate | gsAspect | gsPixFmt);
}

void TSessionConfig::TakeAudioSettings(const AVStream* stream, bool keepGiven) {
    const AVCodecParameters* par = stream->codecpar;
    const unsigned kept = keepGiven ? S.Given : 0;
    S.AudioSettingsFrom = stream;
    if (!(kept & gsChannels))
        S.Sound.AudioChannels = par->ch_layout.nb_channels;
    if (!(kept & gsSampleRate))
        S.Sound.AudioSampleRate = par->sample_rate;
    if (!(kept & gsSampleFmt))
        S.Sound.AudioSampleFmt = par->format;
    S.Given &= kept | ~unsigned(gsChannels | gsSampleRate | gsSampleFmt);
}

const AVStream* TOutputMaker::MappedSource(const TOutputFile& output, AVMediaType type) const {
    size_t index = output.Streams.size();
    for (const auto& made : Session.OutputFiles)
        index += made->Streams.size();
    if (index >= S.Muxing.StreamMaps.size())
        return nullptr;
    const TStreamMapEntry& map = S.Muxing.StreamMaps[index];
    if (map.FileIndex < 0 || map.FileIndex >= Session.InputFileCount() || map.StreamIndex < 0 ||
        unsigned(map.StreamIndex) >= Session.InputFiles[map.FileIndex]->nb_streams)
        return nullptr;
    const AVStream* stream = Session.InputFiles[map.FileIndex]->streams[map.StreamIndex];
    return stream->codecpar->codec_type == type ? stream : nullptr;
}

void TOutputMaker::FollowMappedSource(const TOutputFile& output, AVMediaType type) {
    const AVStream* stream = MappedSource(output, type);
    if (type == AVMEDIA_TYPE_VIDEO && stream && stream != S.VideoSettingsFrom)
        Session.SessionConfig.TakeVideoSettings(stream, true);
    else if (type == AVMEDIA_TYPE_AUDIO && stream && stream != S.AudioSettingsFrom)
        Session.SessionConfig.TakeAudioSettings(stream, true);
}

// Each stream of a newly opened input: what is discarded, and the picture and sound settings
// taken from its default streams.
void TCustomFFmpeg::TakeInputStreams(AVFormatContext* context, const std::string& fileName) {
    // The picture and sound settings come from the streams a conversion takes by default:
    // the first video that is not a cover picture and the first audio of the first input
    // that has them, never from a cover or a second track.
    // Of several programs, the one a conversion takes.
    const AVStream* video = nullptr;
    const AVStream* audio = nullptr;
    const AVProgram* program = DefaultProgram(context);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        AVCodecParameters* par = stream->codecpar;
        if (par->codec_type < AVMEDIA_TYPE_UNKNOWN || par->codec_type >= AVMEDIA_TYPE_NB)
            throw FFMpegException("invalid codec_type");
        const bool taken = InProgram(program, i);
        switch (par->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            if (!audio && taken)
                audio = stream;
            if (S.NextAudio.Disable)
                stream->discard = AVDISCARD_ALL;
            break;
        case AVMEDIA_TYPE_VIDEO: {
            if (par->format == AV_PIX_FMT_NONE && LooksLikeRealMedia(fileName))
                par->format = AV_PIX_FMT_YUV420P;
            if (!video && taken && !IsAttachedPicture(stream))
                video = stream;
            // The codec's own rate is the stream's average; the container's is r_frame_rate.
            AVRational codec = stream->avg_frame_rate, real = stream->r_frame_rate;
            if (codec.num && codec.den && av_cmp_q(codec, real) != 0 && S.Diagnostics.Verbose > 0)
                Log(1, FormatText("Seems stream %d codec frame rate differs from container "
                                  "frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
                                  int(i), av_q2d(codec), codec.num, codec.den, av_q2d(real),
                                  real.num, real.den));
            if (S.NextVideo.Disable)
                stream->discard = AVDISCARD_ALL;
            else if (S.Coding.VideoDiscard != 0)
                stream->discard = AVDiscard(S.Coding.VideoDiscard);
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            if (S.NextSubtitle.Disable)
                stream->discard = AVDISCARD_ALL;
            break;
        default:
            break;
        }
    }
    if (audio && !S.AudioSettingsFrom)
        SessionConfig.TakeAudioSettings(audio);
    if (video && !S.VideoSettingsFrom)
        SessionConfig.TakeVideoSettings(video);
}

bool TCustomFFmpeg::OpenAndReadInput(const std::string& fileName, TDictionary& options,
                                     AVCodecID videoId, AVCodecID audioId, AVCodecID subtitleId,
                                     TInputContextPtr& context) {
    context.reset(av::avformat_alloc_context());
    if (!context) {
        LastError = OpenErrorText(fileName, AVERROR(ENOMEM));
        return false;
    }
    ApplyGenericOptions(context.get(), FormatOptions.get(), AV_OPT_FLAG_DECODING_PARAM);
    context->video_codec_id = videoId;
    context->audio_codec_id = audioId;
    context->subtitle_codec_id = subtitleId;

    if (const int empty = CheckInputFile(fileName)) {
        LastError = OpenErrorText(fileName, empty);
        return false;
    }
    // The library frees the context when the open fails.
    AVFormatContext* raw = context.release();
    int rc = SourceGuard.Open(&raw, fileName, S.NextFile.InputFormat, options.Address());
    if (rc < 0) {
        LastError = OpenErrorText(fileName, rc);
        return false;
    }
    context.reset(raw);

    if (S.Muxing.ProgramId != 0)
        for (unsigned i = 0; i < context->nb_programs; ++i)
            if (context->programs[i]->id != S.Muxing.ProgramId)
                context->programs[i]->discard = AVDISCARD_ALL;

    {
        std::lock_guard guard(CodecLock());
        rc = av::avformat_find_stream_info(context.get(), nullptr);
    }
    if (rc < 0 && S.Diagnostics.Verbose >= 0) {
        LastError = FormatText("%s: could not find codec parameters", fileName.c_str());
        return false;
    }
    return true;
}

bool TCustomFFmpeg::OpenInputFile(const std::string& fileName) {
    return OpenInputFile(fileName, TOpenedInput());
}

bool TCustomFFmpeg::OpensAlike(const TOpenedInput& opened, const std::string& fileName,
                               const AVDictionary* rawOptions, AVCodecID videoId, AVCodecID audioId,
                               AVCodecID subtitleId) const {
    const AVFormatContext* context = opened.Get();
    if (!context || !context->url || fileName != context->url || !context->iformat)
        return false;
    if (S.NextFile.InputFormat && S.NextFile.InputFormat != context->iformat)
        return false;
    if (context->video_codec_id != videoId || context->audio_codec_id != audioId ||
        context->subtitle_codec_id != subtitleId)
        return false;
    // Programs left out are left out before the streams are read.
    if (S.Muxing.ProgramId != 0)
        return false;
    // A source opened as a URL is one only where this session allows protocols too.
    const bool ownWhitelist = std::find(S.OptionNames.begin(), S.OptionNames.end(),
                                        "protocol_whitelist") != S.OptionNames.end();
    if (!opened.ProtocolWhitelist().empty() && !ownWhitelist)
        return false;
    // Every option this session gives an input has the value the context was opened with.
    for (const std::string& name : S.OptionNames) {
        const AVOption* option = av::av_opt_find(FormatOptions.get(), name.c_str(), nullptr, 0, 0);
        if (!option || !(option->flags & AV_OPT_FLAG_DECODING_PARAM))
            continue;
        uint8_t* wanted = nullptr;
        uint8_t* had = nullptr;
        const int wantedRc = av::av_opt_get(FormatOptions.get(), name.c_str(), 0, &wanted);
        const int hadRc =
            av::av_opt_get(const_cast<AVFormatContext*>(context), name.c_str(), 0, &had);
        const TLibraryMemoryPtr<uint8_t> wantedText(wanted), hadText(had);
        if (wantedRc < 0 || hadRc < 0 || !wantedText != !hadText ||
            (wantedText && std::strcmp(reinterpret_cast<const char*>(wantedText.get()),
                                       reinterpret_cast<const char*>(hadText.get())) != 0))
            return false;
    }
    // A demuxer that reads a raw or capture input's own settings would have been told them.
    for (const AVDictionaryEntry* entry = nullptr;
         (entry = av::av_dict_get(rawOptions, "", entry, AV_DICT_IGNORE_SUFFIX));)
        if (av::av_opt_find(const_cast<AVFormatContext*>(context), entry->key, nullptr, 0,
                            AV_OPT_SEARCH_CHILDREN))
            return false;
    return true;
}

bool TCustomFFmpeg::OpenInputFile(const std::string& fileName, TOpenedInput opened) {
    bool seeked = false;
    // Pending input settings are cleared on every way out.
    struct TPendingClear {
        TSessionSettings& S;
        bool& Seeked;
        ~TPendingClear() {
            S.NextFile = {};
            S.NextVideo.CodecName.reset();
            S.NextAudio.CodecName.reset();
            S.NextSubtitle.CodecName.reset();
            if (Seeked)
                S.Timing.StartTime = 0;
        }
    } pendingClear{S, seeked};

    if (InputFileCount() >= MaxFiles) {
        LastError = FormatText("Too many input files, at most %d", MaxFiles);
        return false;
    }
    AVCodecID videoId = AV_CODEC_ID_NONE, audioId = AV_CODEC_ID_NONE, subtitleId = AV_CODEC_ID_NONE;
    if (!FindCodec(S.NextVideo.CodecName.value_or(""), AVMEDIA_TYPE_VIDEO, videoId, false) ||
        !FindCodec(S.NextAudio.CodecName.value_or(""), AVMEDIA_TYPE_AUDIO, audioId, false) ||
        !FindCodec(S.NextSubtitle.CodecName.value_or(""), AVMEDIA_TYPE_SUBTITLE, subtitleId, false))
        return false;
    if (S.Picture.PgmYuvInput)
        videoId = AV_CODEC_ID_PGMYUV;

    // Raw and capture inputs cannot describe themselves: they take these as open options;
    // other demuxers ignore them.
    TDictionary options;
    PutRawInputOptions(options, S);

    TInputContextPtr context;
    if (OpensAlike(opened, fileName, options.Get(), videoId, audioId, subtitleId)) {
        // Opened and read as this session would have: its rules and record come along, so
        // its later opens are still asked and the outputs still checked against its files.
        SourceGuard.TakeOver(*opened.Guard);
        context = std::move(opened.Context);
    } else {
        // Opened otherwise: closed before it is opened again.
        opened = TOpenedInput();
        if (!OpenAndReadInput(fileName, options, videoId, audioId, subtitleId, context))
            return false;
    }

    int64_t timestamp = S.Timing.StartTime;
    if (context->start_time != AV_NOPTS_VALUE)
        timestamp += context->start_time;
    if (S.Timing.StartTime != 0) {
        // A failed seek leaves the input at its start; the run then skips by timestamps.
        av::av_seek_frame(context.get(), -1, timestamp, AVSEEK_FLAG_BACKWARD);
        seeked = true;
    }

    TakeInputStreams(context.get(), fileName);

    if (context->duration != AV_NOPTS_VALUE) {
        int64_t milliseconds = context->duration / 1000;
        if (milliseconds > S.Timing.TotalOutputDuration)
            S.Timing.TotalOutputDuration =
                static_cast<int>(std::min<int64_t>(milliseconds, INT32_MAX));
    }
    InputSkips.push_back(S.Timing.StartTime);
    InputTsOffsets.push_back(S.Timing.CopyTs ? S.Timing.InputTsOffset
                                             : S.Timing.InputTsOffset - timestamp);
    InputRateEmu.push_back(S.NextFile.RateEmu != 0);
    if (S.Diagnostics.Verbose >= 0)
        av::av_dump_format(context.get(), InputFileCount(), fileName.c_str(), 0);
    InputFiles.push_back(std::move(context));
    return true;
}

} // namespace tessaly
