// What a picture's levels and colours mean, and what an encoder is told about them: the range
// its samples use, HDR transfers and the levels a mastering display had.
#pragma once

#include "media/LibAV.h"

#include <string>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

namespace tessaly {

// Samples spanning 0..255 (JPEG levels) rather than 16..235: a JPEG pixel format or the tag.
bool FullRange(AVPixelFormat format, AVColorRange range);
// The deprecated pixel formats that mean full range by name (yuvj420p and its kin).
bool JpegPixelFormat(AVPixelFormat format);
// Bits of the first component; 8 when the format is unknown.
int SampleDepth(AVPixelFormat format);
// Perceptual quantiser or hybrid log-gamma: pictures an 8-bit SDR display cannot show as they are.
bool HighDynamicRange(AVColorTransferCharacteristic transfer);

// The colours a file states for a stream, each one the library knows or else unspecified: a
// damaged or hostile file may state numbers outside the library's lists.
struct TStatedColours {
    AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace Space = AVCOL_SPC_UNSPECIFIED;
    AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
};
TStatedColours StatedColours(const AVCodecParameters* par);

// A libavfilter chain that maps HDR pictures (as their frames describe them) to BT.709 SDR in
// the given format and range.
std::string ToneMapFilters(AVPixelFormat target, bool fullRange);

// The mastering display and content light levels a stream states; each part may be absent.
struct THdrLevels {
    bool HasMastering = false;
    AVMasteringDisplayMetadata Mastering{};
    bool HasLight = false;
    AVContentLightMetadata Light{};
    bool Any() const { return HasMastering || HasLight; }
};
THdrLevels StreamHdrLevels(const AVStream* stream);
// Writes the levels onto an output stream, for muxers that carry them (Matroska, WebM).
bool AddHdrLevels(AVStream* stream, const THdrLevels& levels);
// The levels in each encoder's own parameter syntax ("key=value" joined by ':'); empty when
// there are none.
std::string X265HdrParams(const THdrLevels& levels);
std::string SvtAv1HdrParams(const THdrLevels& levels);

} // namespace tessaly
