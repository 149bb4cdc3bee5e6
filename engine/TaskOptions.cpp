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

// Reads a whole decimal number; empty text, or text with anything left after the digits, gives -1.
// So "12" gives 12, while "12s" and "2-3" give -1, which ParseHookTimeRanges takes as a bound that
// is not given.
int64_t NumberOrMinusOne(const std::string& text) {
    if (text.empty())
        return -1;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' ? value : -1;
}

// One name=value pair per line; line breaks of any platform.
void ApplyExtOptions(TCustomFFmpeg& task, const std::string& lines) {
    // Trimming the whole text first keeps leading and trailing line breaks from becoming options
    // of their own. The lines inside are not trimmed one by one.
    std::string text = Trim(lines);
    std::string normal;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR becomes LF and swallows an LF right after it, so "a=1\r\nb=2" turns into "a=1\nb=2"
        // with no empty line between the pairs. A lone CR ends a line too.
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
        // Only the first '=' splits the line, so a value may hold more of them: "af=volume=2" sets
        // af to "volume=2". A line without '=' is passed as an option with an empty value.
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

// Assigning a newly made record puts every field back to its declared default, so a field added
// later needs no change here.
void ResetInputOptions(TInputOptions& options) {
    options = TInputOptions();
}

void ResetOutputOptions(TOutputOptions& options) {
    options = TOutputOptions();
}

// Turns text such as "1-2, 5-8" into (1000, 2000) and (5000, 8000), in the order written; ranges
// are neither sorted nor merged. An empty start counts as -1, so "-5" becomes (-1000, 5000).
std::vector<std::pair<int64_t, int64_t>> ParseHookTimeRanges(const std::string& text) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    std::string rest = Trim(text);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string piece = Trim(rest.substr(0, comma));
        // Without a comma the piece above took everything, and the emptied rest ends the loop.
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        size_t dash = piece.find('-');
        int64_t start = NumberOrMinusOne(Trim(piece.substr(0, dash)));
        int64_t stop =
            dash == std::string::npos ? -1 : NumberOrMinusOne(Trim(piece.substr(dash + 1)));
        start = start * 1000;
        stop = stop * 1000;
        // Drops a piece with no usable end or with its ends reversed: "5" and "5-" give a stop of
        // -1000. The test on stop is needed for an empty piece, where both ends are -1000 and the
        // first test alone would pass.
        if (start <= stop && stop >= 0)
            ranges.emplace_back(start, stop);
    }
    return ranges;
}

// Turns a local date counted in days into Unix seconds; zero stands for the current time. Day
// 25569 is the Unix epoch, so 25570.5 in a zone one hour east of UTC gives 1.5 days less an hour,
// 126000.
int64_t TimestampSeconds(double localDays) {
    if (localDays == 0)
        return static_cast<int64_t>(std::time(nullptr));
    // Has to come before timezone is read, since it is what sets it. timezone counts seconds west
    // of UTC, hence the minus sign below.
    tzset();
    // Standard offset east of UTC in days; daylight saving is not taken into account.
    const double bias = double(-timezone) / 86400.0;
    // A time of day is rarely an exact fraction in a double; rounding keeps a result just under a
    // whole second from losing that second.
    return std::llround((localDays - 25569.0 - bias) * 86400.0);
}

void TCustomEngineComponent::ApplyInputOptions(TFFmpeg& task, const TInputOptions& options) {
    task.InputOptions = options;
    TCustomFFmpeg& session = task.Session();
    // The free-form options go in first, ahead of the record's own fields.
    ApplyExtOptions(session, options.ExtOptions);
    if (!options.FileFormat.empty())
        session.Config().SetInputFormat(options.FileFormat);
    if (options.StartTime > 0)
        session.Config().SetStartTime(int64_t(options.StartTime) * 1000);
    // Program 0 can be chosen; a negative number leaves the choice unset.
    if (options.ProgramID >= 0)
        session.Config().SetProgramId(options.ProgramID);
}

void TCustomEngineComponent::ApplyOutputOptions(TFFmpeg& task, const TOutputOptions& o) {
    task.OutputOptions = o;
    TCustomFFmpeg& session = task.Session();
    ApplyExtOptions(session, o.ExtOptions);
    // Zero or less means "not given": the option is not sent and the session keeps what it has.
    // The plain setter calls further down pass their field whatever its value.
    auto generic = [&](const char* name, int value) {
        if (value > 0)
            session.SetGenericOptionInt(name, value);
    };
    if (!o.FileFormat.empty())
        session.Config().SetOutputFormat(o.FileFormat);
    generic("packetsize", o.PacketSize);
    generic("muxrate", o.MuxRate);
    session.Config().SetMuxMaxDelay(o.MuxDelay);
    session.Config().SetMuxPreload(o.MuxPreload);
    if (!o.AudioCodec.empty())
        session.Config().SetAudioCodec(o.AudioCodec);
    if (o.DisableAudio)
        session.SetOption("an", "");
    session.Config().SetAudioVolume(o.AudioVolume);
    session.Config().SetAudioChannels(o.AudioChannels);
    session.Config().SetAudioSampleRate(o.AudioSampleRate);
    generic("ab", o.AudioBitrate);
    generic("abt", o.AudioBitrateTolerance);
    session.SetOption("alang", o.AudioLanguage);
    session.Config().SetAudioSyncMethod(o.AudioSync);
    session.SetOption("keep_partial", o.KeepPartial ? "1" : "0");
    if (!o.AudioTag.empty())
        session.SetOption("atag", o.AudioTag);
    if (!o.VideoCodec.empty())
        session.Config().SetVideoCodec(o.VideoCodec);
    if (o.DisableVideo)
        session.SetOption("vn", "");
    if (!o.FrameRate.empty())
        session.Config().SetFrameRate(o.FrameRate);
    if (!o.FrameSize.empty())
        session.Config().SetFrameSize(o.FrameSize);
    if (!o.FrameAspect.empty())
        session.Config().SetAspectRatio(o.FrameAspect);
    session.Config().SetCropTop(o.CropTop);
    session.Config().SetCropBottom(o.CropBottom);
    session.Config().SetCropLeft(o.CropLeft);
    session.Config().SetCropRight(o.CropRight);
    session.Config().SetPadTop(o.PadTop);
    session.Config().SetPadBottom(o.PadBottom);
    session.Config().SetPadLeft(o.PadLeft);
    session.Config().SetPadRight(o.PadRight);
    session.Config().SetPadColor(o.PadColor);
    generic("g", o.GOPSize);
    generic("vb", o.VideoBitrate);
    generic("maxrate", o.VideoMaxRate);
    generic("minrate", o.VideoMinRate);
    generic("bt", o.VideoBitrateTolerance);
    generic("bufsize", o.VideoBufSize);
    session.Config().SetVideoSyncMethod(o.VideoSync);
    if (!o.VideoTag.empty())
        session.SetOption("vtag", o.VideoTag);
    if (!o.VideoFilters.empty())
        session.SetOption("vfilters", o.VideoFilters);
    if (o.DisableSubtitle)
        session.SetOption("sn", "");
    session.SetOption("slang", o.SubtitleLanguage);
    if (!o.SubtitleCodec.empty())
        session.Config().SetSubtitleCodec(o.SubtitleCodec);
    // One "keep" call for each stream, in list order: index 2 alone gives "2", with codec mov_text
    // "2:mov_text".
    for (const TOutputOptions::TKeptStream& kept : o.KeepStreams)
        session.SetOption("keep", kept.Codec.empty()
                                      ? std::to_string(kept.Index)
                                      : std::to_string(kept.Index) + ":" + kept.Codec);
    if (!o.AudioFilters.empty())
        session.SetOption("af", o.AudioFilters);

    session.Config().SetCopyTs(o.CopyTimestamps);
    session.Config().SetRecordingTimeMs(o.RecordingTime);
    // Zero passes this test and records the current time; a negative value sets no time.
    if (o.Timestamp >= 0)
        session.Config().SetRecTimestamp(TimestampSeconds(o.Timestamp));
    session.Config().SetYear(o.Year);
    session.Config().SetTrack(o.Track);
    // Each text is cut to its limit in bytes, and shorter text passes whole. The array owns the
    // cut copies while the loop below reads them.
    const std::pair<const char*, std::string> tags[] = {
        {"title", o.Title.substr(0, 511)},         {"author", o.Author.substr(0, 511)},
        {"copyright", o.Copyright.substr(0, 511)}, {"comment", o.Comment.substr(0, 511)},
        {"album", o.Album.substr(0, 511)},         {"genre", o.Genre.substr(0, 31)}};
    for (const auto& [name, value] : tags)
        if (!value.empty())
            session.SetOption(name, value);

    // Targets 1 to 3 index Kinds from zero, so 2 picks "svcd"; any other value applies no target.
    // A norm other than 1 or 2 becomes "auto", and the fallback is "ntsc" unless it is 1.
    if (o.Target >= 1 && o.Target <= 3) {
        static const char* const Kinds[] = {"vcd", "svcd", "dvd"};
        const char* norm = o.TargetNorm == 1 ? "pal" : o.TargetNorm == 2 ? "ntsc" : "auto";
        session.ApplyTarget(Kinds[o.Target - 1], norm, o.TargetFallbackNorm == 1 ? "pal" : "ntsc");
    }

    // The three ways exclude each other: a custom hook wins over a before hook, and the time
    // ranges are parsed only when neither is asked for. The handlers hold this component and the
    // task by reference, so both must outlive any run that calls them.
    if (o.CustomHook) {
        session.CustomHookHandler = [this, &task](TCustomFFmpeg&, TBitmap24& bitmap, int frame,
                                                  int64_t pts, bool& update, bool& stop) {
            DoCustomHook(task, bitmap, frame, pts, update, stop);
        };
    } else if (o.BeforeHook) {
        session.BeforeHookHandler = [this, &task](TCustomFFmpeg&, int64_t pts,
                                                  THookAction& action) {
            DoBeforeHook(task, pts, action);
        };
    } else {
        session.Config().SetHookRanges(ParseHookTimeRanges(o.HookTimeRanges));
    }
}

} // namespace tessaly
