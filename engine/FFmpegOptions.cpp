// The option vocabulary: the table of named options, value parsing and the typed setters.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/ModuleLoader.h"
#include "media/TextFormat.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>

namespace tessaly {

namespace {

// The whole text must be one decimal integer: "12abc", " 12", an empty text and a value beyond 64
// bits all end in the same std::invalid_argument. SetAspectRatio and AddKeptStream catch that
// type, through StrToInt, to substitute a value of their own, so changing the type breaks them.
int64_t StrToInt64(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const char* start = text.data();
    // std::from_chars accepts a leading minus but not a plus, so the plus is stepped over by hand.
    if (start != end && *start == '+')
        ++start;
    auto [stop, error] = std::from_chars(start, end, value);
    if (error != std::errc() || stop != end || text.empty())
        throw std::invalid_argument(FormatText("'%s' is not a valid integer value", text.c_str()));
    return value;
}

int StrToInt(const std::string& text) {
    int64_t value = StrToInt64(text);
    // The range is checked on the 64-bit value before narrowing, so 2147483648 is refused instead
    // of wrapping to a negative number.
    if (value < INT32_MIN || value > INT32_MAX)
        throw std::invalid_argument(FormatText("'%s' is not a valid integer value", text.c_str()));
    return static_cast<int>(value);
}

// std::from_chars ignores the locale, so the decimal separator is a point on every system.
// Exponents such as "1e3" are read, and so are "inf" and "nan"; a handler that needs a bounded
// number has to check for it.
double StrToFloat(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const char* start = text.data();
    if (start != end && *start == '+')
        ++start;
    auto [stop, error] = std::from_chars(start, end, value);
    if (error != std::errc() || stop != end || text.empty())
        throw std::invalid_argument(
            FormatText("'%s' is not a valid floating point value", text.c_str()));
    return value;
}

// Converts as much of the text as is an integer, the way strtol with base 0 does.
long LeadingInteger(const char*& cursor) {
    // When no number starts at the cursor, strtol returns 0 and leaves the end at the start, so
    // the cursor stays put and a missing number reads as 0. Base 0 also means that "0x10" is 16
    // and "010" is 8.
    char* end = nullptr;
    long value = std::strtol(cursor, &end, 0);
    cursor = end;
    return value;
}

// The skipped character is not compared with anything, so "0:1" and "0.1" split alike in the map
// parsers. At the terminating zero the cursor stays, which keeps later reads inside the text.
void SkipOneCharacter(const char*& cursor) {
    if (*cursor)
        ++cursor;
}

// The first character goes into the lowest byte, so "XVID" becomes 0x44495658. A wrong length
// raises std::logic_error with the caller's text rather than FFMpegException.
uint32_t CodecTag(const std::string& value, const char* assertion) {
    if (value.size() != 4)
        throw std::logic_error(assertion);
    // The bytes are made unsigned first so that a character above 0x7f does not sign-extend over
    // its neighbours. The last one is widened to uint32_t as well, because shifting it by 24 as an
    // int could reach the sign bit.
    return static_cast<uint8_t>(value[0]) | static_cast<uint8_t>(value[1]) << 8 |
           static_cast<uint8_t>(value[2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(value[3])) << 24;
}

const char* const VerticalCropText = "Vertical crop dimensions are outside the range of the "
                                     "original image.\nRemember to crop first and scale second.";
const char* const HorizontalCropText = "Horizontal crop dimensions are outside the range of the "
                                       "original image.\nRemember to crop first and scale second.";

// Besides storing the crop, this takes it off the frame side, so each crop is checked against what
// earlier ones left. With a side of 480, a crop of 100 leaves 380, and a following crop of 380 is
// refused. The vertical flag only selects the message.
void SetCrop(int& setting, int& frameSide, int n, const char* side, bool vertical) {
    // A negative size means "not given" and changes nothing.
    if (n < 0)
        return;
    if (n % 2)
        throw FFMpegException(FormatText("%s crop size must be a multiple of 2", side));
    // At least one pixel must remain. While the side is still 0 even a crop of 0 is refused, so
    // the frame size has to be known before any crop is set.
    if (n >= frameSide)
        throw FFMpegException(vertical ? VerticalCropText : HorizontalCropText);
    setting = n;
    frameSide -= n;
}

// Follows the same rules for negative and odd sizes as SetCrop, but has no upper limit and leaves
// the frame size alone.
void SetPad(int& setting, int n, const char* side) {
    if (n < 0)
        return;
    if (n % 2)
        throw FFMpegException(FormatText("%s pad size must be a multiple of 2", side));
    setting = n;
}

void SetMatrix(std::optional<std::array<uint16_t, 64>>& matrix, const std::string& text) {
    // Parsed aside: a refused text leaves the matrix as it was.
    std::array<uint16_t, 64> values{};
    const char* cursor = text.c_str();
    for (int i = 0; i < 64; ++i) {
        // The number is read through a second pointer, because the search for the comma below
        // starts from the beginning of this piece. Whatever stands between the number and the
        // comma is ignored.
        const char* piece = cursor;
        // The zero check looks at the value after narrowing to 16 bits, so 65536 is refused like
        // 0. A missing number, as in "16,,17", reads as 0 and is refused too.
        values[i] = static_cast<uint16_t>(LeadingInteger(piece));
        // Encoders divide by the coefficients.
        if (values[i] == 0)
            throw FFMpegException(
                FormatText("Syntax error in matrix \"%s\" at coeff %d", text.c_str(), i));
        // The 64th coefficient needs no comma after it, and text that follows it is not looked at.
        if (i == 63)
            break;
        const char* comma = std::strchr(cursor, ',');
        if (!comma)
            throw FFMpegException(
                FormatText("Syntax error in matrix \"%s\" at coeff %d", text.c_str(), i));
        cursor = comma + 1;
    }
    // Reached only when all 64 coefficients were accepted, so the optional holds either nothing or
    // a complete matrix.
    matrix = values;
}

} // namespace

// How an option's value is read before its handler runs.
enum TValueKind {
    vkAny,     // the value is not looked at
    vkText,    // taken as it is
    vkTextSet, // an empty value leaves the setting unchanged
    // The whole text must be a number within 32 bits, so handlers can narrow Int to int without
    // loss. Unlike vkTextSet, an empty value is an error here and for the two kinds below.
    vkInt,
    vkInt64,
    vkFloat,
};

// What a handler receives. The two references point at the strings of the SetOption caller and
// hold only while the handler runs, so a handler must copy what it keeps. Int serves both integer
// kinds; a number that the kind does not fill stays 0.
struct TOptionValue {
    const std::string& Name;
    const std::string& Text;
    int64_t Int = 0;
    double Float = 0;
};

// Ties each option name to a value kind and a handler. Handlers are plain function pointers, so
// the lambdas in the table cannot capture anything and reach the session only through their first
// argument.
struct TOptionTable {
    using THandler = void (*)(TCustomFFmpeg&, const TOptionValue&);
    struct TDef {
        TValueKind Kind;
        THandler Handler;
    };

    static const std::unordered_map<std::string_view, TDef>& Table();
    static void Run(TCustomFFmpeg& session, const TDef& def, const std::string& name,
                    const std::string& text);
};

const std::unordered_map<std::string_view, TOptionTable::TDef>& TOptionTable::Table() {
    using V = const TOptionValue&;
    using F = TCustomFFmpeg&;
    // Built once, on the first call, and constant afterwards. The string_view keys refer to string
    // literals, which live as long as the program. If a name were listed twice, the map would keep
    // only one of the entries, so names must be unique.
    static const std::unordered_map<std::string_view, TDef> table = {
        // Formats, inputs and outputs.
        {"f", {vkTextSet, [](F s, V v) { s.Config().SetFormat(v.Text); }}},
        {"target", {vkText, [](F s, V v) { s.SetTarget(v.Text); }}},
        // Stream selection and maps.
        {"map", {vkText, [](F s, V v) { s.Config().AddStreamMap(v.Text); }}},
        {"keep", {vkTextSet, [](F s, V v) { s.Config().AddKeptStream(v.Text); }}},
        {"map_meta_data", {vkText, [](F s, V v) { s.Config().AddMetaDataMap(v.Text); }}},
        {"vn", {vkAny, [](F s, V) { s.S.NextVideo.Disable = 1; }}},
        {"an", {vkAny, [](F s, V) { s.S.NextAudio.Disable = 1; }}},
        {"sn", {vkAny, [](F s, V) { s.S.NextSubtitle.Disable = 1; }}},
        {"vdt", {vkInt, [](F s, V v) { s.S.Coding.VideoDiscard = int(v.Int); }}},
        {"programid", {vkInt, [](F s, V v) { s.S.Muxing.ProgramId = int(v.Int); }}},
        // Times and limits.
        {"t", {vkText, [](F s, V v) {
                   // ParseTime yields microseconds and the setter takes milliseconds: "90" gives
                   // 90000000, then 90000. The clamp comes before the cast to int so that a very
                   // long duration becomes the largest int instead of wrapping. A result of 0,
                   // from a negative or sub-millisecond duration, is ignored by
                   // SetRecordingTimeMs.
                   int64_t ms = s.Config().ParseTime(v.Name, v.Text, true) / 1000;
                   s.Config().SetRecordingTimeMs(
                       static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX)));
               }}},
        {"still_duration", {vkText, [](F s, V v) {
                                const int64_t us = s.Config().ParseTime(v.Name, v.Text, true);
                                // A zero or negative duration is raised to one microsecond, so the
                                // stored value is always positive.
                                s.S.Timing.StillDuration = std::max<int64_t>(1, us);
                            }}},
        {"ss", {vkText, [](F s, V v) {
                    // Written straight to the field, so zero and negative times are stored here,
                    // whereas SetStartTime ignores them.
                    s.S.Timing.StartTime = s.Config().ParseTime(v.Name, v.Text, true);
                }}},
        {"itsoffset", {vkText, [](F s, V v) {
                           s.S.Timing.InputTsOffset = s.Config().ParseTime(v.Name, v.Text, true);
                       }}},
        {"itsscale", {vkText, [](F s, V v) { s.Config().SetInputTsScale(v.Text); }}},
        {"timestamp", {vkText, [](F s, V v) {
                           // With isDuration false the text is read as a date, in microseconds
                           // since the epoch. The field holds whole seconds, so 1600000 is rounded
                           // to 2.
                           double us = double(s.Config().ParseTime(v.Name, v.Text, false));
                           s.S.Timing.RecTimestamp = std::llrint(us / 1000000.0);
                       }}},
        {"fs", {vkInt64, [](F s, V v) { s.S.Timing.LimitFileSize = v.Int; }}},
        {"vframes", {vkInt, [](F s, V v) { s.S.Timing.MaxFrames[flVideo] = int(v.Int); }}},
        {"aframes", {vkInt, [](F s, V v) { s.S.Timing.MaxFrames[flAudio] = int(v.Int); }}},
        {"dframes", {vkInt, [](F s, V v) { s.S.Timing.MaxFrames[flData] = int(v.Int); }}},
        {"loop_input", {vkAny, [](F s, V) { s.S.Timing.LoopInput = 1; }}},
        {"loop_output", {vkInt, [](F s, V v) { s.S.Timing.LoopOutput = int(v.Int); }}},
        // Metadata.
        {"title", {vkTextSet, [](F s, V v) { s.S.Tags.Title = v.Text; }}},
        {"author", {vkTextSet, [](F s, V v) { s.S.Tags.Author = v.Text; }}},
        {"copyright", {vkTextSet, [](F s, V v) { s.S.Tags.Copyright = v.Text; }}},
        {"comment", {vkTextSet, [](F s, V v) { s.S.Tags.Comment = v.Text; }}},
        {"genre", {vkTextSet, [](F s, V v) { s.S.Tags.Genre = v.Text; }}},
        {"album", {vkTextSet, [](F s, V v) { s.S.Tags.Album = v.Text; }}},
        // Video picture.
        {"s", {vkTextSet, [](F s, V v) { s.Config().SetFrameSize(v.Text); }}},
        {"r", {vkTextSet, [](F s, V v) { s.Config().SetFrameRate(v.Text); }}},
        {"aspect", {vkTextSet, [](F s, V v) { s.Config().SetAspectRatio(v.Text); }}},
        {"pix_fmt", {vkText, [](F s, V v) { s.Config().SetPixelFormat(v.Text); }}},
        {"croptop", {vkInt, [](F s, V v) { s.Config().SetCropTop(int(v.Int)); }}},
        {"cropbottom", {vkInt, [](F s, V v) { s.Config().SetCropBottom(int(v.Int)); }}},
        {"cropleft", {vkInt, [](F s, V v) { s.Config().SetCropLeft(int(v.Int)); }}},
        {"cropright", {vkInt, [](F s, V v) { s.Config().SetCropRight(int(v.Int)); }}},
        {"padtop", {vkInt, [](F s, V v) { s.Config().SetPadTop(int(v.Int)); }}},
        {"padbottom", {vkInt, [](F s, V v) { s.Config().SetPadBottom(int(v.Int)); }}},
        {"padleft", {vkInt, [](F s, V v) { s.Config().SetPadLeft(int(v.Int)); }}},
        {"padright", {vkInt, [](F s, V v) { s.Config().SetPadRight(int(v.Int)); }}},
        {"padcolor", {vkInt, [](F s, V v) { s.Config().SetPadColor(int(v.Int)); }}},
        {"deinterlace", {vkAny, [](F s, V) { s.S.Picture.Deinterlace = 1; }}},
        {"top", {vkInt, [](F s, V v) { s.S.Picture.TopFieldFirst = int(v.Int); }}},
        {"vfilters", {vkTextSet, [](F s, V v) { s.S.Picture.VideoFilters = v.Text; }}},
        {"vhook", {vkText, [](F s, V v) { s.Config().AddVideoHook(v.Text); }}},
        // Video coding.
        {"vcodec", {vkTextSet, [](F s, V v) { s.Config().SetVideoCodec(v.Text); }}},
        {"vtag", {vkTextSet, [](F s, V v) {
                      // An empty value never gets here, because vkTextSet drops it first; any
                      // other length than four characters throws.
                      s.S.Coding.VideoCodecTag = CodecTag(v.Text, "video tag parameter must be 4 chars");
                  }}},
        {"b", {vkTextSet, [](F s, V v) { s.Config().SetBitrate(v.Name, v.Text); }}},
        {"vb", {vkTextSet, [](F s, V v) { s.Config().SetBitrate(v.Name, v.Text); }}},
        {"qscale", {vkFloat, [](F s, V v) {
                        // Written as a negated "in range" test so that NaN, which fails every
                        // comparison, is refused as well.
                        if (!(v.Float > 0 && v.Float <= 255))
                            throw FFMpegException("qscale must be > 0.0 and <= 255");
                        s.S.Coding.VideoQScale = float(v.Float);
                    }}},
        {"sameq", {vkAny, [](F s, V) { s.S.Coding.SameQuality = 1; }}},
        {"intra", {vkAny, [](F s, V) { s.S.Coding.IntraOnly = 1; }}},
        {"rc_override", {vkText, [](F s, V v) { s.S.Coding.RcOverride = v.Text; }}},
        {"me_threshold", {vkInt, [](F s, V v) { s.S.Coding.MeThreshold = int(v.Int); }}},
        {"dc", {vkInt, [](F s, V v) { s.S.Coding.IntraDcPrecision = int(v.Int); }}},
        {"intra_matrix", {vkText, [](F s, V v) { s.Config().SetIntraMatrix(v.Text); }}},
        {"inter_matrix", {vkText, [](F s, V v) { s.Config().SetInterMatrix(v.Text); }}},
        {"pass", {vkInt, [](F s, V v) {
                      if (v.Int != 1 && v.Int != 2)
                          throw FFMpegException("pass number can be only 1 or 2");
                      s.S.Coding.PassNumber = int(v.Int);
                  }}},
        {"passlogfile", {vkText, [](F s, V v) { s.S.Coding.PassLogFile = v.Text; }}},
        {"psnr", {vkAny, [](F s, V) { s.S.Diagnostics.Psnr = 1; }}},
        {"vglobal", {vkInt, [](F s, V v) { s.S.Coding.VideoGlobalHeader = int(v.Int); }}},
        {"newvideo", {vkAny, [](F s, V) { TOutputMaker(s).NewStreamOption(AVMEDIA_TYPE_VIDEO); }}},
        // Audio.
        {"acodec", {vkTextSet, [](F s, V v) { s.Config().SetAudioCodec(v.Text); }}},
        {"atag", {vkTextSet, [](F s, V v) {
                      s.S.Sound.AudioCodecTag = CodecTag(v.Text, "audio tag parameter must be 4 chars");
                  }}},
        {"ab", {vkTextSet, [](F s, V v) { s.Config().SetBitrate(v.Name, v.Text); }}},
        {"aq", {vkFloat, [](F s, V v) { s.S.Sound.AudioQScale = float(v.Float); }}},
        {"ar", {vkInt, [](F s, V v) { s.Config().SetAudioSampleRate(int(v.Int)); }}},
        {"ac", {vkInt, [](F s, V v) { s.Config().SetAudioChannels(int(v.Int)); }}},
        {"vol", {vkInt, [](F s, V v) { s.S.Sound.AudioVolume = int(v.Int); }}},
        {"alang", {vkText, [](F s, V v) { s.S.NextAudio.Language = v.Text; }}},
        {"sample_fmt", {vkText, [](F s, V v) { s.Config().SetSampleFormat(v.Text); }}},
        {"af", {vkTextSet, [](F s, V v) { s.S.Sound.AudioFilters = v.Text; }}},
        {"newaudio", {vkAny, [](F s, V) { TOutputMaker(s).NewStreamOption(AVMEDIA_TYPE_AUDIO); }}},
        // Subtitles.
        {"scodec", {vkTextSet, [](F s, V v) { s.Config().SetSubtitleCodec(v.Text); }}},
        {"slang", {vkText, [](F s, V v) { s.S.NextSubtitle.Language = v.Text; }}},
        {"newsubtitle",
         {vkAny, [](F s, V) { TOutputMaker(s).NewStreamOption(AVMEDIA_TYPE_SUBTITLE); }}},
        // Synchronisation and muxing.
        {"autorotate", {vkInt, [](F s, V v) {
                            // The choice is stored before the settings are taken again, so that
                            // the second reading works with the new value.
                            s.S.Picture.AutoRotate = v.Int != 0;
                            // Sizes already taken from an input follow the choice.
                            if (s.S.VideoSettingsFrom)
                                s.Config().TakeVideoSettings(s.S.VideoSettingsFrom, true);
                        }}},
        {"vsync", {vkInt, [](F s, V v) { s.S.Coding.VideoSyncMethod = int(v.Int); }}},
        {"keep_partial", {vkInt, [](F s, V v) { s.S.Muxing.KeepPartial = v.Int != 0; }}},
        {"async", {vkInt, [](F s, V v) { s.S.Sound.AudioSyncMethod = int(v.Int); }}},
        {"adrift_threshold", {vkFloat, [](F s, V v) { s.S.Sound.AudioDriftThreshold = float(v.Float); }}},
        {"copyts", {vkAny, [](F s, V) { s.S.Timing.CopyTs = 1; }}},
        {"shortest", {vkAny, [](F s, V) { s.S.Timing.Shortest = 1; }}},
        {"pipeline", {vkInt, [](F s, V v) { s.S.Pipelined = v.Int != 0; }}},
        {"dts_delta_threshold",
         {vkFloat, [](F s, V v) { s.S.Timing.DtsDeltaThreshold = float(v.Float); }}},
        {"isync", {vkAny, [](F s, V) { s.S.Timing.InputSync = 1; }}},
        {"muxdelay", {vkFloat, [](F s, V v) { s.S.Muxing.MuxMaxDelay = float(v.Float); }}},
        {"muxpreload", {vkFloat, [](F s, V v) { s.S.Muxing.MuxPreload = float(v.Float); }}},
        {"re", {vkAny, [](F s, V) { s.S.NextFile.RateEmu = 1; }}},
        {"absf", {vkTextSet, [](F s, V v) { s.Config().AddBitstreamFilter(v.Name, v.Text); }}},
        {"vbsf", {vkTextSet, [](F s, V v) { s.Config().AddBitstreamFilter(v.Name, v.Text); }}},
        {"sbsf", {vkTextSet, [](F s, V v) { s.Config().AddBitstreamFilter(v.Name, v.Text); }}},
        // Capture devices.
        {"vc", {vkInt, [](F s, V v) { s.S.NextFile.VideoChannel = int(v.Int); }}},
        {"tvstd", {vkText, [](F s, V v) { s.S.Picture.VideoStandard = v.Text; }}},
        // Diagnostics.
        {"v", {vkInt, [](F s, V v) { s.Config().SetVerbose(int(v.Int)); }}},
        {"dump", {vkAny, [](F s, V) { s.S.Diagnostics.PacketDump = 1; }}},
        {"hex", {vkAny, [](F s, V) { s.S.Diagnostics.HexDump = 1; }}},
        {"qphist", {vkAny, [](F s, V) { s.S.Diagnostics.QpHistogram = 1; }}},
        {"vstats", {vkAny, [](F s, V) { s.Config().SetVStats(true); }}},
        {"vstats_file", {vkText, [](F s, V v) { s.S.Diagnostics.VStatsFileName = v.Text; }}},
        {"xerror", {vkAny, [](F s, V) { s.S.Diagnostics.ExitOnError = 1; }}},
        // Accepted without effect, or refused.
        {"L", {vkAny, [](F s, V v) { s.Config().DoNothing(v.Name); }}},
        {"h", {vkAny, [](F s, V v) { s.Config().DoNothing(v.Name); }}},
        {"version", {vkAny, [](F s, V v) { s.Config().DoNothing(v.Name); }}},
        {"formats", {vkAny, [](F s, V v) { s.Config().DoNothing(v.Name); }}},
        {"i", {vkAny, [](F s, V v) { s.Config().DoNothing(v.Name); }}},
        {"y", {vkAny, [](F s, V v) { s.Config().DoNothing(v.Name); }}},
        {"benchmark", {vkAny, [](F s, V v) { s.Config().DoNothing(v.Name); }}},
        {"apre", {vkAny, [](F s, V v) { s.Config().DoNothing(v.Name); }}},
        {"vpre", {vkAny, [](F s, V v) { s.Config().DoNothing(v.Name); }}},
        {"spre", {vkAny, [](F s, V v) { s.Config().DoNothing(v.Name); }}},
        {"threads",
         {vkAny, [](F, V v) { throw FFMpegException("TODO: option - " + v.Name); }}},
    };
    return table;
}

// Converts the text as the entry's kind demands and then calls the handler. A failed conversion
// throws before the handler runs, so the session is left as it was.
void TOptionTable::Run(TCustomFFmpeg& session, const TDef& def, const std::string& name,
                       const std::string& text) {
    TOptionValue value{name, text};
    switch (def.Kind) {
    case vkTextSet:
        // Returning here means the handlers of vkTextSet options never see an empty text and need
        // no check of their own.
        if (text.empty())
            return;
        break;
    case vkInt:
        value.Int = StrToInt(text);
        break;
    case vkInt64:
        value.Int = StrToInt64(text);
        break;
    case vkFloat:
        value.Float = StrToFloat(text);
        break;
    case vkAny:
    case vkText:
        break;
    }
    def.Handler(session, value);
}

std::vector<std::string> TCustomFFmpeg::OptionTableNames() {
    std::vector<std::string> names;
    for (const auto& entry : TOptionTable::Table())
        names.emplace_back(entry.first);
    // The hash map has no useful order of its own, so sorting is what makes the list the same on
    // each call.
    std::sort(names.begin(), names.end());
    return names;
}

// The table is searched first and a name it lacks goes to SetLibraryOption. An entry added to the
// table therefore hides a library option of the same name.
void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
    const auto& table = TOptionTable::Table();
    auto found = table.find(name);
    if (found == table.end()) {
        SetLibraryOption(name, value);
        return;
    }
    TOptionTable::Run(*this, found->second, name, value);
}

// Lets command lines carrying these options run on: the name is logged and no setting changes.
void TSessionConfig::DoNothing(const std::string& optionName) {
    Session.Log(1, "Do nothing: option - " + optionName);
}

// Adds a stream to the output file created last, so the option has to follow the output it is
// meant for. A type that is neither video nor audio is handled as a subtitle.
void TOutputMaker::NewStreamOption(AVMediaType type) {
    if (Session.OutputFiles.empty())
        throw FFMpegException("At least one output file must be specified");
    TOutputFile& last = *Session.OutputFiles.back();
    if (type == AVMEDIA_TYPE_VIDEO)
        NewVideoStream(last);
    else if (type == AVMEDIA_TYPE_AUDIO)
        NewAudioStream(last);
    else
        NewSubtitleStream(last);
}

// Formats.

// "pgmyuv" is the old name of the image sequence format.
std::string TSessionConfig::RealFormatName(const std::string& name) {
    if (name != "pgmyuv")
        return name;
    // The flag is set as a side effect of resolving the name, before the caller has looked the
    // format up.
    S.Picture.PgmYuvInput = 1;
    Session.Log(1, "pgmyuv format is deprecated, use image2");
    return "image2";
}

void TSessionConfig::SetInputFormat(const std::string& name) {
    if (name.empty())
        return;
    std::string real = RealFormatName(name);
    const AVInputFormat* format = av::av_find_input_format(real.c_str());
    // The lookup result is checked before it is stored, so an unknown name leaves the previously
    // chosen format in place. SetOutputFormat works the same way.
    if (!format)
        throw FFMpegException(FormatText("Unknown input format: %s", real.c_str()));
    S.NextFile.InputFormat = format;
}

void TSessionConfig::SetOutputFormat(const std::string& name) {
    if (name.empty())
        return;
    std::string real = RealFormatName(name);
    // With no file name and no MIME type passed, the guess rests on the format name alone.
    const AVOutputFormat* format = av::av_guess_format(real.c_str(), nullptr, nullptr);
    if (!format)
        throw FFMpegException(FormatText("Unknown output format: %s", real.c_str()));
    S.NextFile.OutputFormat = format;
}

// Serves the "f" option, where it is not yet known whether the next file is read or written, so
// the name is looked up on both sides.
void TSessionConfig::SetFormat(const std::string& name) {
    if (name.empty())
        return;
    std::string real = RealFormatName(name);
    S.NextFile.InputFormat = av::av_find_input_format(real.c_str());
    S.NextFile.OutputFormat = av::av_guess_format(real.c_str(), nullptr, nullptr);
    // One match is enough, since some formats can only be read and others only be written. The
    // side without a match is left null.
    if (!S.NextFile.InputFormat && !S.NextFile.OutputFormat)
        throw FFMpegException(FormatText("Unknown input or output format: %s", real.c_str()));
}

// Guarded setters for the component.

void TSessionConfig::SetStartTime(int64_t microseconds) {
    // The setters in this group treat values outside their range as "not given" and keep the
    // current setting, without an error. Several table options, such as "ss", "programid", "vol"
    // and "muxdelay", write the same fields directly and so bypass these checks.
    if (microseconds > 0)
        S.Timing.StartTime = microseconds;
}

void TSessionConfig::SetProgramId(int id) {
    // Zero is accepted here, unlike in most of the neighbouring setters, so only a negative id
    // means "not given".
    if (id >= 0)
        S.Muxing.ProgramId = id;
}

void TSessionConfig::SetRecordingTimeMs(int milliseconds) {
    if (milliseconds <= 0)
        return;
    // The same limit is kept in two units: 1500 ms is stored as 1500000 microseconds here and as
    // 1500 below. The widening must come before the multiplication, because a limit above 2147483
    // ms would overflow an int.
    S.Timing.RecordingTime = int64_t(milliseconds) * 1000;
    S.Timing.TotalOutputDuration = milliseconds;
}

void TSessionConfig::SetAudioVolume(int volume) {
    if (volume >= 0)
        S.Sound.AudioVolume = volume;
}

void TSessionConfig::SetAudioSampleRate(int rate) {
    if (rate > 0) {
        S.Sound.AudioSampleRate = rate;
        // The bit records that the rate was set explicitly. It is set only together with an
        // accepted value, so an ignored one does not count as given.
        S.Given |= gsSampleRate;
    }
}

void TSessionConfig::SetAudioChannels(int channels) {
    if (channels > 0) {
        S.Sound.AudioChannels = channels;
        S.Given |= gsChannels;
    }
}

void TSessionConfig::SetMuxMaxDelay(float seconds) {
    if (seconds > 0)
        S.Muxing.MuxMaxDelay = seconds;
}

void TSessionConfig::SetMuxPreload(float seconds) {
    if (seconds > 0)
        S.Muxing.MuxPreload = seconds;
}

void TSessionConfig::SetYear(int year) {
    if (year > 0)
        S.Tags.Year = year;
}

void TSessionConfig::SetRecTimestamp(int64_t seconds) {
    // Takes whole seconds, the unit the "timestamp" option stores. There is no guard, so zero and
    // negative values are kept.
    S.Timing.RecTimestamp = seconds;
}

void TSessionConfig::SetTrack(int track) {
    if (track > 0)
        S.Tags.Track = track;
}

void TSessionConfig::SetAudioSyncMethod(int method) {
    S.Sound.AudioSyncMethod = method;
}

void TSessionConfig::SetVideoSyncMethod(int method) {
    S.Coding.VideoSyncMethod = method;
}

// Orders the ranges by their second member, so (0,50),(0,20) becomes (0,20),(0,50). The sort is
// stable, so ranges with equal second members keep the caller's order.
void TSessionConfig::SetHookRanges(std::vector<std::pair<int64_t, int64_t>> ranges) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    S.Hooks.HookRanges = std::move(ranges);
    // The index refers to positions in the old list, so it must go back to the start whenever the
    // list is replaced.
    S.Hooks.HookRangeIndex = 0;
}

// Codecs.

void TSessionConfig::SetCodecName(std::optional<std::string>& name, int& copyFlag,
                                  const std::string& value) {
    // "copy" is a request for stream copy and not a codec name, so it raises the flag and leaves
    // the name unset. Clearing the name first makes sure that a codec chosen earlier does not
    // survive a later "copy".
    name.reset();
    if (value == "copy")
        copyFlag = 1;
    else
        name = value;
}

void TSessionConfig::SetVideoCodec(const std::string& name) {
    // SetCodecName would store an empty text as a name, so it is stopped here and the earlier
    // choice stays. The audio and subtitle setters do the same.
    if (!name.empty())
        SetCodecName(S.NextVideo.CodecName, S.NextVideo.StreamCopy, name);
}

void TSessionConfig::SetAudioCodec(const std::string& name) {
    if (!name.empty())
        SetCodecName(S.NextAudio.CodecName, S.NextAudio.StreamCopy, name);
}

void TSessionConfig::SetSubtitleCodec(const std::string& name) {
    if (!name.empty())
        SetCodecName(S.NextSubtitle.CodecName, S.NextSubtitle.StreamCopy, name);
}

// Picture.

void TSessionConfig::SetFrameSize(const std::string& text) {
    // The parser takes "640x480" as well as size names such as "vga".
    int width = 0, height = 0;
    if (av::av_parse_video_size(&width, &height, text.c_str()) < 0)
        throw FFMpegException("Incorrect frame size");
    // The crop setters subtract from these two fields, so the size belongs before the crops; set
    // afterwards, it would overwrite what they took off.
    S.Picture.FrameWidth = width;
    S.Picture.FrameHeight = height;
    S.Given |= gsFrameSize;
    if (width % 2 || height % 2)
        throw FFMpegException("Frame size must be a multiple of 2");
}

void TSessionConfig::SetFrameRate(const std::string& text) {
    AVRational rate{0, 0};
    if (av::av_parse_video_rate(&rate, text.c_str()) < 0)
        throw FFMpegException("Incorrect frame rate");
    // The rate stays a fraction, so "30000/1001" is kept exactly and not rounded to 29.97.
    S.Picture.FrameRate = {rate.num, rate.den};
    S.Given |= gsFrameRate;
}

// Reads either two integers, so that "16:9" gives about 1.778, or one decimal number such as
// "1.85". Every unreadable form is turned into 0 on the way, so that a single check at the end
// reports them all with the same message.
void TSessionConfig::SetAspectRatio(const std::string& text) {
    auto integer = [](const std::string& part) {
        try {
            return double(StrToInt(part));
        } catch (const std::invalid_argument&) {
            // A side that is not an integer counts as 0, so "16.5:9" ends with a ratio of 0 and is
            // refused.
            return 0.0;
        }
    };
    double ratio = 0;
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        double left = integer(text.substr(0, colon));
        double right = integer(text.substr(colon + 1));
        // A right side of 0 must not be divided by; the ratio becomes 0 and is refused below.
        ratio = right > 0 ? left / right : 0;
    } else {
        try {
            ratio = StrToFloat(text);
        } catch (const std::invalid_argument&) {
            ratio = 0;
        }
    }
    if (ratio == 0)
        throw FFMpegException("Incorrect aspect ratio specification.");
    S.Picture.FrameAspectRatio = static_cast<float>(ratio);
    S.Given |= gsAspect;
}

void TSessionConfig::SetCropTop(int n) {
    // Top and bottom both draw on the height, left and right both on the width. With a height of
    // 480, a top crop of 16 leaves 464 and a bottom crop of 16 then leaves 448.
    SetCrop(S.Picture.CropTop, S.Picture.FrameHeight, n, "Top", true);
}
void TSessionConfig::SetCropBottom(int n) {
    SetCrop(S.Picture.CropBottom, S.Picture.FrameHeight, n, "Bottom", true);
}
void TSessionConfig::SetCropLeft(int n) {
    SetCrop(S.Picture.CropLeft, S.Picture.FrameWidth, n, "Left", false);
}
void TSessionConfig::SetCropRight(int n) {
    SetCrop(S.Picture.CropRight, S.Picture.FrameWidth, n, "Right", false);
}

void TSessionConfig::SetPadTop(int n) {
    SetPad(S.Picture.PadTop, n, "Top");
}
void TSessionConfig::SetPadBottom(int n) {
    SetPad(S.Picture.PadBottom, n, "Bottom");
}
void TSessionConfig::SetPadLeft(int n) {
    SetPad(S.Picture.PadLeft, n, "Left");
}
void TSessionConfig::SetPadRight(int n) {
    SetPad(S.Picture.PadRight, n, "Right");
}

void TSessionConfig::SetPadColor(int rgb) {
    // Red sits in the lowest byte and blue in the third, so 0x0000ff is pure red. It converts to Y
    // 76, U 85 and V 255.
    const int r = rgb & 0xff, g = (rgb >> 8) & 0xff, b = (rgb >> 16) & 0xff;
    // Full-range conversion in 10-bit fixed point; the shifts round down, negatives included.
    S.Picture.PadColor.Y = ((307 * r + 602 * g + 117 * b + 512) >> 10) & 0xff;
    // The rounding term is 511 and not 512 for a reason: pure red gives 512 * 255 + 511 = 131071
    // for V, which shifts to 127 and ends at 255. One more would give 256, which the mask turns
    // into 0. For greys the weights add up to -1, so the shift yields 0 and both U and V are
    // exactly 128.
    S.Picture.PadColor.U = (((-173 * r - 340 * g + 512 * b + 511) >> 10) + 128) & 0xff;
    S.Picture.PadColor.V = (((512 * r - 429 * g - 84 * b + 511) >> 10) + 128) & 0xff;
}

void TSessionConfig::SetPixelFormat(const std::string& name) {
    // The name "list" is a query: it logs the known formats and changes no setting.
    if (name != "list") {
        S.Picture.FramePixFmt = av::av_get_pix_fmt(name.c_str());
        S.Given |= gsPixFmt;
        return;
    }
    Session.Log(1, "name             nb_components nb_bits");
    // The library's iterator starts at null and returns null after the last descriptor.
    for (const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_next(nullptr); desc;
         desc = av::av_pix_fmt_desc_next(desc))
        Session.Log(1, FormatText("%-16s %13d %7d", desc->name, desc->nb_components,
                                  av::av_get_bits_per_pixel(desc)));
}

void TSessionConfig::SetSampleFormat(const std::string& name) {
    if (name != "list") {
        S.Sound.AudioSampleFmt = av::av_get_sample_fmt(name.c_str());
        S.Given |= gsSampleFmt;
        return;
    }
    char line[128];
    // The loop starts at -1 because av_get_sample_fmt_string writes the column headings for a
    // negative format; the formats themselves begin at 0.
    for (int format = -1; format < AV_SAMPLE_FMT_NB; ++format)
        Session.Log(1, TrimText(av::av_get_sample_fmt_string(line, sizeof line,
                                                             static_cast<AVSampleFormat>(format))));
}

void TSessionConfig::SetIntraMatrix(const std::string& text) {
    SetMatrix(S.Coding.IntraMatrix, text);
}
void TSessionConfig::SetInterMatrix(const std::string& text) {
    SetMatrix(S.Coding.InterMatrix, text);
}

// Maps and scales.

void TSessionConfig::AddStreamMap(const std::string& text) {
    // The limit is checked before parsing, so a refused map leaves the list unchanged.
    if (S.Muxing.StreamMaps.size() >= size_t(MaxStreamMaps))
        throw FFMpegException(FormatText("Too many stream maps, at most %d", MaxStreamMaps));
    TStreamMapEntry entry{};
    const char* cursor = text.c_str();
    // "0:1" selects stream 1 of file 0, and "0:1,0:0" adds stream 0 of file 0 as the sync source.
    // A missing number reads as 0, so "1" alone means stream 0 of file 1.
    entry.FileIndex = int(LeadingInteger(cursor));
    SkipOneCharacter(cursor);
    entry.StreamIndex = int(LeadingInteger(cursor));
    if (*cursor) {
        SkipOneCharacter(cursor);
        entry.SyncFileIndex = int(LeadingInteger(cursor));
        SkipOneCharacter(cursor);
        entry.SyncStreamIndex = int(LeadingInteger(cursor));
    } else {
        // Without a sync part the stream is its own sync source.
        entry.SyncFileIndex = entry.FileIndex;
        entry.SyncStreamIndex = entry.StreamIndex;
    }
    S.Muxing.StreamMaps.push_back(entry);
}

// Takes a stream index with an optional codec after a colon: "2:aac" keeps stream 2 with the codec
// "aac". The index is parsed strictly, unlike in AddStreamMap, so "2x" is refused.
void TSessionConfig::AddKeptStream(const std::string& text) {
    if (S.Muxing.KeptStreams.size() >= size_t(MaxStreams))
        throw FFMpegException(FormatText("Too many kept streams, at most %d", MaxStreams));
    TKeptStreamEntry entry;
    const size_t colon = text.find(':');
    try {
        // Without a colon, find returns npos and substr then yields the whole text.
        entry.StreamIndex = StrToInt(TrimText(text.substr(0, colon)));
    } catch (const std::invalid_argument&) {
        // An unreadable index becomes -1 so that it meets the same check, and the same message, as
        // a negative one.
        entry.StreamIndex = -1;
    }
    if (entry.StreamIndex < 0)
        throw FFMpegException(FormatText("Invalid stream to keep: %s", text.c_str()));
    if (colon != std::string::npos)
        entry.Codec = TrimText(text.substr(colon + 1));
    S.Muxing.KeptStreams.push_back(entry);
}

void TSessionConfig::AddMetaDataMap(const std::string& text) {
    if (S.Muxing.MetaDataMaps.size() >= size_t(MaxMetaDataMaps))
        throw FFMpegException(FormatText("Too many metadata maps, at most %d", MaxMetaDataMaps));
    TMetaDataMapEntry entry{};
    const char* cursor = text.c_str();
    // The output file comes first: "1:0" stores 1 in OutFile and 0 in InFile.
    entry.OutFile = int(LeadingInteger(cursor));
    SkipOneCharacter(cursor);
    entry.InFile = int(LeadingInteger(cursor));
    S.Muxing.MetaDataMaps.push_back(entry);
}

// Reads a stream index, one separator and a factor, so "1:0.5" sets 0.5 for stream 1.
void TSessionConfig::SetInputTsScale(const std::string& text) {
    const char* cursor = text.c_str();
    long stream = LeadingInteger(cursor);
    SkipOneCharacter(cursor);
    double scale = std::strtod(cursor, nullptr);
    // The cast turns a negative index into a huge number, so a single comparison refuses both ends
    // of the range.
    if (static_cast<unsigned long>(stream) >= unsigned(MaxStreams))
        throw FFMpegException(FormatText("stream index over MAX_STREAMS(%d)", MaxStreams));
    // The current input count serves as the row index below, so it has to stay under MaxFiles. It
    // also means that the scale belongs to the input added next and must be given before it.
    if (Session.InputFileCount() >= MaxFiles)
        throw FFMpegException(FormatText("Too many input files, at most %d", MaxFiles));
    S.Timing.InputTsScales[Session.InputFileCount()][stream] = scale;
}

// Returns microseconds in both modes: a duration such as "00:01:30" gives 90000000, and a date
// counts from the epoch. The option name is used only in the error message.
int64_t TSessionConfig::ParseTime(const std::string& optionName, const std::string& text,
                                  bool isDuration) {
    int64_t microseconds = 0;
    if (av::av_parse_time(&microseconds, text.c_str(), isDuration) < 0)
        throw FFMpegException(FormatText("Invalid %s specification for %s: %s",
                                         isDuration ? "duration" : "date", optionName.c_str(),
                                         text.c_str()));
    return microseconds;
}

// Diagnostics.

void TSessionConfig::SetVStats(bool on) {
    // Dropping the old name first means that switching off is just this step, while switching on
    // replaces it with a new name.
    S.Diagnostics.VStatsFileName.reset();
    if (!on)
        return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The clock takes six digits and a terminator, so 14:05:09 gives "vstats_140509.log". The name
    // is fixed when the option is set, not when the file is opened.
    char clock[16];
    std::strftime(clock, sizeof clock, "%H%M%S", &local);
    S.Diagnostics.VStatsFileName =
        FormatText("%svstats_%s.log", (ProgramFolder() + "/").c_str(), clock);
}

// Plug-ins and bitstream filters.

void TSessionConfig::AddVideoHook(const std::string& text) {
    // One "|" anywhere makes it the only separator, so that words may contain spaces:
    // "hook.so|-t|two words" has three words. Otherwise the text is split at spaces.
    const char* separator = text.find('|') != std::string::npos ? "|" : " ";
    // strtok_r writes terminators into the text it splits, so it needs a copy. The word pointers
    // refer into that copy, which therefore has to outlive the FrameHookAdd call.
    std::string copy = text;
    std::vector<char*> words;
    char* state = nullptr;
    for (char* word = strtok_r(copy.data(), separator, &state); word && words.size() < 63;
         word = strtok_r(nullptr, separator, &state))
        words.push_back(word);
    // The list ends in a null pointer like an argv array and the count passed on leaves it out.
    // With at most 63 words it never exceeds 64 entries.
    words.push_back(nullptr);
    if (FrameHookAdd(Session.Hooks, int(words.size() - 1), words.data()) != 0)
        throw FFMpegException("Failed to add video hook function: " + text);
    S.Hooks.VideoHooksActive = 1;
}

void TSessionConfig::AddBitstreamFilter(const std::string& optionName, const std::string& text) {
    // A text without a filter name is ignored without an error.
    if (text.empty() || text[0] == '=')
        return;
    // Only the first "=" separates the name from the arguments, so "h264_metadata=level=41" gives
    // the filter h264_metadata and the option "level=41".
    size_t equals = text.find('=');
    std::string name = text.substr(0, equals);
    const AVBitStreamFilter* filter = av::av_bsf_get_by_name(name.c_str());
    AVBSFContext* context = nullptr;
    if (!filter || av::av_bsf_alloc(filter, &context) < 0)
        throw FFMpegException(FormatText("Unknown bitstream filter %s", TrimText(text).c_str()));
    // The context is owned from here on, so the throw below releases it.
    TBsfContextPtr owned(context);
    // Arguments after "=" are the filter's own options, "key=value:key=value".
    if (equals != std::string::npos && equals + 1 < text.size()) {
        std::string arguments = text.substr(equals + 1);
        // A filter without private data has no options of its own, so arguments given to it are
        // refused. A bare "name=" does not come this far and counts as having no arguments.
        if (!context->priv_data ||
            av::av_set_options_string(context->priv_data, arguments.c_str(), "=", ":") < 0)
            throw FFMpegException(
                FormatText("Unknown bitstream filter %s", TrimText(text).c_str()));
    }
    // The option name selects the chain, and a name other than "absf" or "sbsf" means video.
    // Filters are appended, so a chain keeps the order in which its options were given.
    TBsfChain& chain = optionName == "absf"   ? AudioBsfChain
                       : optionName == "sbsf" ? SubtitleBsfChain
                                              : VideoBsfChain;
    chain.push_back(std::move(owned));
}

} // namespace tessaly

namespace tessaly {

void TSessionConfig::SetCopyTs(bool on) {
    // Can also switch the setting off, which the "copyts" option cannot.
    S.Timing.CopyTs = on ? 1 : 0;
}

void TSessionConfig::SetThreadCount(int threads) {
    // Zero is kept because ShareCores reads it as "no count chosen"; a negative count becomes a
    // single thread.
    S.ThreadCount = threads < 0 ? 1 : threads;
}

// Divides the usable cores among sessions that run side by side. A count chosen explicitly wins,
// and a single session keeps its setting. After the first division the count is no longer 0, so a
// second call changes nothing.
void TSessionConfig::ShareCores(int sessions) {
    if (S.ThreadCount != 0 || sessions <= 1)
        return;
    // With 8 cores and 3 sessions each gets 2 threads. With 4 cores and 6 sessions the division
    // gives 0, which would again mean "not chosen", so it is raised to 1.
    S.ThreadCount = std::max(1, UsableCores() / sessions);
    // Records that the count came from sharing and was not set by the caller. The loop below
    // passes it on only to codecs whose own count is still 0, so one set individually is kept.
    S.CoreShare = S.ThreadCount;
    // The encoders took the count when the outputs were created.
    for (const auto& output : Session.OutputFiles)
        for (TOutputStreamSetup& stream : output->Streams)
            if (stream.Codec && stream.Codec->thread_count == 0)
                stream.Codec->thread_count = S.ThreadCount;
}

} // namespace tessaly
