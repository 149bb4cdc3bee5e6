// probe --json: what the text form shows and what scripts also need, in a versioned schema
// (docs/probe-json.md).
#include "cli/Commands.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/Colour.h"
#include "media/Orientation.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tessaly::cli {

namespace {

// Keys in the order written, as a reader expects them.
using json = nlohmann::ordered_json;

// Seconds, or null when unknown.
json Seconds(int64_t value, AVRational timeBase) {
    // A time of 0 is known and stays 0; only FFmpeg's marker for a missing timestamp becomes null.
    if (value == AV_NOPTS_VALUE)
        return nullptr;
    // Converting to double first keeps a large timestamp from overflowing in the product: 180000
    // in a time base of 1/90000 gives 2.0.
    return double(value) * timeBase.num / timeBase.den;
}

// A null pointer, as FFmpeg's name functions return for a value they do not know, and an empty
// text both become null, so a reader has one case to test.
json Text(const char* text) {
    return text && *text ? json(text) : json(nullptr);
}

// A ratio such as 0/1, which FFmpeg uses for an unknown rate or aspect, becomes null, and the
// division never meets a zero. 30000/1001 keeps both integers beside the rounded 29.97.
json Rational(AVRational value) {
    if (value.num <= 0 || value.den <= 0)
        return nullptr;
    return {{"num", value.num}, {"den", value.den}, {"value", double(value.num) / value.den}};
}

json Tags(const AVDictionary* tags) {
    json object = json::object();
    // Each call gets the previous entry and searches on from there until it returns null. A key
    // that occurs twice keeps its last value, and a file without tags gives an empty object, not
    // null.
    for (const AVDictionaryEntry* tag = nullptr;
         (tag = av::av_dict_get(tags, "", tag, AV_DICT_IGNORE_SUFFIX));)
        object[tag->key] = tag->value;
    return object;
}

// Joins the codec parameters' colour fields with the stream's HDR levels. "hdr" follows from the
// transfer function alone, so it can be true while "hdr_metadata" is null, and the other way
// round.
json Colour(const AVCodecParameters& par, const AVStream* stream) {
    json colour = {
        {"range", Text(av::av_color_range_name(par.color_range))},
        {"primaries", Text(av::av_color_primaries_name(par.color_primaries))},
        {"transfer", Text(av::av_color_transfer_name(par.color_trc))},
        {"matrix", Text(av::av_color_space_name(par.color_space))},
        {"chroma_location", Text(av::av_chroma_location_name(par.chroma_location))},
        {"full_range", FullRange(AVPixelFormat(par.format), par.color_range)},
        {"hdr", HighDynamicRange(par.color_trc)},
    };
    const THdrLevels levels = StreamHdrLevels(stream);
    // A zero denominator gives 0 instead of a division by zero; 34000/50000 gives 0.68.
    auto q = [](AVRational value) { return value.den ? double(value.num) / value.den : 0.0; };
    json hdr = nullptr;
    // The mastering display and the light levels are independent: each key appears only when the
    // stream has that part, and without either the whole value stays null.
    if (levels.Any()) {
        hdr = json::object();
        if (levels.HasMastering) {
            const AVMasteringDisplayMetadata& m = levels.Mastering;
            json mastering = json::object();
            if (m.has_primaries) {
                const char* names[] = {"red", "green", "blue"};
                // FFmpeg stores the primaries in the order red, green, blue, each as x then y, so
                // the names must keep this order.
                for (int i = 0; i < 3; ++i)
                    mastering[names[i]] = {q(m.display_primaries[i][0]),
                                           q(m.display_primaries[i][1])};
                mastering["white"] = {q(m.white_point[0]), q(m.white_point[1])};
            }
            if (m.has_luminance) {
                mastering["min_luminance"] = q(m.min_luminance);
                mastering["max_luminance"] = q(m.max_luminance);
            }
            hdr["mastering_display"] = mastering;
        }
        if (levels.HasLight)
            hdr["content_light"] = {{"max_cll", levels.Light.MaxCLL},
                                    {"max_fall", levels.Light.MaxFALL}};
    }
    colour["hdr_metadata"] = hdr;
    return colour;
}

// The index is used unchecked, so it must be below the probe's stream count, as it is in File's
// loop.
json Stream(const TAVProbe& probe, int index) {
    const AVStream* stream = probe.FormatContext()->streams[index];
    const AVCodecParameters& par = *stream->codecpar;
    // In the order of FFmpeg's AVMediaType, from video at 0 to attachment at 4. The unknown type
    // is -1, so the range check below must come before the lookup.
    const char* kinds[] = {"video", "audio", "data", "subtitle", "attachment"};
    const int type = int(par.codec_type);
    // The keys every stream has, whatever its kind. Language and title start as null to hold their
    // places in the written order; the assignments further down replace the values without moving
    // the keys.
    json object = {
        {"index", index},
        {"id", stream->id},
        {"kind", type >= 0 && type < 5 ? kinds[type] : "unknown"},
        {"codec", av::avcodec_get_name(par.codec_id)},
        {"codec_tag", par.codec_tag},
        {"time_base", Rational(stream->time_base)},
        {"start_time", Seconds(stream->start_time, stream->time_base)},
        {"duration", Seconds(stream->duration, stream->time_base)},
        {"frames", stream->nb_frames},
        {"bit_rate", par.bit_rate > 0 ? json(par.bit_rate) : json(nullptr)},
        {"language", nullptr},
        {"title", nullptr},
        {"default", bool(stream->disposition & AV_DISPOSITION_DEFAULT)},
        {"forced", bool(stream->disposition & AV_DISPOSITION_FORCED)},
        {"cover_art", bool(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)},
        {"tags", Tags(stream->metadata)},
    };
    if (const AVDictionaryEntry* language = av::av_dict_get(stream->metadata, "language", nullptr, 0))
        object["language"] = language->value;
    if (const AVDictionaryEntry* title = av::av_dict_get(stream->metadata, "title", nullptr, 0))
        object["title"] = title->value;
    // The keys from here on depend on the kind; data and subtitle streams get none beyond the
    // common ones.
    if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
        TProbeVideoInfo info;
        // Frame rate, display aspect, rotation and mirroring come from the probe's own reading;
        // the other values come straight from the stream and its parameters.
        probe.QueryVideoStream(index, info);
        object["width"] = par.width;
        object["height"] = par.height;
        object["frame_rate"] = Rational({info.FrameRateNum, info.FrameRateDen});
        object["average_frame_rate"] = Rational(stream->avg_frame_rate);
        object["sample_aspect_ratio"] = Rational(par.sample_aspect_ratio);
        object["display_aspect"] = info.AspectRatio > 0 ? json(info.AspectRatio) : json(nullptr);
        object["pixel_format"] = Text(av::av_get_pix_fmt_name(AVPixelFormat(par.format)));
        object["bit_depth"] = SampleDepth(AVPixelFormat(par.format));
        // Every field order other than progressive and unknown, whichever field comes first, is
        // reported as the one word "interlaced".
        object["field_order"] = par.field_order == AV_FIELD_PROGRESSIVE ? "progressive"
                                : par.field_order == AV_FIELD_UNKNOWN   ? "unknown"
                                                                        : "interlaced";
        // As a player shows it: quarter turns clockwise, then mirrored.
        object["rotation"] = info.Rotation;
        object["mirrored"] = info.Mirrored;
        object["colour"] = Colour(par, stream);
    } else if (par.codec_type == AVMEDIA_TYPE_AUDIO) {
        // Starts empty, so that Text gives null when no description is written into it.
        char layout[128] = "";
        av::av_channel_layout_describe(&par.ch_layout, layout, sizeof layout);
        object["sample_rate"] = par.sample_rate;
        object["channels"] = par.ch_layout.nb_channels;
        object["channel_layout"] = Text(layout);
        object["sample_format"] =
            Text(av::av_get_sample_fmt_name(AVSampleFormat(par.format)));
    } else if (par.codec_type == AVMEDIA_TYPE_ATTACHMENT) {
        // FFmpeg keeps an attachment's name and type in the stream's tags and its bytes in the
        // extradata, whose size is the attachment's size.
        const AVDictionaryEntry* name = av::av_dict_get(stream->metadata, "filename", nullptr, 0);
        const AVDictionaryEntry* mime = av::av_dict_get(stream->metadata, "mimetype", nullptr, 0);
        object["file_name"] = name ? json(name->value) : json(nullptr);
        object["mime_type"] = mime ? json(mime->value) : json(nullptr);
        object["size"] = par.extradata_size;
    }
    return object;
}

// Needs a probe with a file loaded: the format context is used without a check.
json File(const TAVProbe& probe, const std::string& file) {
    const AVFormatContext* context = probe.FormatContext();
    TProbeFileInfo info;
    probe.QueryFileInfo(info);
    // FFmpeg gives the times of the whole file in units of AV_TIME_BASE, so 2500000 is 2.5
    // seconds. Streams and chapters carry time bases of their own.
    const AVRational microseconds{1, AV_TIME_BASE};
    json object = {
        {"file", file},
        {"format", context->iformat->name},
        {"format_long_name", Text(context->iformat->long_name)},
        {"start_time", Seconds(context->start_time, microseconds)},
        {"duration", info.Duration > 0 ? Seconds(info.Duration, microseconds) : json(nullptr)},
        {"size", probe.FileSize()},
        {"bit_rate", info.BitRate > 0 ? json(info.BitRate) : json(nullptr)},
        {"title", Text(info.Title)},
        {"author", Text(info.Author)},
        {"album", Text(info.Album)},
        {"tags", Tags(context->metadata)},
    };
    // Written even when empty, so that a reader can loop over it without testing for the key.
    json chapters = json::array();
    for (unsigned i = 0; i < context->nb_chapters; ++i) {
        const AVChapter* chapter = context->chapters[i];
        const AVDictionaryEntry* title = av::av_dict_get(chapter->metadata, "title", nullptr, 0);
        chapters.push_back({{"start", Seconds(chapter->start, chapter->time_base)},
                            {"end", Seconds(chapter->end, chapter->time_base)},
                            {"title", title ? json(title->value) : json(nullptr)}});
    }
    object["chapters"] = chapters;
    json streams = json::array();
    for (int i = 0; i < probe.StreamCount(); ++i)
        streams.push_back(Stream(probe, i));
    object["streams"] = streams;
    return object;
}

} // namespace

// One probe serves all files in turn, and the document is printed once, after the last. A file
// that fails keeps its place in the list with an "error" in place of its details; the others are
// still probed, and the command returns 1.
int ProbeJsonCommand(const std::vector<std::string>& files) {
    TAVProbe probe;
    int result = 0;
    json all = {{"schema", "tessaly-probe"}, {"version", ProbeJsonVersion}, {"files", json::array()}};
    for (const std::string& file : files) {
        if (!probe.LoadFile(file, "")) {
            const std::string error = NameFile(file, probe.LastErrorText());
            // Said on stderr as well, which leaves standard output a single JSON document.
            std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
            all["files"].push_back({{"file", file}, {"error", error}});
            result = 1;
            continue;
        }
        all["files"].push_back(File(probe, file));
        // Only after File has copied every text into the JSON, since the names and tags it reads
        // belong to the open context.
        probe.Close();
    }
    // Invalid UTF-8 in a tag is replaced, not a failure of the whole listing.
    std::printf("%s\n", all.dump(2, ' ', false, json::error_handler_t::replace).c_str());
    return result;
}

} // namespace tessaly::cli
