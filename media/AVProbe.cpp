/*
 * Opens a media file, or borrows a context that is already open, and answers questions about its
 * streams, tags, size and picture layout. LoadFile and AttachContext both check the libraries,
 * drop the previous input and then set Context, and UpdateStreamInfo derives the stream counts and
 * first indexes which the queries rely on. Owns records whether Context was opened here, and so
 * decides whether Close frees it and whether TakeInput may hand it on. With nothing loaded the
 * queries still work: they fill their records with -1 and empty text, or return an empty or
 * unknown value. Failures to load are reported by a false result with the reason in LastError.
 */
#include "media/AVProbe.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/LibAVOwners.h"
#include "media/Orientation.h"
#include "media/SwScaleHlpr.h"
#include "media/TextFormat.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tessaly {

namespace {

// The array size is deduced, so this accepts only real char arrays, not pointers. Clearing
// everything first and copying at most N - 1 bytes keeps a terminator at the end: "abcdef" into
// char[4] gives "abc". A null source leaves empty text, which lets callers pass Tag's result
// straight in.
template <size_t N> void CopyText(char (&target)[N], const char* source) {
    std::memset(target, 0, N);
    if (source)
        std::strncpy(target, source, N - 1);
}

// Flags of 0 match the whole key without regard to case. The text returned still belongs to the
// dictionary, so it must be copied or used before the metadata changes or is freed.
const char* Tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av::av_dict_get(metadata, key, nullptr, 0);
    return entry ? entry->value : nullptr;
}

// atoi stops at the first character that is not a digit, which suits compound tags: a track of
// "3/12" gives 3 and a date of "2004-05-01" gives 2004. A missing tag and text without a leading
// number both give 0.
int TagNumber(const AVDictionary* metadata, const char* key) {
    const char* text = Tag(metadata, key);
    return text ? std::atoi(text) : 0;
}

// No demuxer recognises the bytes with confidence: "unknown format" rather than a damaged
// header of a known one. Random bytes still earn a demuxer the lowest scores, from the file
// name's extension or a chance match, which is no recognition.
bool NoDemuxerRecognises(const std::string& fileName) {
    AVIOContext* io = nullptr;
    // An empty path means the name is not a local file. That case, and a file that cannot be
    // opened, answer false, so the caller keeps its original error. The "file:" prefix below stops
    // a colon in the name from being read as a protocol.
    const std::string path = LocalFileOfUrl(fileName);
    if (path.empty() || av::avio_open(&io, ("file:" + path).c_str(), AVIO_FLAG_READ) < 0)
        return false;
    const AVInputFormat* format = nullptr;
    // The result is the probe score, or a negative error code, and both kinds are compared below.
    // AVPROBE_SCORE_RETRY is 25, so a score of 24 counts as unrecognised and 25 as recognised; an
    // error falls below it too.
    int rc = av::av_probe_input_buffer2(io, &format, fileName.c_str(), nullptr, 0, 0);
    av::avio_closep(&io);
    return rc < AVPROBE_SCORE_RETRY || !format;
}

// An unset time becomes -1 instead of being rescaled as if it were a huge negative number.
// Otherwise 45000 in a time base of 1/90000 becomes 500000.
int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
    if (value == AV_NOPTS_VALUE)
        return -1;
    return av::av_rescale_q(value, timeBase, TimeBaseQ);
}

// A template because the audio and video records share these field names. StartTime and Duration
// stay in the stream's own time base and may hold AV_NOPTS_VALUE; only the Rescaled pair is in
// microseconds, with -1 for unknown.
template <typename TInfo> void FillCommon(TInfo& info, const AVStream* stream) {
    const AVDictionaryEntry* language = av::av_dict_get(stream->metadata, "language", nullptr, 0);
    CopyText(info.Language, language ? language->value : nullptr);
    CopyText(info.CodecName, av::avcodec_get_name(stream->codecpar->codec_id));
    info.StartTime = stream->start_time;
    info.StartTimeRescaled = ToMicroseconds(stream->start_time, stream->time_base);
    info.Duration = stream->duration;
    info.DurationRescaled = ToMicroseconds(stream->duration, stream->time_base);
    info.BitRate = static_cast<int>(stream->codecpar->bit_rate);
}

// Callers run this before looking for the stream, so a failed lookup leaves -1 and empty text, not
// values from an earlier query.
template <typename TInfo> void ClearCommon(TInfo& info) {
    std::memset(info.Language, 0, sizeof info.Language);
    std::memset(info.CodecName, 0, sizeof info.CodecName);
    info.StartTime = info.StartTimeRescaled = info.Duration = info.DurationRescaled = -1;
    info.BitRate = -1;
}

} // namespace

// Reports only a regular file of zero length. A missing file, a folder or a failed size query
// returns 0, which leaves the open that follows to find and name the problem.
int CheckInputFile(const std::string& fileName) {
    std::error_code ec;
    const auto status = std::filesystem::status(fileName, ec);
    if (!ec && std::filesystem::is_regular_file(status) &&
        std::filesystem::file_size(fileName, ec) == 0 && !ec)
        return EmptyInputError;
    return 0;
}

std::string OpenErrorText(const std::string& fileName, int code) {
    const char* name = fileName.c_str();
    switch (code) {
    case EmptyInputError:
        return FormatText("%s: the file is empty", name);
    case NotAFileError:
        return FormatText("%s: not a regular file", name);
    case AVERROR(EPERM):
        return FormatText("%s: names a URL or a file outside its folder; only local files are "
                          "read",
                          name);
    // LoadFile substitutes EILSEQ for "invalid data" when no demuxer recognises the bytes, so this
    // case must stay apart from AVERROR_INVALIDDATA below.
    case AVERROR(EILSEQ):
    case AVERROR_DEMUXER_NOT_FOUND:
        return FormatText("%s: Unknown format", name);
    case AVERROR(EDOM):
        // The text is a format string, so each doubled percent sign prints as one: the user reads
        // 'img%03d.jpg'.
        return FormatText("%s: Incorrect image filename syntax.\r\n"
                          "Use '%%d' to specify the image number:\r\n"
                          "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\r\n"
                          "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.",
                          name);
    case AVERROR(EINVAL):
    case AVERROR_INVALIDDATA:
        return FormatText("%s: Error while parsing header", name);
    case AVERROR(ENOMEM):
        return FormatText("%s: memory allocation error occurred", name);
    case AVERROR(EIO):
    case AVERROR_EOF:
        return FormatText("%s: I/O error occurred\r\n"
                          "Usually that means that input file is truncated and/or corrupted.",
                          name);
    case AVERROR(ENOENT):
        return FormatText("%s: no such file or directory", name);
    default:
        return FormatText("%s: Error while opening file", name);
    }
}

TCustomAVProbe::TCustomAVProbe() {
    UpdateStreamInfo();
}

TCustomAVProbe::~TCustomAVProbe() {
    Close();
}

void TCustomAVProbe::CheckLibraries() {
    if (!AVCodecHlpr::IsBound())
        throw std::runtime_error("LibAVCodec not loaded.");
    if (!AVFormatHlpr::IsBound())
        throw std::runtime_error("LibAVFormat not loaded.");
    if (!AVUtilHlpr::IsBound())
        throw std::runtime_error("LibAVUtil not loaded.");
    if (!SwScaleHlpr::IsBound())
        throw std::runtime_error("LibSwScale not loaded.");
}

// Run after every change of Context. Without one all fields are -1; with one the counts start at
// 0, while a First index stays -1 if that kind is absent. Streams of video, audio, audio give
// Streams 3, AudioStreams 2, FirstVideo 0 and FirstAudio 1.
void TCustomAVProbe::UpdateStreamInfo() {
    Streams = Programs = AudioStreams = VideoStreams = SubtitleStreams = -1;
    FirstAudio = FirstVideo = FirstSubtitle = -1;
    if (!Context)
        return;
    Streams = static_cast<int>(Context->nb_streams);
    Programs = static_cast<int>(Context->nb_programs);
    AudioStreams = VideoStreams = SubtitleStreams = 0;
    for (int i = 0; i < Streams; ++i) {
        switch (Context->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            ++VideoStreams;
            if (FirstVideo < 0)
                FirstVideo = i;
            break;
        case AVMEDIA_TYPE_AUDIO:
            ++AudioStreams;
            if (FirstAudio < 0)
                FirstAudio = i;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            ++SubtitleStreams;
            if (FirstSubtitle < 0)
                FirstSubtitle = i;
            break;
        default:
            break;
        }
    }
}

// The caller keeps ownership and must keep the context alive until Close or the next load. The
// libraries are checked before Close, so a throw leaves the present input as it was.
void TCustomAVProbe::AttachContext(AVFormatContext* context) {
    CheckLibraries();
    Close();
    Owns = false;
    Context = context;
    UpdateStreamInfo();
}

void TCustomAVProbe::Close() {
    Forced.clear();
    if (Context) {
        // Only a context we opened is ours to close; an attached one belongs to its task.
        if (Owns)
            av::avformat_close_input(&Context);
        Context = nullptr;
    }
    // The guard was used to open the context, so it is cleared only after the context is closed.
    // Owns must keep its value until this test, and is reset afterwards.
    if (Owns)
        Guard.Clear();
    Owns = false;
    UpdateStreamInfo();
}

// Moves the open context and its guard to the caller, so the file need not be opened again. An
// attached context is not ours to give, so that case returns an empty result and leaves the probe
// unchanged.
TOpenedInput TCustomAVProbe::TakeInput() {
    if (!Context || !Owns)
        return {};
    auto guard = std::make_unique<TInputGuard>();
    guard->ProtocolWhitelist = Guard.ProtocolWhitelist;
    guard->TakeOver(Guard);
    TOpenedInput opened(std::move(guard), TInputContextPtr(Context));
    // Both fields are reset before Close so that it cannot free the context just handed over; it
    // then only clears the forced format and the stream fields.
    Context = nullptr;
    Owns = false;
    Close();
    return opened;
}

bool TCustomAVProbe::LoadFile(const std::string& fileName, const std::string& formatName) {
    CheckLibraries();
    // The old input goes before anything can fail, so a false result leaves the probe empty, not
    // still showing the previous file.
    Close();

    const AVInputFormat* format = nullptr;
    if (!formatName.empty()) {
        format = av::av_find_input_format(formatName.c_str());
        if (!format) {
            LastError = FormatText("Unknown input format: %s", formatName.c_str());
            return false;
        }
    }

    AVFormatContext* context = nullptr;
    int rc = CheckInputFile(fileName);
    if (rc == 0) {
        TDictionary options;
        rc = Guard.Open(&context, fileName, format, options.Address());
    }
    if (rc < 0) {
        // Today's libraries answer "invalid data" both for bytes no demuxer recognises and for
        // a recognised format with a broken header; tell the two apart.
        if (rc == AVERROR_INVALIDDATA && !format && NoDemuxerRecognises(fileName))
            rc = AVERROR(EILSEQ);
        LastError = OpenErrorText(fileName, rc);
        return false;
    }
    // Set before the streams are examined, so that Close in the failure branch below frees the new
    // context.
    Context = context;
    Owns = true;

    if (av::avformat_find_stream_info(Context, nullptr) < 0) {
        LastError = FormatText("%s: could not find codec parameters", fileName.c_str());
        Close();
        return false;
    }
    // Counted only now because finding the stream details can add streams that the header did not
    // announce. Forced is also set last, since Close clears it.
    UpdateStreamInfo();
    Forced = formatName;
    return true;
}

void TCustomAVProbe::QueryFileInfo(TProbeFileInfo& info) const {
    std::memset(&info, 0, sizeof info);
    if (!Context) {
        info.StartTime = info.Duration = info.Timestamp = -1;
        info.BitRate = info.Year = info.Track = -1;
        av::av_log(nullptr, AV_LOG_INFO, "file not loaded.\n");
        return;
    }
    const AVDictionary* tags = Context->metadata;
    // Container times are already in microseconds, so they are copied without rescaling.
    info.StartTime = Context->start_time;
    info.Duration = Context->duration;
    info.BitRate = static_cast<int>(Context->bit_rate);
    int64_t created = 0;
    // The parsed date is in microseconds since 1970: one second past the epoch gives 1000000. A
    // missing or unreadable tag gives 0, whereas -1 means that no file is loaded.
    if (const char* text = Tag(tags, "creation_time"))
        if (av::av_parse_time(&created, text, 0) < 0)
            created = 0;
    info.Timestamp = created;
    CopyText(info.Title, Tag(tags, "title"));
    const char* author = Tag(tags, "artist");
    CopyText(info.Author, author ? author : Tag(tags, "author"));
    CopyText(info.Copyright, Tag(tags, "copyright"));
    CopyText(info.Comment, Tag(tags, "comment"));
    CopyText(info.Album, Tag(tags, "album"));
    // The presence of "date" decides, not its content; "year" is consulted only when there is no
    // "date" tag.
    info.Year = Tag(tags, "date") ? TagNumber(tags, "date") : TagNumber(tags, "year");
    info.Track = TagNumber(tags, "track");
    CopyText(info.Genre, Tag(tags, "genre"));
}

// A negative index asks for the first stream of the type. The range is checked before the array is
// read, and the type last, so a non-null result is certain to be of the requested type. Each
// refusal logs its reason and returns null.
const AVStream* TCustomAVProbe::QueryStream(int index, AVMediaType type) const {
    const bool audio = type == AVMEDIA_TYPE_AUDIO;
    if (!Context) {
        av::av_log(nullptr, AV_LOG_INFO, "file not loaded.\n");
        return nullptr;
    }
    if (index < 0) {
        index = audio ? FirstAudio : FirstVideo;
        if (index < 0) {
            av::av_log(nullptr, AV_LOG_ERROR, audio ? "no audio stream.\n" : "no video stream.\n");
            return nullptr;
        }
    } else if (index >= Streams) {
        av::av_log(nullptr, AV_LOG_ERROR, "stream index #%d is invalid.\n", index);
        return nullptr;
    }
    const AVStream* stream = Context->streams[index];
    if (stream->codecpar->codec_type != type) {
        av::av_log(nullptr, AV_LOG_ERROR,
                   audio ? "stream #%d is not audio stream.\n"
                         : "stream #%d is not video stream.\n",
                   index);
        return nullptr;
    }
    return stream;
}

void TCustomAVProbe::QueryAudioStream(int index, TProbeAudioInfo& info) const {
    ClearCommon(info);
    info.Channels = info.SampleRate = info.SampleFormat = -1;
    const AVStream* stream = QueryStream(index, AVMEDIA_TYPE_AUDIO);
    if (!stream)
        return;
    FillCommon(info, stream);
    info.Channels = stream->codecpar->ch_layout.nb_channels;
    info.SampleRate = stream->codecpar->sample_rate;
    info.SampleFormat = stream->codecpar->format;
}

void TCustomAVProbe::QueryVideoStream(int index, TProbeVideoInfo& info) const {
    ClearCommon(info);
    info.Height = info.Width = info.PixelFormat = info.FrameRateNum = info.FrameRateDen = -1;
    info.AspectRatio = -1.0f;
    info.Rotation = 0;
    info.Mirrored = false;
    const AVStream* stream = QueryStream(index, AVMEDIA_TYPE_VIDEO);
    if (!stream)
        return;
    FillCommon(info, stream);
    const AVCodecParameters* par = stream->codecpar;
    info.Height = par->height;
    info.Width = par->width;
    // The container's aspect wins over the codec's, as the demuxers intend.
    AVRational sar =
        stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio : par->sample_aspect_ratio;
    // Pixel shape times picture shape: 720 x 576 with pixels of 16:15 gives about 1.333, which is
    // 4:3. A height of 0 gives 0 rather than a division by zero.
    info.AspectRatio =
        par->height ? static_cast<float>(av_q2d(sar) * par->width / par->height) : 0.0f;
    info.PixelFormat = par->format;
    info.FrameRateNum = stream->r_frame_rate.num;
    info.FrameRateDen = stream->r_frame_rate.den;
    const TOrientation orientation = StreamOrientation(stream);
    info.Rotation = orientation.Degrees();
    info.Mirrored = orientation.Mirrored;
}

std::string TCustomAVProbe::FileName() const {
    if (!Context || !Context->url)
        return {};
    return std::string(Context->url).substr(0, 1024);
}

int64_t TCustomAVProbe::FileSize() const {
    if (!Context) {
        av::av_log(nullptr, AV_LOG_INFO, "file not loaded.\n");
        return -1;
    }
    // Formats that read files themselves (image sequences) have no byte stream to ask.
    int64_t declared = Context->pb ? av::avio_size(Context->pb) : 0;
    // Also reached when the byte stream reports an error or a size of 0; the disk is then asked
    // instead. If the url is no regular file, the first answer is returned as it stands.
    if (declared <= 0 && Context->url) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(Context->url, ec)) {
            auto size = std::filesystem::file_size(Context->url, ec);
            return ec ? -1 : static_cast<int64_t>(size);
        }
    }
    return declared;
}

// Unlike QueryStream, a bad index is answered quietly, and a negative one does not stand for the
// first stream.
AVMediaType TCustomAVProbe::StreamType(int index) const {
    if (!Context || index < 0 || index >= Streams)
        return AVMEDIA_TYPE_UNKNOWN;
    return Context->streams[index]->codecpar->codec_type;
}

} // namespace tessaly
