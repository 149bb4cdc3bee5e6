// Options the session does not know itself go to the libraries' own option tables.
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"

#include "engine/LogRouting.h"
#include "media/AVCodecHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

namespace tessaly {

namespace {

// Sets the option on the object when it has one of that name; the option, or nullptr.
const AVOption* TrySet(void* object, const char* name, const std::string& value) {
    // A null object counts as one without the option, so the caller's next lookup still runs.
    if (!object)
        return nullptr;
    const AVOption* option = av::av_opt_find(object, name, nullptr, 0, 0);
    // A value the library refuses gives the same nullptr as an unknown name, so SetGenericOption
    // goes on to the next table.
    if (!option || av::av_opt_set(object, name, value.c_str(), 0) < 0)
        return nullptr;
    return option;
}

bool IsBlank(const std::string& text) {
    return TrimText(text).empty();
}

} // namespace

// Tries the codec tables, then the format table, the scaler table and last the codec tables
// without a type letter. False means no table took the option and nothing was recorded.
bool TCustomFFmpeg::SetGenericOption(const std::string& name, const std::string& value) {
    if (IsBlank(name) || IsBlank(value) || !CodecOptions[0])
        return false;
    // The libraries mark "b" for audio too; here it is the video bit rate, as "vb".
    if (name == "b")
        return SetGenericOption("vb", value);
    // Video, audio, data, subtitle, attachment: the option's flags must include the type's.
    static const int TypeFlags[] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                    AV_OPT_FLAG_SUBTITLE_PARAM, 0};
    const AVOption* taken = nullptr;
    // No stop at the first match: an option flagged for both video and audio is set in both
    // tables. Flags of 0 match any codec option. TypeFlags needs an entry for each slot of
    // CodecOptions.
    for (size_t t = 0; t < CodecOptions.size(); ++t) {
        if (!av::av_opt_find(CodecOptions[0].get(), name.c_str(), nullptr, TypeFlags[t], 0))
            continue;
        if (av::av_opt_set(CodecOptions[t].get(), name.c_str(), value.c_str(), 0) >= 0)
            taken = av::av_opt_find(CodecOptions[t].get(), name.c_str(), nullptr, 0, 0);
    }
    if (!taken)
        taken = TrySet(FormatOptions.get(), name.c_str(), value);
    if (!taken)
        taken = TrySet(ScalerOptions.get(), name.c_str(), value);
    // For "ab", 'a' picks slot 1 and "b" is set there. The size test keeps the remaining name from
    // being empty.
    if (!taken && name.size() > 1) {
        // "ab", "vb", "sfoo": the codec option without its type letter.
        int type = name[0] == 'a' ? 1 : name[0] == 'v' ? 0 : name[0] == 's' ? 3 : -1;
        if (type >= 0)
            taken = TrySet(CodecOptions[type].get(), name.c_str() + 1, value);
    }
    if (!taken)
        return false;
    // The library's name is recorded, not the user's: "vb" leaves "b". ApplyGenericOptions looks
    // the option up by this name when it copies the value.
    S.OptionNames.push_back(taken->name);
    if (CodecOptions[0]->debug || FormatOptions->debug) {
        SessionConfig.SetVerbose(2);
    }
    return true;
}

void TCustomFFmpeg::SetGenericOptionInt(const std::string& name, int value) {
    SetLibraryOption(name, std::to_string(value));
}

// A name that no table knows is kept for ApplyPrivateOptions, which offers it to other objects.
// Blank names and values are dropped.
void TCustomFFmpeg::SetLibraryOption(const std::string& name, const std::string& value) {
    if (SetGenericOption(name, value) || IsBlank(name) || IsBlank(value))
        return;
    for (TPrivateOption& option : S.PrivateOptions)
        if (option.Name == name) {
            // Overwriting keeps one entry for each name, with the last value given.
            option.Value = value;
            return;
        }
    S.PrivateOptions.push_back({name, value});
}

void TCustomFFmpeg::ApplyPrivateOptions(void* object, const char* owner) {
    if (!object)
        return;
    for (TPrivateOption& option : S.PrivateOptions) {
        if (!av::av_opt_find(object, option.Name.c_str(), nullptr, 0, 0))
            continue;
        // Marked before the value is tried: an option with a bad value still counts as known, and
        // the log reports the value.
        option.Taken = true;
        if (av::av_opt_set(object, option.Name.c_str(), option.Value.c_str(), 0) < 0)
            Log(0, FormatText("Invalid value '%s' for option '%s' of %s", option.Value.c_str(),
                              option.Name.c_str(), owner));
    }
}

void TCustomFFmpeg::ApplyGenericOptions(void* target, void* source, int flags) const {
    for (const std::string& name : S.OptionNames) {
        const AVOption* option = av::av_opt_find(source, name.c_str(), nullptr, 0, 0);
        // The option must carry all the requested flags, not just one of them.
        if (!option || (option->flags & flags) != flags)
            continue;
        uint8_t* got = nullptr;
        const int rc = av::av_opt_get(source, name.c_str(), 0, &got);
        // av_opt_get allocates the text; the pointer owns it at once, so it is freed even when it
        // is not copied.
        const TLibraryMemoryPtr<uint8_t> text(got);
        if (rc >= 0 && text)
            av::av_opt_set(target, name.c_str(), reinterpret_cast<const char*>(text.get()), 0);
    }
}

// Only the codec's id comes back, not the named implementation: "h264_cuvid" gives
// AV_CODEC_ID_H264. An empty name succeeds with AV_CODEC_ID_NONE; a failure sets LastError and
// leaves id alone.
bool TCustomFFmpeg::FindCodec(const std::string& name, AVMediaType type, AVCodecID& id,
                              bool encoder) {
    if (name.empty()) {
        id = AV_CODEC_ID_NONE;
        return true;
    }
    const char* kind = encoder ? "encoder" : "decoder";
    const AVCodec* codec = encoder ? av::avcodec_find_encoder_by_name(name.c_str())
                                   : av::avcodec_find_decoder_by_name(name.c_str());
    if (!codec) {
        LastError = FormatText("Unknown %s '%s'", kind, name.c_str());
        return false;
    }
    if (codec->type != type) {
        LastError = FormatText("Invalid %s type '%s'", kind, name.c_str());
        return false;
    }
    id = codec->id;
    return true;
}

void TSessionConfig::SetBitrate(const std::string& optionName, const std::string& value) {
    if (!Session.SetGenericOption(optionName, value) || !Session.LogHandler)
        return;
    AVCodecContext* defaults = Session.CodecOptions[optionName[0] == 'a' ? 1 : 0].get();
    int64_t bitRate = 0;
    // The value is read back after the library has parsed it: "128" is 128 bits/s and warns,
    // "128k" is 128000 and does not.
    if (av::av_opt_get_int(defaults, "b", 0, &bitRate) >= 0 && bitRate < 1000)
        Session.Log(1,
                    "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, "
                    "not kbits/s");
}

void TSessionConfig::SetVerbose(int level) {
    S.Diagnostics.Verbose = level;
    // The library's log level is process-wide, so this also changes what other sessions in the
    // process get logged.
    av::av_log_set_level(EngineToLibraryLevel(level));
    SetRoutingThreshold(level);
}

} // namespace tessaly
