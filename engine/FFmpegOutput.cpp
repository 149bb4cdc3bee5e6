// Creating an output: its format, its streams with their encoder settings, its metadata and
// its muxer parameters. Nothing is written before the run.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// A sample aspect ratio from a display aspect and a picture size, terms at most 255.
AVRational SampleAspect(float displayAspect, int width, int height) {
    // A 16:9 display aspect on a 720x576 picture gives 1.7778 * 576 / 720 = 1.4222, which becomes
    // 64/45. With no size known the picture counts as 4:3, so a 4:3 display aspect gives square
    // pixels. A display aspect of 0 gives 0/1, FFmpeg's value for an unknown sample aspect.
    double ratio = width != 0 && height != 0 ? double(displayAspect) * height / width
                                             : double(displayAspect) * 3 / 4;
    return av::av_d2q(ratio, 255);
}

// Takes the file name without truncating an existing file: a missing file is created empty
// so that the name is taken; an existing one must be writable. The run writes the header.
bool ClaimOutputFile(const std::string& fileName, bool& createdEmpty) {
    // O_EXCL makes the test for an existing file and its creation one step, so success here proves
    // that this call made the file.
    int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        // FinishOutputs later relies on this to delete a file that was made only to hold the name
        // and stayed empty.
        createdEmpty = true;
        return true;
    }
    // Only an existing file gets the second try. With any other error errno keeps its value, which
    // ClaimOutput looks at to word its message.
    if (errno != EEXIST)
        return false;
    // A pipe nobody reads would hold the caller here: it fails now (ENXIO) instead.
    fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    // Without O_TRUNC the content of an existing file survives this test, so a setup that fails
    // later has not damaged it.
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Writing a file that is also being read would destroy it: the same file by device and inode,
// or, while the output does not exist yet, by path.
bool IsSameFile(std::string output, std::string input) {
    // Both names are reduced to local paths first, since stat and the path comparison below work
    // on file system paths and not on URLs.
    output = LocalPath(output);
    input = LocalPath(input);
    struct stat a {
    }, b{};
    // stat follows links, so a symbolic or hard link to the input is recognised under another name
    // too.
    if (::stat(output.c_str(), &a) == 0 && ::stat(input.c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    // weakly_canonical resolves the part of a path that exists and tidies the rest, so
    // "dir/../a.mp4" equals "a.mp4" even before the file is there. If either path cannot be
    // resolved, the files count as different.
    std::error_code ec1, ec2;
    const auto x = std::filesystem::weakly_canonical(output, ec1);
    const auto y = std::filesystem::weakly_canonical(input, ec2);
    return !ec1 && !ec2 && x == y;
}

// Searches one of FFmpeg's lists that end with a marker value. A null list contains nothing, and
// the marker itself is not found: asking for AV_PIX_FMT_NONE in a list ended by it gives false.
template <typename T> bool Lists(const T* list, T value, T end) {
    for (; list && *list != end; ++list)
        if (*list == value)
            return true;
    return false;
}

// 8 bits a sample, and for YUV chroma halved both ways: what phones, TVs and players decode.
bool PlayersTake(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(format);
    if (!desc || desc->nb_components == 0 || desc->comp[0].depth != 8)
        return false;
    // Grey pictures have fewer than three components and so do not count as YUV. They pass, like
    // RGB, on their 8 bits alone, while 8-bit 4:2:2 fails because its chroma is halved in width
    // only.
    const bool yuv = !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
    return !yuv || (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1);
}

// A format without a descriptor counts as YUV, so PlayerPixelFormat still looks for a widely
// playable YUV format when the source's is unknown. Grey and RGB formats do not count.
bool IsYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(format);
    return !desc || (!(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3);
}

// Codecs whose players decode 10-bit 4:2:0 (HEVC Main 10, AV1 Main, VP9 profile 2).
bool TenBitCodec(AVCodecID id) {
    return id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_AV1 || id == AV_CODEC_ID_VP9;
}

// The source's format when the encoder takes it and players do too; else, for a source deeper
// than 8 bits and a codec players decode at 10 bits, 10-bit 4:2:0; else the encoder's first
// 8-bit 4:2:0 format for a YUV source (10-bit or 4:2:2 camera footage); else as before.
// Sizes an encoder refuses (853x480 in 4:2:0, a 2x2 picture in a block-based encoder) are
// rounded to the nearest it takes: whole chroma samples, and the least sides it opens with.
void AlignFrameSize(AVCodecContext* codec, const AVCodec* encoder) {
    // A size that is not known yet stays as it is; raising it to the encoder's minimum would
    // invent a picture size.
    if (codec->width <= 0 || codec->height <= 0)
        return;
    int alignX = 1, alignY = 1;
    if (const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(codec->pix_fmt)) {
        // The descriptor holds the chroma reduction as a power of two: 4:2:0 has 1 and 1, so both
        // sides must be even; 4:2:2 has 1 and 0, so only the width must.
        alignX = 1 << desc->log2_chroma_w;
        alignY = 1 << desc->log2_chroma_h;
    }
    int least = 1;
    if (encoder && (std::strcmp(encoder->name, "libx265") == 0))
        least = 16;
    else if (encoder && (std::strcmp(encoder->name, "libsvtav1") == 0 ||
                         std::strcmp(encoder->name, "libaom-av1") == 0))
        least = 64;
    // The minimum applies before the rounding. Width 853 with an alignment of 2 gives (853 + 1) /
    // 2 * 2 = 854, and 480 stays 480; a side of 2 becomes 16 for libx265. The outer max keeps a
    // side below half the alignment from becoming 0: 1 with an alignment of 4 would round to 0 and
    // gives 4.
    auto round = [least](int side, int align) {
        side = std::max(side, least);
        return std::max(align, (side + align / 2) / align * align);
    };
    codec->width = round(codec->width, alignX);
    codec->height = round(codec->height, alignY);
}

// Expects a non-null accepted list ended by AV_PIX_FMT_NONE with at least one entry, since the
// last resort is its first entry. The caller checks the pointer before calling.
AVPixelFormat PlayerPixelFormat(const AVPixelFormat* accepted, AVPixelFormat source,
                                AVCodecID codec) {
    const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(source);
    // This must come before the search for an 8-bit format, which would otherwise take deep
    // sources down to 8 bits. A 10-bit 4:2:2 source stays at 10 bits for HEVC, while for H.264 it
    // goes on to the first 8-bit 4:2:0 format.
    if (TenBitCodec(codec) && desc && desc->comp[0].depth > 8 && IsYuv(source) &&
        Lists(accepted, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_NONE))
        return AV_PIX_FMT_YUV420P10LE;
    if (PlayersTake(source) && Lists(accepted, source, AV_PIX_FMT_NONE))
        return source;
    if (IsYuv(source))
        for (const AVPixelFormat* p = accepted; *p != AV_PIX_FMT_NONE; ++p)
            if (IsYuv(*p) && PlayersTake(*p))
                return *p;
    // Reached by sources that are not YUV and were not taken above, and by YUV sources whose
    // encoder lists no 8-bit 4:2:0 format. Here the source's format is kept if the encoder lists
    // it, whether players take it or not.
    return Lists(accepted, source, AV_PIX_FMT_NONE) ? source : accepted[0];
}

// Text subtitles convert to text, bitmaps to bitmaps; nothing crosses between them.
bool KeepsVariableRate(const AVOutputFormat* format) {
    // The muxer's short name must match exactly, so relatives of MP4 with a name of their own,
    // such as "psp", get a fixed frame rate.
    for (const char* name : {"matroska", "webm", "mp4", "mov"})
        if (std::strcmp(format->name, name) == 0)
            return true;
    return false;
}

// The rate itself when the encoder takes it; else the nearest it takes above (Opus: 48 kHz
// for 44.1 kHz sound), or its highest.
int EncoderSampleRate(const AVCodec* encoder, int rate) {
    // An encoder without a list states no limit, so the rate goes through. The list ends with 0.
    if (!encoder || !encoder->supported_samplerates ||
        Lists(encoder->supported_samplerates, rate, 0))
        return rate;
    // One pass finds both answers without relying on the list's order. With 48000, 24000, 16000,
    // 12000 and 8000, a wanted 44100 gives 48000 as the least rate above it; a wanted 96000 has
    // none above and falls back to the highest, 48000.
    int above = 0, highest = 0;
    for (const int* r = encoder->supported_samplerates; *r; ++r) {
        highest = std::max(highest, *r);
        if (*r >= rate && (above == 0 || *r < above))
            above = *r;
    }
    return above ? above : highest;
}

// Compares the text and bitmap property bits of both codecs and needs one in common: SubRip to MP4
// timed text shares the text bit, DVD subtitles to timed text share none. A codec without a
// descriptor, AV_CODEC_ID_NONE included, does not match, so an input without subtitles ends here
// as well.
bool SubtitleKindsMatch(AVCodecID source, AVCodecID target) {
    const AVCodecDescriptor* in = av::avcodec_descriptor_get(source);
    const AVCodecDescriptor* out = av::avcodec_descriptor_get(target);
    if (!in || !out)
        return false;
    const int kinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
    return (in->props & out->props & kinds) != 0;
}

// An empty value sets nothing, so a tag the user left blank does not become an empty entry in the
// file.
void SetMetadata(AVDictionary** metadata, const char* key, const std::string& value) {
    if (!value.empty())
        av::av_dict_set(metadata, key, value.c_str(), 0);
}

// The output's tags and creation time from the settings.
void SetOutputMetadata(AVDictionary** metadata, const TSessionSettings& S) {
    // Zero means that no recording time was given. Otherwise the seconds are written as UTC,
    // whatever the machine's time zone: 86400 becomes 1970-01-02T00:00:00Z.
    if (S.Timing.RecTimestamp != 0) {
        std::time_t seconds = static_cast<std::time_t>(S.Timing.RecTimestamp);
        std::tm utc{};
        char text[32];
        if (gmtime_r(&seconds, &utc) &&
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc))
            av::av_dict_set(metadata, "creation_time", text, 0);
    }
    SetMetadata(metadata, "title", S.Tags.Title);
    SetMetadata(metadata, "artist", S.Tags.Author);
    SetMetadata(metadata, "copyright", S.Tags.Copyright);
    SetMetadata(metadata, "comment", S.Tags.Comment);
    SetMetadata(metadata, "album", S.Tags.Album);
    SetMetadata(metadata, "genre", S.Tags.Genre);
    // Numbers are tags only when positive, so an unset year or track does not appear as 0.
    if (S.Tags.Year > 0)
        SetMetadata(metadata, "date", std::to_string(S.Tags.Year));
    if (S.Tags.Track > 0)
        SetMetadata(metadata, "track", std::to_string(S.Tags.Track));
}

} // namespace

// Tells whether padding can be combined with a filter chain: it cannot once a filter in it changes
// the picture size. The chain is split at commas and each name ends at its '='. An empty chain
// keeps the size.
bool TCustomFFmpeg::FiltersKeepFrameSize(const std::string& filters) {
    std::string text = filters;
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        std::string piece =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::string name = piece.substr(0, piece.find('='));
        // The commas on both sides force a whole-name match: "scale=640:360" gives ",scale," and
        // is found, while "cropdetect" gives ",cropdetect," and is not taken for crop.
        if (std::string(",crop,rotate,scale,transpose,").find("," + name + ",") !=
            std::string::npos)
            return false;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// Goes through the inputs in the order they are held and through each one's streams by index.
// NewSubtitleStream uses the result when no stream map names a source.
AVCodecID TOutputMaker::FirstInputCodec(AVMediaType type) const {
    for (const auto& input : Session.InputFiles)
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (input->streams[i]->codecpar->codec_type == type)
                return input->streams[i]->codecpar->codec_id;
    return AV_CODEC_ID_NONE;
}

// Gathers over all inputs which kinds of stream exist. OpenOutputFile narrows the wanted streams
// with the answer and turns the exception into its own error text.
void TOutputMaker::CheckInputStreamTypes(bool& hasVideo, bool& hasAudio, bool& hasSubtitle) const {
    hasVideo = hasAudio = hasSubtitle = false;
    for (const auto& input : Session.InputFiles)
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            AVMediaType type = input->streams[i]->codecpar->codec_type;
            if (type < AVMEDIA_TYPE_UNKNOWN || type >= AVMEDIA_TYPE_NB)
                throw FFMpegException("invalid codec_type of input file");
            // A cover picture is stored as a video stream, but a music file with one must not
            // count as having pictures, or the output would get a video stream for it.
            hasVideo |= type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(input->streams[i]);
            hasAudio |= type == AVMEDIA_TYPE_AUDIO;
            hasSubtitle |= type == AVMEDIA_TYPE_SUBTITLE;
        }
}

// Refuses an output that is one of the inputs or what they read, and claims its file (through
// a partial file where the final name waits for the end); the refusal's text, empty when
// claimed.
std::string TOutputMaker::ClaimOutput(TOutputFile& output, const std::string& fileName,
                                      const AVOutputFormat* format) {
    for (const auto& input : Session.InputFiles)
        if (input->url && IsSameFile(fileName, input->url))
            return FormatText("Output file '%s' is the same file as input file '%s'",
                              fileName.c_str(), input->url);
    // What the inputs pulled in besides (a list's files, a playlist's segments), and from now
    // on never read while written.
    TFileIdentity written;
    if (IdentityOf(LocalPath(fileName), written)) {
        for (const TFileIdentity& read : Session.SourceGuard.Opened())
            if (read.SameFile(written))
                return FormatText("Output file '%s' is the same file as input file '%s'",
                                  fileName.c_str(), read.Path.c_str());
        Session.SourceGuard.Forbid(written);
    }
    // Formats that write one file per picture need a number pattern in the name, such as
    // "frame%03d.png"; without it every picture would go to the same name.
    if ((format->flags & AVFMT_NEEDNUMBER) && !av::av_filename_number_test(fileName.c_str()))
        return OpenErrorText(fileName, AVERROR(EDOM));
    output.Name = fileName;
    // Muxers flagged AVFMT_NOFILE do not write through a file opened for them, and a run that only
    // describes the output must not create one, so neither claims anything.
    if (!(format->flags & AVFMT_NOFILE) && !S.Muxing.DescribeOnly) {
        bool claimed = false;
        if (WritesThroughPartial(fileName)) {
            // The final name is left as it is until the output is complete; an existing file
            // the user cannot write stays protected.
            // A link there is replaced itself: only the folder must take a file.
            const std::string path = LocalPath(fileName);
            // lstat looks at the link itself where stat would look at its target.
            struct stat named {};
            const bool link = ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
            const int fd = link ? -1 : ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
            // errno is read directly after the failed open, before another call can change it. A
            // missing file is fine, since the partial file supplies the content; one that exists
            // but refuses writing is not.
            const bool writable = link || fd >= 0 || errno == ENOENT;
            if (fd >= 0)
                ::close(fd);
            output.Partial = std::make_unique<TPartialFile>();
            claimed = writable && output.Partial->Create(fileName);
        } else {
            claimed = ClaimOutputFile(fileName, output.CreatedEmpty);
        }
        if (!claimed && errno == ENXIO)
            return FormatText("Could not open '%s': no program reads that pipe", fileName.c_str());
        if (!claimed)
            return FormatText("Could not open '%s'", fileName.c_str());
    }
    return {};
}

// The muxing settings (delay, preload, loop) and the options meant for the muxer.
void TOutputMaker::ApplyMuxerSettings(AVFormatContext* context, const AVOutputFormat* format) {
    // Single-precision settings multiplied in extended precision: 0.7 gives 699999 µs. Values
    // beyond the fields' range are held at their ends.
    const long double delay = static_cast<long double>(S.Muxing.MuxMaxDelay) * 1000000.0L;
    // The result must fit an int before the cast, because converting a floating-point value out of
    // range is undefined: 3000 seconds would be 3,000,000,000 µs and is held at 2,147,483,647. The
    // preload below is held the same way, just inside the 64-bit range.
    context->max_delay = static_cast<int>(std::clamp<long double>(delay, INT_MIN, INT_MAX));
    const int64_t preload = static_cast<int64_t>(std::clamp<long double>(
        static_cast<long double>(S.Muxing.MuxPreload) * 1000000.0L, -9.2e18L, 9.2e18L));
    // Muxers that know these take them as their own options.
    if (context->priv_data) {
        // The lookup comes first because each muxer has its own set of options; one that lacks the
        // name is passed over without an error.
        if (av::av_opt_find(context->priv_data, "preload", nullptr, 0, 0))
            av::av_opt_set_int(context->priv_data, "preload", preload, 0);
        if (av::av_opt_find(context->priv_data, "loop", nullptr, 0, 0))
            av::av_opt_set_int(context->priv_data, "loop", S.Timing.LoopOutput, 0);
    }
    Session.ApplyGenericOptions(context, Session.FormatOptions.get(), AV_OPT_FLAG_ENCODING_PARAM);
    Session.ApplyPrivateOptions(context->priv_data, format->name);
}

// Checks the settings, picks the format, decides which kinds of stream to make, makes them, claims
// the file and only then adds the output to the session. A failure returns false with the reason
// in LastError, and the half-made output is dropped.
bool TCustomFFmpeg::OpenOutputFile(const std::string& fileName) {
    // Forced formats are pending until this output is made, whatever the outcome.
    struct TPendingClear {
        // A destructor does this so that none of the early returns below can skip it. The format
        // is read from the settings before that happens.
        TSessionSettings& S;
        ~TPendingClear() {
            // The input-only settings (rate emulation, channel) wait for the next input.
            S.NextFile.OutputFormat = nullptr;
            S.NextFile.InputFormat = nullptr;
        }
    } pendingClear{S};
    auto fail = [&](const std::string& text) {
        LastError = text;
        return false;
    };

    // Crop options exclude every filter chain, while pad options exclude only chains that change
    // the picture size. Padding widens the encoder's size by fixed amounts, so the size entering
    // it must be known here.
    const bool anyCrop =
        S.Picture.CropTop || S.Picture.CropBottom || S.Picture.CropLeft || S.Picture.CropRight;
    const bool anyPad =
        S.Picture.PadTop || S.Picture.PadBottom || S.Picture.PadLeft || S.Picture.PadRight;
    if (!S.Picture.VideoFilters.empty() && anyCrop)
        return fail("Cannot enable crop options and filters at the same time.");
    if (anyPad && !FiltersKeepFrameSize(S.Picture.VideoFilters))
        return fail("Cannot enable pad options and the filters which resize frame at the same "
                    "time. (crop, rotate, scale, transpose, etc.)");
    S.Picture.FiltersInUse = S.Picture.VideoFilters.empty() ? 0 : 1;
    if (OutputFileCount() >= MaxFiles)
        return fail(FormatText("Too many output files, at most %d", MaxFiles));

    // A forced format wins; otherwise the name's extension decides.
    const AVOutputFormat* format = S.NextFile.OutputFormat;
    if (!format)
        format = av::av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!format)
        return fail(
            FormatText("Unable to find a suitable output format for '%s'", fileName.c_str()));
    // A kind is wanted if it is copied, if the container has a default codec for it, or if the
    // user named a codec. Wanting is narrowed below by what the inputs hold, and Disable is tested
    // separately when the streams are made.
    bool wantVideo = S.NextVideo.StreamCopy || format->video_codec != AV_CODEC_ID_NONE ||
                     S.NextVideo.CodecName.has_value();
    bool wantAudio = S.NextAudio.StreamCopy || format->audio_codec != AV_CODEC_ID_NONE ||
                     S.NextAudio.CodecName.has_value();
    bool wantSubtitle = S.NextSubtitle.StreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE ||
                        S.NextSubtitle.CodecName.has_value();
    // What an output with nothing to take lacks, said in its terms.
    std::string lacking;
    // Without an input there is nothing to compare with, so every wanted kind stays wanted and its
    // stream is made from the settings alone.
    if (!InputFiles.empty()) {
        bool hasVideo, hasAudio, hasSubtitle;
        try {
            TOutputMaker(*this).CheckInputStreamTypes(hasVideo, hasAudio, hasSubtitle);
        } catch (const std::exception& e) {
            return fail(FormatText("check_audio_video_sub_inputs fail: %s", e.what()));
        }
        // These look at what was asked for, so they must be taken before the wants are narrowed
        // below. For a sound-only format and a silent film, sound is true, hasAudio and pictures
        // are false, and the text becomes "the file has no sound". That is not a failure here; the
        // text is only stored with the output.
        const bool pictures = wantVideo && !S.NextVideo.Disable;
        const bool sound = wantAudio && !S.NextAudio.Disable;
        if (sound && !hasAudio && !(pictures && hasVideo))
            lacking =
                pictures ? "the file has neither pictures nor sound" : "the file has no sound";
        else if (pictures && !hasVideo && !sound)
            lacking = "the file has no pictures";
        wantVideo &= hasVideo;
        wantAudio &= hasAudio;
        wantSubtitle &= hasSubtitle;
    }
    // The PSP variant of MP4 insists on one picture and one sound stream; a file with only
    // one of them is written as plain MP4, which the same players read.
    if (std::strcmp(format->name, "psp") == 0 &&
        !(wantVideo && !S.NextVideo.Disable && wantAudio && !S.NextAudio.Disable)) {
        // If the library has no MP4 muxer, the PSP format stays chosen.
        if (const AVOutputFormat* mp4 = av::av_guess_format("mp4", nullptr, nullptr)) {
            Log(1, "PSP files need both pictures and sound: writing plain MP4");
            format = mp4;
        }
    }

    auto output = std::make_unique<TOutputFile>();
    output->Lacking = lacking;
    AVFormatContext* context = nullptr;
    if (av::avformat_alloc_output_context2(&context, format, nullptr, fileName.c_str()) < 0)
        return fail(OpenErrorText(fileName, AVERROR(ENOMEM)));
    // From here the output owns the context, so the returns below need no cleanup of their own.
    // The raw pointer stays usable while the output lives.
    output->Context.reset(context);

    // The table's order is the order of the streams in the file: pictures, sound, subtitles.
    // Wanted is a copy taken after the narrowing above; Disabled is a reference and is read when
    // its step comes.
    const struct {
        bool Wanted;
        const int& Disabled;
        void (TOutputMaker::*Create)(TOutputFile&);
        const char* Failure;
    } steps[] = {
        {wantVideo, S.NextVideo.Disable, &TOutputMaker::NewVideoStream,
         "new_video_stream fail: %s"},
        {wantAudio, S.NextAudio.Disable, &TOutputMaker::NewAudioStream,
         "new_audio_stream fail: %s"},
        {wantSubtitle, S.NextSubtitle.Disable, &TOutputMaker::NewSubtitleStream,
         "new_subtitle_stream fail: %s"},
    };
    // Remembered in a variable because the list is emptied on both paths below, and the loop still
    // has to know that the streams are already made. Emptying it keeps the choice from reaching
    // the next output.
    const bool keeping = !S.Muxing.KeptStreams.empty();
    if (keeping) {
        try {
            TOutputMaker(*this).NewKeptStreams(*output);
        } catch (const std::exception& e) {
            S.Muxing.KeptStreams.clear();
            return fail(e.what());
        }
        S.Muxing.KeptStreams.clear();
    }
    TOutputMaker maker(*this);
    for (const auto& step : steps) {
        if (!step.Wanted || step.Disabled || keeping)
            continue;
        try {
            (maker.*step.Create)(*output);
        } catch (const std::exception& e) {
            return fail(FormatText(step.Failure, e.what()));
        }
    }

    SetOutputMetadata(&context->metadata, S);

    // Claiming comes after the streams, so an unknown codec or a bad option fails before anything
    // on disk is touched.
    if (std::string refusal = TOutputMaker(*this).ClaimOutput(*output, fileName, format);
        !refusal.empty())
        return fail(refusal);

    TOutputMaker(*this).ApplyMuxerSettings(context, format);
    // The output joins the session last, so OutputFiles holds only outputs that were set up
    // completely.
    OutputFiles.push_back(std::move(output));
    return true;
}

// The name counts only if it is an encoder for the codec already found. A codec name that is not
// an encoder's falls through to the default encoder for the id. The result can be null, which
// callers test before using it.
const AVCodec* TOutputMaker::EncoderFor(const std::string& name, AVCodecID id) {
    // A named encoder is that one: the codec may have several (libaom and SVT-AV1 for AV1).
    if (const AVCodec* named =
            name.empty() ? nullptr : av::avcodec_find_encoder_by_name(name.c_str());
        named && named->id == id)
        return named;
    return av::avcodec_find_encoder(id);
}

// Common start of all three kinds of stream. The AVStream belongs to the format context and the
// setup only points to it. If this throws after the setup was added, the incomplete entry goes
// away with the output, which OpenOutputFile does not register.
TOutputStreamSetup& TOutputMaker::AddOutputStream(TOutputFile& output, AVMediaType type,
                                                  TBsfChain& chain, const AVCodec* encoder) {
    AVStream* stream = av::avformat_new_stream(output.Context.get(), nullptr);
    if (!stream)
        throw FFMpegException("Could not alloc stream");
    TOutputStreamSetup& setup = output.Streams.emplace_back();
    setup.Stream = stream;
    // With its encoder, the context also holds the encoder's own options.
    setup.Codec.reset(av::avcodec_alloc_context3(encoder));
    setup.Encoder = encoder;
    if (!setup.Codec)
        throw FFMpegException("Could not alloc stream");
    setup.Codec->codec_type = type;
    // The filters go to this one stream. A moved-from object has no promised content, so the
    // explicit clear makes sure the next stream starts with an empty chain.
    setup.BsfChain = std::move(chain);
    chain.clear();
    return setup;
}

// Reads "start,end,q" groups parted by slashes. "0,100,5/101,200,-80" gives frames 0 to 100 a
// fixed quantiser of 5, and frames 101 to 200 a quality factor of 80 / 100 = 0.8 with no fixed
// quantiser. The context is changed only once the whole text has been read.
void TOutputMaker::ParseRcOverride(AVCodecContext* codec) {
    if (!S.Coding.RcOverride)
        return;
    std::vector<RcOverride> overrides;
    const char* cursor = S.Coding.RcOverride->c_str();
    // A number must stop at a separator, after at least one digit.
    auto bounded = [&]() {
        char* end = nullptr;
        long value = std::strtol(cursor, &end, 10);
        // The start and end must be followed by another character, which is skipped whatever it
        // is. A text ending after one of them lacks its next number and is refused.
        if (end == cursor || *end == '\0')
            throw FFMpegException("error parsing rc_override");
        cursor = end + 1;
        return int(value);
    };
    while (true) {
        RcOverride entry{};
        entry.start_frame = bounded();
        entry.end_frame = bounded();
        int q = int(std::strtol(cursor, nullptr, 10));
        if (q > 0) {
            entry.qscale = q;
            entry.quality_factor = 1.0f;
        } else {
            entry.qscale = 0;
            entry.quality_factor = -q / 100.0f;
        }
        overrides.push_back(entry);
        // The cursor still stands at the quality value, so the next slash found begins the next
        // group; without one, this was the last.
        const char* slash = std::strchr(cursor, '/');
        if (!slash)
            break;
        cursor = slash + 1;
    }
    // The codec context frees this array itself with FFmpeg's allocator, so it cannot be the
    // vector's memory. The entries are collected in the vector first because their number is not
    // known beforehand.
    auto* array = static_cast<RcOverride*>(av::av_mallocz(overrides.size() * sizeof(RcOverride)));
    if (!array)
        throw FFMpegException("error parsing rc_override");
    std::memcpy(array, overrides.data(), overrides.size() * sizeof(RcOverride));
    av::av_free(codec->rc_override);
    codec->rc_override = array;
    codec->rc_override_count = int(overrides.size());
}

// Turns the pending video settings into one stream, either copied or with an encoder. For a copy
// only the tag, the header flags and the pixel shape are set here. Failures are thrown, and
// OpenOutputFile adds its prefix to the text.
void TOutputMaker::NewVideoStream(TOutputFile& output) {
    FollowMappedSource(output, AVMEDIA_TYPE_VIDEO);
    const AVOutputFormat* format = output.Context->oformat;
    AVCodecID id = AV_CODEC_ID_NONE;
    if (!S.NextVideo.StreamCopy) {
        if (S.NextVideo.CodecName) {
            if (!Session.FindCodec(*S.NextVideo.CodecName, AVMEDIA_TYPE_VIDEO, id, true)) {
                // A name that cannot be resolved is dropped, so it does not make the next output
                // fail as well.
                S.NextVideo.CodecName.reset();
                throw FFMpegException(Session.LastError);
            }
        } else {
            id = av::av_guess_codec(format, nullptr, output.Context->url, nullptr,
                                    AVMEDIA_TYPE_VIDEO);
        }
    }
    const AVCodec* encoder =
        S.NextVideo.StreamCopy ? nullptr : EncoderFor(S.NextVideo.CodecName.value_or(""), id);
    TOutputStreamSetup& setup =
        AddOutputStream(output, AVMEDIA_TYPE_VIDEO, Session.SessionConfig.VideoBsfChain, encoder);
    AVCodecContext* codec = setup.Codec.get();
    AVCodecContext* defaults = Session.CodecOptions[0].get();
    if (S.Coding.VideoCodecTag)
        codec->codec_tag = S.Coding.VideoCodecTag;
    // Once a format asks for global headers, every later video stream of the session has them.
    if ((S.Coding.VideoGlobalHeader & 1) ||
        (S.Coding.VideoGlobalHeader == 0 && (format->flags & AVFMT_GLOBALHEADER))) {
        // The flag also goes into the shared defaults, from which ApplyGenericOptions fills later
        // video encoders.
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        defaults->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // The setting is a pair of bits: 1 asks for global headers, 2 for headers in the stream, 3 for
    // both. The value 2 turns off the container's own wish above, because that is followed only at
    // 0.
    if (S.Coding.VideoGlobalHeader & 2) {
        codec->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        defaults->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    }

    if (S.NextVideo.StreamCopy) {
        setup.StreamCopy = true;
        setup.Stream->sample_aspect_ratio =
            SampleAspect(S.Picture.FrameAspectRatio, S.Picture.FrameWidth, S.Picture.FrameHeight);
    } else {
        // A numerator of 0 means no rate is known, and 25 frames a second stand in.
        AVRational rate = S.Picture.FrameRate.Num
                              ? AVRational{S.Picture.FrameRate.Num, S.Picture.FrameRate.Den}
                              : AVRational{25, 1};
        codec->codec_id = id;
        Session.ApplyGenericOptions(codec, defaults,
                                    AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        // The named options are tried on whichever encoder was chosen and those it does not have
        // are skipped. The options stored under the encoder's own name are applied after them.
        if (codec->priv_data)
            for (const auto& [name, value] : S.Coding.VideoEncoderOptions)
                if (av::av_opt_find(codec->priv_data, name.c_str(), nullptr, 0, 0))
                    av::av_opt_set(codec->priv_data, name.c_str(), value.c_str(), 0);
        if (encoder)
            Session.ApplyPrivateOptions(codec->priv_data, encoder->name);
        // The time base is the rate turned over, so one tick lasts one frame: 25/1 gives 1/25.
        codec->time_base = {rate.den, rate.num};
        if (encoder && encoder->supported_framerates) {
            // The earliest of equally near rates wins.
            AVRational best{INT32_MAX, 1};
            const AVRational* chosen = nullptr;
            for (const AVRational* entry = encoder->supported_framerates; entry->den; ++entry) {
                // The distance is compared as an exact fraction. For 29 asked of an encoder taking
                // 24, 25 and 30, the distances are 5, 4 and 1, so 30 is chosen and the time base
                // becomes 1/30. An entry with denominator 0 ends the list.
                AVRational error = av::av_sub_q(rate, *entry);
                error.num = std::abs(error.num);
                if (av_cmp_q(error, best) < 0) {
                    best = error;
                    chosen = entry;
                }
            }
            if (chosen)
                codec->time_base = {chosen->den, chosen->num};
        }
        // No rate asked and a container that takes any: the source's own times go through.
        const AVStream* source = MappedSource(output, AVMEDIA_TYPE_VIDEO);
        if (!source)
            source = S.VideoSettingsFrom;
        // Every condition must hold: automatic sync, no rate given by the user, a known source
        // with a valid time base, and an encoder and a container that accept uneven frame times.
        // Otherwise the fixed rate set above stays.
        if (S.Coding.VideoSyncMethod == -1 && !(S.Given & gsFrameRate) && source && encoder &&
            !encoder->supported_framerates && KeepsVariableRate(format) &&
            source->time_base.num > 0 && source->time_base.den > 0) {
            // Finer than MPEG-4's 16-bit clock (a transport stream's 90 kHz): milliseconds.
            codec->time_base =
                source->time_base.den <= 65535 ? source->time_base : AVRational{1, 1000};
            // With the source's time base one tick no longer lasts one frame, so the encoder is
            // told the average rate separately; a source without one gets the rate from the
            // settings.
            codec->framerate = source->avg_frame_rate.num ? source->avg_frame_rate : rate;
            setup.PassTimestamps = true;
        }
        // The padding is part of the encoded picture: 640 wide with 20 on each side is encoded as
        // 680.
        codec->width = S.Picture.FrameWidth + S.Picture.PadLeft + S.Picture.PadRight;
        codec->height = S.Picture.FrameHeight + S.Picture.PadTop + S.Picture.PadBottom;
        codec->pix_fmt = AVPixelFormat(S.Picture.FramePixFmt);
        if (encoder && encoder->pix_fmts) {
            // Without a format from the user the choice favours what players decode. A format the
            // user gave is kept as long as the encoder lists it, even if few players take it, and
            // otherwise gives way to the encoder's first.
            if (!(S.Given & gsPixFmt))
                codec->pix_fmt = PlayerPixelFormat(encoder->pix_fmts, codec->pix_fmt, id);
            else if (!Lists(encoder->pix_fmts, codec->pix_fmt, AV_PIX_FMT_NONE))
                codec->pix_fmt = encoder->pix_fmts[0];
        }
        // Must follow the choice of pixel format, whose chroma layout decides which sizes are
        // allowed.
        AlignFrameSize(codec, encoder);
        // After the rounding: the pixel shape keeps the display aspect.
        codec->sample_aspect_ratio =
            SampleAspect(S.Picture.FrameAspectRatio, codec->width, codec->height);
        setup.Stream->sample_aspect_ratio = codec->sample_aspect_ratio;
        if (S.Coding.IntraOnly)
            codec->gop_size = 0;
        if (S.Coding.VideoQScale != 0 || S.Coding.SameQuality) {
            codec->flags |= AV_CODEC_FLAG_QSCALE;
            // FFmpeg counts quality in lambda units of 118 per quantiser step, so a scale of 5
            // becomes 590.
            codec->global_quality = static_cast<int>(FF_QP2LAMBDA * S.Coding.VideoQScale);
        }
        // A matrix that was not given leaves the pointer alone. Each one given is copied into 64
        // values from FFmpeg's allocator, because the codec context frees them itself.
        for (auto [matrix, target] : {std::pair{&S.Coding.IntraMatrix, &codec->intra_matrix},
                                      std::pair{&S.Coding.InterMatrix, &codec->inter_matrix}}) {
            if (!*matrix)
                continue;
            *target = static_cast<uint16_t*>(av::av_malloc(64 * sizeof(uint16_t)));
            if (!*target)
                throw FFMpegException("Could not alloc stream");
            std::memcpy(*target, (*matrix)->data(), 64 * sizeof(uint16_t));
        }
        codec->thread_count = S.ThreadCount;
        try {
            ParseRcOverride(codec);
        } catch (const FFMpegException&) {
            S.NextVideo.CodecName.reset();
            throw;
        }
        // Applies only when no start level was set: the rate control begins with its buffer three
        // quarters full, so a buffer of 1,000,000 bits starts at 750,000. It has to run after the
        // options, which can set either field.
        if (codec->rc_initial_buffer_occupancy == 0)
            codec->rc_initial_buffer_occupancy = codec->rc_buffer_size * 3 / 4;
        // The setting counts bits from 8 and the field counts from 0: 8 becomes 0 and 10 becomes
        // 2.
        codec->intra_dc_precision = S.Coding.IntraDcPrecision - 8;
        if (S.Diagnostics.Psnr)
            codec->flags |= AV_CODEC_FLAG_PSNR;
        if (S.Coding.PassNumber == 1)
            codec->flags |= AV_CODEC_FLAG_PASS1;
        else if (S.Coding.PassNumber == 2)
            codec->flags |= AV_CODEC_FLAG_PASS2;
    }
    // The pending settings describe a single stream. Resetting them keeps a codec, copy mode or
    // Disable chosen for this output from reaching the next.
    S.NextVideo = {};
}

// Works like the video counterpart with the sound settings. Channel layout, sample rate and time
// base are set for copied streams too, while sample format and quality concern only an encoder.
void TOutputMaker::NewAudioStream(TOutputFile& output) {
    FollowMappedSource(output, AVMEDIA_TYPE_AUDIO);
    const AVOutputFormat* format = output.Context->oformat;
    AVCodecID id = AV_CODEC_ID_NONE;
    if (!S.NextAudio.StreamCopy) {
        // The container's guess is the starting value, which a codec named by the user replaces.
        id = av::av_guess_codec(format, nullptr, output.Context->url, nullptr, AVMEDIA_TYPE_AUDIO);
        if (S.NextAudio.CodecName &&
            !Session.FindCodec(*S.NextAudio.CodecName, AVMEDIA_TYPE_AUDIO, id, true)) {
            S.NextAudio.CodecName.reset();
            S.NextAudio.Language.clear();
            throw FFMpegException(Session.LastError);
        }
    }
    const AVCodec* encoder =
        S.NextAudio.StreamCopy ? nullptr : EncoderFor(S.NextAudio.CodecName.value_or(""), id);
    TOutputStreamSetup& setup =
        AddOutputStream(output, AVMEDIA_TYPE_AUDIO, Session.SessionConfig.AudioBsfChain, encoder);
    AVCodecContext* codec = setup.Codec.get();
    AVCodecContext* defaults = Session.CodecOptions[1].get();
    if (S.Sound.AudioCodecTag)
        codec->codec_tag = S.Sound.AudioCodecTag;
    if (format->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        defaults->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (S.NextAudio.StreamCopy) {
        setup.StreamCopy = true;
        av::av_channel_layout_default(&codec->ch_layout, S.Sound.AudioChannels);
    } else {
        Session.ApplyGenericOptions(codec, defaults,
                                    AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        if (encoder)
            Session.ApplyPrivateOptions(codec->priv_data, encoder->name);
        codec->codec_id = id;
        // The bound is the value for no quality asked. Zero and moderate negative numbers are real
        // settings, so zero cannot serve for that; a scale of 2 becomes 236.
        if (S.Sound.AudioQScale > -99999) {
            codec->flags |= AV_CODEC_FLAG_QSCALE;
            // Unchecked, unlike the video's: held at the field's ends.
            codec->global_quality = static_cast<int>(
                std::clamp<double>(double(FF_QP2LAMBDA) * S.Sound.AudioQScale, INT_MIN, INT_MAX));
        }
        codec->thread_count = S.ThreadCount;
        av::av_channel_layout_default(&codec->ch_layout, S.Sound.AudioChannels);
        codec->sample_fmt = AVSampleFormat(S.Sound.AudioSampleFmt);
        // The wanted sample format stays if the encoder lists it or has no list; otherwise its
        // first format is taken.
        if (encoder && encoder->sample_fmts &&
            !Lists(encoder->sample_fmts, codec->sample_fmt, AV_SAMPLE_FMT_NONE))
            codec->sample_fmt = encoder->sample_fmts[0];
    }
    codec->sample_rate = S.NextAudio.StreamCopy
                             ? S.Sound.AudioSampleRate
                             : EncoderSampleRate(encoder, S.Sound.AudioSampleRate);
    // The rates can differ only if an encoder with a list of rates changed it. A copy or a missing
    // encoder keeps the rate, which is why encoder can be used here without a test.
    if (codec->sample_rate != S.Sound.AudioSampleRate)
        Session.Log(1, FormatText("%s takes no %d Hz sound: encoding at %d Hz", encoder->name,
                                  S.Sound.AudioSampleRate, codec->sample_rate));
    // One tick is one sample, so timestamps count samples exactly.
    codec->time_base = {1, codec->sample_rate};
    if (!S.NextAudio.Language.empty()) {
        // Language tags in most containers are three letters long, so "english" is stored as
        // "eng"; a shorter text stays whole.
        av::av_dict_set(&setup.Stream->metadata, "language",
                        S.NextAudio.Language.substr(0, 3).c_str(), 0);
    }
    S.NextAudio = {};
}

// Unlike the other two kinds, this one may return without making a stream, when the container
// cannot hold the input's subtitles. Callers that need to know compare the number of streams
// before and after, as NewKeptStreams does.
void TOutputMaker::NewSubtitleStream(TOutputFile& output) {
    AVCodecID id = AV_CODEC_ID_NONE;
    if (!S.NextSubtitle.StreamCopy && !Session.FindCodec(S.NextSubtitle.CodecName.value_or(""),
                                                         AVMEDIA_TYPE_SUBTITLE, id, true)) {
        S.NextSubtitle.CodecName.reset();
        S.NextSubtitle.Language.clear();
        throw FFMpegException(Session.LastError);
    }
    if (!S.NextSubtitle.StreamCopy && id == AV_CODEC_ID_NONE) {
        // No encoder named: the container's own, when it can take what the input has.
        id = output.Context->oformat->subtitle_codec;
        const AVStream* mapped = MappedSource(output, AVMEDIA_TYPE_SUBTITLE);
        const AVCodecID source =
            mapped ? mapped->codecpar->codec_id : FirstInputCodec(AVMEDIA_TYPE_SUBTITLE);
        // Subtitles that cannot be converted are left out with a message instead of an exception,
        // so the pictures and sound are still written. The pending settings are reset here as
        // well, since the end of the method is not reached.
        if (id == AV_CODEC_ID_NONE || !SubtitleKindsMatch(source, id)) {
            Session.Log(1, FormatText("Subtitles left out: %s cannot carry %s subtitles",
                                      output.Context->oformat->name, av::avcodec_get_name(source)));
            S.NextSubtitle = {};
            return;
        }
    }
    // For a copy the id is still AV_CODEC_ID_NONE, so no encoder is looked up.
    const AVCodec* encoder =
        id != AV_CODEC_ID_NONE ? EncoderFor(S.NextSubtitle.CodecName.value_or(""), id) : nullptr;
    TOutputStreamSetup& setup = AddOutputStream(output, AVMEDIA_TYPE_SUBTITLE,
                                                Session.SessionConfig.SubtitleBsfChain, encoder);
    AVCodecContext* codec = setup.Codec.get();
    if (S.NextSubtitle.StreamCopy) {
        setup.StreamCopy = true;
    } else {
        Session.ApplyGenericOptions(codec, Session.CodecOptions[3].get(),
                                    AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        if (encoder)
            Session.ApplyPrivateOptions(codec->priv_data, encoder->name);
        codec->codec_id = id;
    }
    if (!S.NextSubtitle.Language.empty()) {
        av::av_dict_set(&setup.Stream->metadata, "language",
                        S.NextSubtitle.Language.substr(0, 3).c_str(), 0);
    }
    S.NextSubtitle = {};
}

// Makes one stream for each kept input stream, in the list's order, by filling the pending
// settings of its kind and calling the usual method. OpenOutputFile then skips its own choice of
// streams.
void TOutputMaker::NewKeptStreams(TOutputFile& output) {
    // Stream maps are matched with output streams across all outputs. The counts must agree before
    // maps are added, or the new ones would line up with the wrong streams.
    size_t earlier = 0;
    for (const auto& made : Session.OutputFiles)
        earlier += made->Streams.size();
    // Each kept stream is made through a stream map of its own.
    if (S.Muxing.StreamMaps.size() != earlier)
        throw FFMpegException("Stream maps and kept streams cannot be mixed");
    if (Session.InputFiles.empty())
        throw FFMpegException("At least one input file must be specified");
    // What the options asked for each kind holds for every kept stream of that kind.
    const TPendingStream asked[] = {S.NextVideo, S.NextAudio, S.NextSubtitle};
    // Runs on exceptions too, so a failure halfway leaves no pending settings for the next output.
    struct TClear {
        TSessionSettings& S;
        ~TClear() { S.NextVideo = S.NextAudio = S.NextSubtitle = {}; }
    } clear{S};
    for (const TKeptStreamEntry& entry : S.Muxing.KeptStreams) {
        const AVFormatContext* input = Session.InputFiles[size_t(entry.FileIndex)].get();
        if (entry.StreamIndex < 0 || unsigned(entry.StreamIndex) >= input->nb_streams)
            throw FFMpegException(FormatText("Could not find input stream #%d.%d", entry.FileIndex,
                                             entry.StreamIndex));
        const AVStream* source = input->streams[entry.StreamIndex];
        const AVMediaType type = source->codecpar->codec_type;
        const int kind = type == AVMEDIA_TYPE_VIDEO      ? 0
                         : type == AVMEDIA_TYPE_AUDIO    ? 1
                         : type == AVMEDIA_TYPE_SUBTITLE ? 2
                                                         : -1;
        if (kind < 0)
            throw FFMpegException(FormatText("Input stream #%d.%d is neither picture, sound nor "
                                             "subtitles",
                                             entry.FileIndex, entry.StreamIndex));
        // Disabling a kind wins over its streams being listed: they are passed over before a map
        // is added.
        if (asked[kind].Disable)
            continue;
        TPendingStream& next = kind == 0 ? S.NextVideo : kind == 1 ? S.NextAudio : S.NextSubtitle;
        next = asked[kind];
        if (!entry.Codec.empty()) {
            // A codec given for this stream replaces a copy asked for the whole kind, so the copy
            // flag is cleared before the name is interpreted.
            next.StreamCopy = 0;
            Session.SessionConfig.SetCodecName(next.CodecName, next.StreamCopy, entry.Codec);
        }
        // The stream's own language wins over the one asked for the kind.
        if (av::av_dict_get(source->metadata, "language", nullptr, 0))
            next.Language.clear();
        // The map must be in place before the stream is made, because the methods below find their
        // source through it. The same stream serves as source and as sync reference.
        S.Muxing.StreamMaps.push_back(
            {entry.FileIndex, entry.StreamIndex, entry.FileIndex, entry.StreamIndex});
        const size_t before = output.Streams.size();
        if (kind == 0)
            NewVideoStream(output);
        else if (kind == 1)
            NewAudioStream(output);
        else
            NewSubtitleStream(output);
        // Subtitles may have been left out without an error. Their map goes too, which keeps one
        // map per output stream.
        if (output.Streams.size() == before)
            S.Muxing.StreamMaps.pop_back();
        else
            output.Streams.back().Kept = true;
    }
}

// Closes every output and decides whether its file is put in place, kept as a partial file,
// deleted or left alone, using the session's flags and what each output has written.
void TOutputMaker::FinishOutputs() {
    // A run stopped before its first media packet leaves a header and nothing else.
    const bool stopped = !Session.FinishedFlag && !Session.ErrorFlag;
    for (const auto& output : Session.OutputFiles) {
        // The file must be closed before its size is final, and before it is put in place.
        if (output->Context && output->Context->pb &&
            !(output->Context->oformat->flags & AVFMT_NOFILE))
            av::avio_closep(&output->Context->pb);
        if (output->Partial && output->Partial->Created()) {
            std::string error;
            // Only a complete run with something written may replace the final name. If putting
            // one in place fails, the flags change here, so the partial outputs after it in the
            // loop are abandoned and not committed.
            if (Session.FinishedFlag && !Session.ErrorFlag && output->Written) {
                if (!output->Partial->Commit(error)) {
                    Session.FinishedFlag = false;
                    Session.ErrorFlag = true;
                    Session.RunError = error;
                    Session.Log(-1, error);
                }
            } else {
                // An unfinished file is kept only if the user asked for it and it holds media, not
                // merely a header. An empty result means that there is no file to report.
                const std::string kept = output->Partial->Abandon(
                    S.Muxing.KeepPartial && output->Written && output->HasMedia);
                if (!kept.empty())
                    Session.Log(0,
                                FormatText("The unfinished output is kept as '%s'", kept.c_str()));
            }
            continue;
        }
        // Only files that this session created or wrote are looked at. A file that existed before
        // and was not written stays, even if it is empty.
        if (!(output->CreatedEmpty || output->Written) || !output->Context || !output->Context->url)
            continue;
        std::error_code ec;
        std::filesystem::path file = output->Context->url;
        // Pipes and devices are never deleted; only regular files go on to the size test.
        if (!std::filesystem::is_regular_file(file, ec))
            continue;
        // A file whose size cannot be read reports the largest value, not 0, and is kept by this
        // first test. The second one removes a file holding only a header after a stopped run;
        // after an error such a file stays.
        if (std::filesystem::file_size(file, ec) == 0 ||
            (output->Written && !output->HasMedia && stopped))
            std::filesystem::remove(file, ec);
    }
}

} // namespace tessaly
