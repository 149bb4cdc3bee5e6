/*
 * Turns the colour and HDR facts a stream states into values the rest of the engine can rely on,
 * and into text for filters and encoders. Stated colour numbers are checked against the library's
 * ranges before they are used as enumerators. HDR levels travel as a THdrLevels: StreamHdrLevels
 * copies them out of an input stream, then AddHdrLevels writes them to an output stream or the two
 * parameter functions format them through the shared HdrParams. No state is kept between calls,
 * but several functions call through tessaly::av, so the libraries must be bound first.
 */
#include "media/Colour.h"

#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

#include <cstring>
#include <functional>
#include <utility>

namespace tessaly {

namespace {

// Read as the number stored: a value outside an enumeration's list is not one of its values.
template <typename E> E Known(const E& stated, int count, E otherwise) {
    // The copy below moves exactly sizeof(int) bytes, so an enumeration of another size would be
    // read short or past its end.
    static_assert(sizeof(E) == sizeof(int));
    int raw = 0;
    std::memcpy(&raw, &stated, sizeof raw);
    // count is the enumeration's NB member, one past its last value. For AVCOL_RANGE_NB, which is
    // 3, a stored 2 stays AVCOL_RANGE_JPEG, while 3 or -1 becomes the fallback. The lower bound
    // matters because raw is signed.
    return raw >= 0 && raw < count ? static_cast<E>(raw) : otherwise;
}

} // namespace

// par must not be null. The four values follow the member order of TStatedColours.
TStatedColours StatedColours(const AVCodecParameters* par) {
    return {Known(par->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED),
            Known(par->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED),
            Known(par->color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED),
            Known(par->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED)};
}

bool JpegPixelFormat(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// The pixel format wins over the tag: a YUVJ420P picture tagged AVCOL_RANGE_MPEG still counts as
// full range. An unspecified range with any other format counts as limited.
bool FullRange(AVPixelFormat format, AVColorRange range) {
    return JpegPixelFormat(format) || range == AVCOL_RANGE_JPEG;
}

// Only the first component is looked at, so yuv420p10le gives 10 and rgb565le gives 5, its red
// depth, although its green has 6 bits.
int SampleDepth(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(format);
    return desc && desc->nb_components > 0 ? desc->comp[0].depth : 8;
}

// Judged by the transfer alone: wide BT.2020 primaries with an SDR or unspecified transfer give
// false.
bool HighDynamicRange(AVColorTransferCharacteristic transfer) {
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

// The order of the chain matters: tonemap works on linear light in floating point, so the transfer
// is undone and the format changed to gbrpf32le before it, and BT.709's transfer is applied only
// after it. For yuv420p in limited range the text ends in "r=tv,format=yuv420p"; a format without
// a name falls back to that same format.
std::string ToneMapFilters(AVPixelFormat target, bool fullRange) {
    const char* name = av::av_get_pix_fmt_name(target);
    // Linear light at a 100 nit reference white, BT.709 primaries, Hable's curve, then back to
    // BT.709's transfer and matrix.
    return FormatText("zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                      "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=%s,format=%s",
                      fullRange ? "pc" : "tv", name ? name : "yuv420p");
}

// A null stream gives empty levels. The records are copied, so the result stays valid after the
// stream is closed.
THdrLevels StreamHdrLevels(const AVStream* stream) {
    THdrLevels levels;
    if (!stream)
        return levels;
    size_t size = 0;
    // A record shorter than the structure is ignored, which keeps the copy from reading past its
    // end.
    if (const uint8_t* data =
            av::av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
        data && size >= sizeof(AVMasteringDisplayMetadata)) {
        std::memcpy(&levels.Mastering, data, sizeof levels.Mastering);
        // A record that flags neither primaries nor luminance counts as absent, although its bytes
        // were copied.
        levels.HasMastering = levels.Mastering.has_primaries || levels.Mastering.has_luminance;
    }
    if (const uint8_t* data =
            av::av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
        data && size >= sizeof(AVContentLightMetadata)) {
        std::memcpy(&levels.Light, data, sizeof levels.Light);
        // Zero means not stated, so one positive figure is enough: 1000 and 0 count as present, 0
        // and 0 do not.
        levels.HasLight = levels.Light.MaxCLL > 0 || levels.Light.MaxFALL > 0;
    }
    return levels;
}

// False means that the library could not add a record; mastering data written before a failed
// light record stays on the stream. With no levels it changes nothing and returns true.
bool AddHdrLevels(AVStream* stream, const THdrLevels& levels) {
    if (levels.HasMastering) {
        uint8_t* data = av::av_stream_new_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA,
                                                    sizeof levels.Mastering);
        if (!data)
            return false;
        std::memcpy(data, &levels.Mastering, sizeof levels.Mastering);
    }
    if (levels.HasLight) {
        uint8_t* data = av::av_stream_new_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL,
                                                    sizeof levels.Light);
        if (!data)
            return false;
        std::memcpy(data, &levels.Light, sizeof levels.Light);
    }
    return true;
}

namespace {

// "KEY=G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)[:LIGHTKEY=cll,fall]": green, blue, red as HEVC and
// AV1 order them, each number written by number(value, luminance).
std::string HdrParams(const THdrLevels& levels, const char* key, const char* lightKey,
                      const std::function<std::string(AVRational, bool)>& number) {
    std::string params;
    const AVMasteringDisplayMetadata& m = levels.Mastering;
    // HasMastering is true with only one of the two halves, but the syntax needs both, so a record
    // with luminance alone adds no mastering part here.
    if (levels.HasMastering && m.has_primaries && m.has_luminance) {
        params = std::string(key) + "=";
        // libav stores the primaries as red, green, blue, hence the indices 1, 2, 0.
        for (auto [name, point] :
             {std::pair{"G", m.display_primaries[1]}, std::pair{"B", m.display_primaries[2]},
              std::pair{"R", m.display_primaries[0]}, std::pair{"WP", m.white_point}})
            params += std::string(name) + "(" + number(point[0], false) + "," +
                      number(point[1], false) + ")";
        params += "L(" + number(m.max_luminance, true) + "," + number(m.min_luminance, true) + ")";
    }
    // The colon is written only after a mastering part: levels of 1000 and 400 alone give
    // "max-cll=1000,400" for x265, with no leading separator.
    if (levels.HasLight)
        params += FormatText("%s%s=%u,%u", params.empty() ? "" : ":", lightKey, levels.Light.MaxCLL,
                             levels.Light.MaxFALL);
    return params;
}

} // namespace

std::string X265HdrParams(const THdrLevels& levels) {
    // Whole units: chromaticities in 1/50000, luminance in 1/10000 cd/m2.
    return HdrParams(levels, "master-display", "max-cll", [](AVRational value, bool luminance) {
        const long unit = luminance ? 10000 : 50000;
        // av_rescale multiplies in 64 bits and rounds to nearest. A chromaticity of 177/250
        // becomes 177 * 50000 / 250 = 35400; a luminance of 10000000/10000 becomes 10000000,
        // though the product on the way exceeds 32 bits. A zero denominator is written as 0
        // instead of being divided by.
        return std::to_string(value.den ? long(av::av_rescale(value.num, unit, value.den)) : 0);
    });
}

// Takes plain decimals, so chromaticity and luminance share one format and the luminance flag is
// ignored: 35400/50000 is written as 0.7080 and 50/10000 as 0.0050. The cast to double prevents an
// integer division, which would turn both into 0.
std::string SvtAv1HdrParams(const THdrLevels& levels) {
    return HdrParams(levels, "mastering-display", "content-light", [](AVRational value, bool) {
        return FormatText("%.4f", value.den ? double(value.num) / value.den : 0.0);
    });
}

} // namespace tessaly
