// The task records: their defaults, and each field becoming its engine option.
#include "engine/EngineComponent.h"

#include "media/TextFormat.h"

#include <cmath>
#include <ctime>

namespace tessaly {

namespace {

std::string Trim(const std::string& text) {
    return TrimText(text, " \t\r\n");
}

// Gives -1 for empty text and when anything follows the digits, so "12" reads as 12 but "12x" and
// "5-7" as -1.
int64_t NumberOrMinusOne(const std::string& text) {
    if (text.empty())
        return -1;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' ? value : -1;
}

// One name=value pair per line; line breaks of any platform.
void ApplyExtOptions(TCustomFFmpeg& task, const std::string& lines) {
    std::string text = Trim(lines);
    std::string normal;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "\r\n" pair and a lone "\r" each become one "\n"; without the skip, each pair would
        // add an empty line after its own.
        if (text[i] == '\r') {
            normal += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            normal += text[i];
        }
    }
    size_t start = 0;
    while (start < normal.size()) {
        size_t end = normal.find('\n', start);
        std::string line =
            normal.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only the first equals sign splits the line: "af=volume=2" sets af to "volume=2". A line
        // without one is an option with an empty value.
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            task.SetOption(line, "");
        else
            task.SetOption(line.substr(0, equals), line.substr(equals + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

} // namespace

void ResetInputOptions(TInputOptions& options) {
    options = TInputOptions();
}

void ResetOutputOptions(TOutputOptions& options) {
    options = TOutputOptions();
}

// Turns "10-20, 30-40" into the pairs 10000 to 20000 and 30000 to 40000, in the order of the text.
// Pieces that make no range are dropped without a report.
std::vector<std::pair<int64_t, int64_t>> ParseHookTimeRanges(const std::string& text) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    std::string rest = Trim(text);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string piece = Trim(rest.substr(0, comma));
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        size_t dash = piece.find('-');
        int64_t start = NumberOrMinusOne(Trim(piece.substr(0, dash)));
        int64_t stop =
            dash == std::string::npos ? -1 : NumberOrMinusOne(Trim(piece.substr(dash + 1)));
        start = start * 1000;
        stop = stop * 1000;
        // A missing or unreadable bound is -1000 by now. So "-20" is kept as -1000 to 20000, "10-"
        // and "10" fail the first test, and "-" passes it but fails the second.
        if (start <= stop && stop >= 0)
            ranges.emplace_back(start, stop);
    }
    return ranges;
}

// Zero means the current time; any other value is a day count in local time, its fraction being
// the time of day.
int64_t TimestampSeconds(double localDays) {
    if (localDays == 0)
        return static_cast<int64_t>(std::time(nullptr));
    // Sets timezone, which counts seconds west of UTC; hence the minus sign below.
    tzset();
    // Standard offset east of UTC in days; daylight saving is not taken into account.
    const double bias = double(-timezone) / 86400.0;
    // Day 25569 at UTC gives 0. One hour east, bias is 1/24, so 25570 gives 23/24 of a day, or
    // 82800. Rounding absorbs the error of fractions held as doubles.
    return std::llround((localDays - 25569.0 - bias) * 86400.0);
}

void TCustomEngineComponent::ApplyInputOptions(TFFmpeg& task, const TInputOptions& options) {
    task.InputOptions = options;
    // The free-form lines go in before the record's own fields, so a field naming the same setting
    // is applied after them.
    ApplyExtOptions(task, options.ExtOptions);
    if (!options.FileFormat.empty())
        task.SetInputFormat(options.FileFormat);
    if (options.StartTime > 0)
        task.SetStartTime(int64_t(options.StartTime) * 1000);
    if (options.ProgramID >= 0)
        task.SetProgramId(options.ProgramID);
}

void TCustomEngineComponent::ApplyOutputOptions(TFFmpeg& task, const TOutputOptions& o) {
    task.OutputOptions = o;
    ApplyExtOptions(task, o.ExtOptions);
    // Zero and negative numbers count as not given and set nothing, unlike the setters called
    // directly below, which receive their field whatever it holds.
    auto generic = [&](const char* name, int value) {
        if (value > 0)
            task.SetGenericOptionInt(name, value);
    };
    if (!o.FileFormat.empty())
        task.SetOutputFormat(o.FileFormat);
    generic("packetsize", o.PacketSize);
    generic("muxrate", o.MuxRate);
    task.SetMuxMaxDelay(o.MuxDelay);
    task.SetMuxPreload(o.MuxPreload);
    if (!o.AudioCodec.empty())
        task.SetAudioCodec(o.AudioCodec);
    if (o.DisableAudio)
        task.SetOption("an", "");
    task.SetAudioVolume(o.AudioVolume);
    task.SetAudioChannels(o.AudioChannels);
    task.SetAudioSampleRate(o.AudioSampleRate);
    generic("ab", o.AudioBitrate);
    generic("abt", o.AudioBitrateTolerance);
    task.SetOption("alang", o.AudioLanguage);
    task.SetAudioSyncMethod(o.AudioSync);
    task.SetOption("keep_partial", o.KeepPartial ? "1" : "0");
    if (!o.AudioTag.empty())
        task.SetOption("atag", o.AudioTag);
    if (!o.VideoCodec.empty())
        task.SetVideoCodec(o.VideoCodec);
    if (o.DisableVideo)
        task.SetOption("vn", "");
    if (!o.FrameRate.empty())
        task.SetFrameRate(o.FrameRate);
    if (!o.FrameSize.empty())
        task.SetFrameSize(o.FrameSize);
    if (!o.FrameAspect.empty())
        task.SetAspectRatio(o.FrameAspect);
    task.SetCropTop(o.CropTop);
    task.SetCropBottom(o.CropBottom);
    task.SetCropLeft(o.CropLeft);
    task.SetCropRight(o.CropRight);
    task.SetPadTop(o.PadTop);
    task.SetPadBottom(o.PadBottom);
    task.SetPadLeft(o.PadLeft);
    task.SetPadRight(o.PadRight);
    task.SetPadColor(o.PadColor);
    generic("g", o.GOPSize);
    generic("vb", o.VideoBitrate);
    generic("maxrate", o.VideoMaxRate);
    generic("minrate", o.VideoMinRate);
    generic("bt", o.VideoBitrateTolerance);
    generic("bufsize", o.VideoBufSize);
    task.SetVideoSyncMethod(o.VideoSync);
    if (!o.VideoTag.empty())
        task.SetOption("vtag", o.VideoTag);
    if (!o.VideoFilters.empty())
        task.SetOption("vfilters", o.VideoFilters);
    if (o.DisableSubtitle)
        task.SetOption("sn", "");
    task.SetOption("slang", o.SubtitleLanguage);
    if (!o.SubtitleCodec.empty())
        task.SetSubtitleCodec(o.SubtitleCodec);
    // One call for each kept stream: index 2 with codec "aac" gives "2:aac", without a codec just
    // "2".
    for (const TOutputOptions::TKeptStream& kept : o.KeepStreams)
        task.SetOption("keep", kept.Codec.empty() ? std::to_string(kept.Index)
                                                  : std::to_string(kept.Index) + ":" + kept.Codec);
    if (!o.AudioFilters.empty())
        task.SetOption("af", o.AudioFilters);

    task.SetCopyTs(o.CopyTimestamps);
    task.SetRecordingTimeMs(o.RecordingTime);
    // A negative value sets no timestamp, while zero is passed on and becomes the current time in
    // TimestampSeconds.
    if (o.Timestamp >= 0)
        task.SetRecTimestamp(TimestampSeconds(o.Timestamp));
    task.SetYear(o.Year);
    task.SetTrack(o.Track);
    // The limits count bytes: a longer title keeps its first 511, a genre its first 31. Empty
    // fields set no option.
    const std::pair<const char*, std::string> tags[] = {
        {"title", o.Title.substr(0, 511)},         {"author", o.Author.substr(0, 511)},
        {"copyright", o.Copyright.substr(0, 511)}, {"comment", o.Comment.substr(0, 511)},
        {"album", o.Album.substr(0, 511)},         {"genre", o.Genre.substr(0, 31)}};
    for (const auto& [name, value] : tags)
        if (!value.empty())
            task.SetOption(name, value);

    // The range test also guards the index into Kinds: Target 2 with TargetNorm 1 asks for "svcd"
    // and "pal". A norm other than 1 or 2 becomes "auto".
    if (o.Target >= 1 && o.Target <= 3) {
        static const char* const Kinds[] = {"vcd", "svcd", "dvd"};
        const char* norm = o.TargetNorm == 1 ? "pal" : o.TargetNorm == 2 ? "ntsc" : "auto";
        task.ApplyTarget(Kinds[o.Target - 1], norm, o.TargetFallbackNorm == 1 ? "pal" : "ntsc");
    }

    // At most one hook is installed, the custom one first; the time ranges are parsed only when
    // neither is on. The handlers hold this component and the task by reference, so both must
    // outlive any run that calls them.
    if (o.CustomHook) {
        task.CustomHookHandler = [this, &task](TCustomFFmpeg&, TBitmap24& bitmap, int frame,
                                               int64_t pts, bool& update, bool& stop) {
            DoCustomHook(task, bitmap, frame, pts, update, stop);
        };
    } else if (o.BeforeHook) {
        task.BeforeHookHandler = [this, &task](TCustomFFmpeg&, int64_t pts, THookAction& action) {
            DoBeforeHook(task, pts, action);
        };
    } else {
        task.SetHookRanges(ParseHookTimeRanges(o.HookTimeRanges));
    }
}

} // namespace tessaly
