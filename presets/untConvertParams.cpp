/*
 * Turns a preset and the user's choices into the records of a conversion task and works out its
 * output name. BuildOutputOptions fills the record in layers: the choices, the preset's codec
 * codes, the file type rules, then the newer presets' keys. A later layer may overwrite an earlier
 * one, so their order decides the result. The name it stores depends on what is on disk at that
 * moment; ClaimOutputName settles the final one against the run's shared set of used names and a
 * claim that other processes respect.
 */
#include "presets/untConvertParams.h"

#include "engine/PartialFile.h"
#include "presets/untConstItems.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tessaly {

namespace {

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, which a plain char above 127 can be, hence
    // the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The whole text has to be a number: "128" gives 128, while "" and "128k" give the fallback.
int NumberOr(const std::string& text, int fallback) {
    if (text.empty())
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    return *end ? fallback : int(value);
}

// ExtOptions holds one option per line, so the separator goes in only when something is there
// already. Empty lines add nothing, which lets QualityOptions return an empty text for an encoder
// without a scale.
void AddExtOption(TOutputOptions& out, const std::string& lines) {
    if (!lines.empty())
        out.ExtOptions += (out.ExtOptions.empty() ? "" : "\n") + lines;
}

// What the newer presets' keys and codes add; the eighteen have none of them and are untouched.
void ApplyNewerKeys(const TVideoFormats& preset, const TConvertChoices& choices,
                    TOutputOptions& out) {
    const std::string video = Lower(preset.VideoFormat), audio = Lower(preset.AudioFormat);
    // The ".mkv" rule asks for H.264; a newer code names its own encoder.
    for (const char* code : {"h265", "av1", "vp9", "copy"})
        if (video == code)
            out.VideoCodec = VideoCodecOf(video, out.VideoTag);
    if (video == "none") {
        // A file type rule may have set a codec after the preset's code was looked up, as ".mkv"
        // does, so it is cleared here.
        out.VideoCodec.clear();
        out.DisableVideo = true;
    }
    if (audio == "none") {
        out.AudioCodec.clear();
        out.DisableAudio = true;
    }
    // Tests the codec settled above, so it must stay below those steps. A copied or absent picture
    // is not encoded, so the chosen size, rate and bitrate are dropped.
    if (out.VideoCodec == "copy" || out.DisableVideo) {
        out.FrameSize.clear();
        out.FrameRate.clear();
        out.VideoBitrate = -1;
    }
    // A copied or lossless sound keeps the source's rate and channels.
    if (out.AudioCodec == "copy" || (audio == "flac" && preset.FileType == ".flac")) {
        // FLAC counts here only in a ".flac" file; FLAC sound in another file type keeps the
        // chosen rate and channels.
        out.AudioBitrate = -1;
        out.AudioSampleRate = -1;
        out.AudioChannels = -1;
    }
    // Constant quality replaces the bitrate. The scale is looked up by encoder, so VideoCodec must
    // be final by now; the user's level goes before the preset's own.
    if (preset.QualityBased() && !out.DisableVideo && out.VideoCodec != "copy") {
        out.VideoBitrate = -1;
        AddExtOption(out,
                     QualityOptions(out.VideoCodec,
                                    choices.Quality.empty() ? preset.Quality : choices.Quality));
    }
    // Apple's players open H.265 in MP4 only under this tag.
    if (out.VideoCodec == "libx265" && preset.FileType == ".mp4")
        out.VideoTag = "hvc1";
    if (preset.FastStart)
        AddExtOption(out, "movflags=+faststart");
    // A filter needs decoded frames, so a copied picture cannot be deinterlaced.
    if (Lower(preset.Deinterlace) == "auto" && !out.DisableVideo && out.VideoCodec != "copy")
        out.VideoFilters = AutoDeinterlaceFilter;
    if (preset.OffersLoudness() && choices.Loudness && !out.DisableAudio)
        out.AudioFilters = LoudnessFilter;
    out.KeepStreams = choices.KeepStreams;
}

} // namespace

// Callers share one instance, made on the first call; a change through the reference is seen by
// the others.
TVideoFormats& VideoFormats() {
    static TVideoFormats formats;
    return formats;
}

std::string TConvertChoices::SameAsSourceFileText() {
    return SameAsSourceFile;
}

// The tag is written on every call, so a code other than "divx" also clears one left from before.
std::string VideoCodecOf(const std::string& code, std::string& tag) {
    const std::string key = Lower(code);
    tag = key == "divx" ? "DIVX" : "";
    for (auto [name, codec] : VideoCodecCodes)
        if (key == name)
            return codec;
    return {};
}

std::string AudioCodecOf(const std::string& code) {
    const std::string key = Lower(code);
    for (auto [name, codec] : AudioCodecCodes)
        if (key == name)
            return codec;
    return {};
}

// The level's position in QualityLevels is the index into the encoder's Crf values, so both must
// keep the same order and length.
std::string QualityOptions(const std::string& encoder, const std::string& level) {
    const int position = FindListEntry(QualityLevels, level);
    if (position < 0)
        return {};
    for (const TQualityScale& scale : QualityScales)
        if (encoder == scale.Encoder)
            return "crf=" + std::to_string(scale.Crf[position]) + "\n" + scale.Speed;
    return {};
}

// The result is what follows the base name, not always the type itself: ".psp" gives "_psp.mp4".
// Rules here replace the user's choices, so they must run after those are stored.
std::string ApplyFileType(const std::string& type, TOutputOptions& out) {
    if (type == ".flv" || type == ".swf") {
        // Another rate falls back to 22050: a chosen 48000 becomes 22050, while 44100 stays.
        if (out.AudioSampleRate != 11025 && out.AudioSampleRate != 22050 &&
            out.AudioSampleRate != 44100)
            out.AudioSampleRate = 22050;
    } else if (type == ".ogg") {
        out.VideoCodec = "libtheora";
        out.AudioCodec = "flac";
    } else if (type == ".psp") {
        out.FileFormat = "psp";
        out.VideoCodec = "mpeg4";
        out.AudioCodec = "aac";
        out.AudioSampleRate = 24000;
        out.FrameRate = "15000/1001";
        return "_psp.mp4";
    } else if (type == ".ipod") {
        out.VideoCodec = "mpeg4";
        out.AudioCodec = "aac";
        out.FrameSize = "320x240";
        return "_ipod.mp4";
    } else if (type == ".rm10") {
        out.VideoCodec = "rv10";
        return "_rv10.rm";
    } else if (type == ".rm20") {
        out.VideoCodec = "rv20";
        return "_rv20.rm";
    } else if (type == ".mp4" || type == ".wmv") {
    } else if (type == ".mkv") {
        out.VideoCodec = "libx264";
    } else if (type == ".wma") {
        out.DisableVideo = true;
        out.AudioCodec = "wmav2";
    } else if (type == ".3gp") {
        // The bitrate is in bit/s here: a choice of 24 arrives as 24000 and becomes 12200, while
        // 64 arrives as 64000 and stays.
        if (out.AudioBitrate <= 32000)
            out.AudioBitrate = 12200;
    } else if (!type.empty() && std::string(".vcd.svcd.dvd").find(type) != std::string::npos) {
        out.Target = type == ".vcd" ? 1 : type == ".svcd" ? 2 : 3;
        out.TargetNorm = 0;
        out.TargetFallbackNorm = 1;
        const char* norm = out.TargetNorm == 1   ? "_pal.mpg"
                           : out.TargetNorm == 2 ? "_ntsc.mpg"
                                                 : "_auto.mpg";
        return "_" + type.substr(1) + norm;
    }
    return type;
}

// Looks at the disk but not at names picked by other conversions of the same run; FreeOutputName
// covers those.
std::string OutputFileName(const std::string& base, const std::string& extension, bool overwrite) {
    std::string name = base + "_(new)" + extension;
    // A name another conversion is writing (its temporary file is there) is taken too.
    for (int n = 1; !overwrite && OutputNameTaken(name); ++n)
        name = base + "_(new_" + std::to_string(n) + ")" + extension;
    return name;
}

std::string ClaimOutputName(const std::string& wanted, std::set<std::string>& used, bool overwrite,
                            TOutputClaim& claim) {
    std::string name = FreeOutputName(wanted, used, overwrite);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // With overwriting on, FreeOutputName does not check numbered names against the disk, so
        // leave to replace is passed for the wanted name alone.
        const bool taken = claim.Take(name, overwrite && name == wanted);
        // Added even when the claim is refused; otherwise FreeOutputName could offer the same name
        // again and the loop would not advance.
        used.insert(name);
        if (taken)
            break;
        name = FreeOutputName(wanted, used, false);
    }
    return name;
}

std::string FreeOutputName(const std::string& wanted, const std::set<std::string>& used,
                           bool overwrite) {
    auto free = [&](const std::string& name) {
        // The used set counts even with overwriting on, so two sources of one run that want the
        // same name do not replace each other's output.
        return !used.count(name) && (overwrite || !OutputNameTaken(name));
    };
    if (free(wanted))
        return wanted;
    // "base_(new)ext" or "base_(new_N)ext" keep their base; another name gets the mark.
    std::string base, extension;
    // For "film_(new_2).mp4" the number is "_2", for "film_(new).mp4" it is empty. Without a
    // closed mark it is "x", which fails the test below.
    const size_t mark = wanted.rfind("_(new");
    const size_t close = mark == std::string::npos ? mark : wanted.find(')', mark);
    const std::string number =
        close == std::string::npos ? "x" : wanted.substr(mark + 5, close - mark - 5);
    if (number.empty() || (number.size() > 1 && number[0] == '_' &&
                           number.find_first_not_of("0123456789", 1) == std::string::npos)) {
        base = wanted.substr(0, mark);
        // Taken from after the bracket, not from the last dot, so "film_(new)_psp.mp4" keeps
        // "_psp.mp4" whole.
        extension = wanted.substr(close + 1);
    } else {
        const std::filesystem::path path(wanted);
        base = (path.parent_path() / path.stem()).string();
        extension = path.extension().string();
    }
    // Counting starts at 1 whatever number the wanted name had: a taken "film_(new_2).mp4" tries
    // "film_(new_1).mp4" first.
    for (int n = 1;; ++n) {
        const std::string name = base + "_(new_" + std::to_string(n) + ")" + extension;
        if (free(name))
            return name;
    }
}

void BuildOutputOptions(const TVideoFormats& preset, const TConvertChoices& choices,
                        const std::string& sourceFile, TOutputOptions& out) {
    ResetOutputOptions(out);
    // The lists give kbit/s and the record takes bit/s: "128" becomes 128000, and an empty choice
    // 64000.
    out.AudioBitrate = NumberOr(choices.AudioBitrate, 64) * 1000;
    out.AudioSampleRate = NumberOr(choices.SampleBitrate, 22050);
    // A list position becomes a channel count: 1 gives 2, and no selection (-1) gives 0.
    out.AudioChannels = choices.Channels + 1;
    if (choices.FrameSize != SameAsSourceFile) {
        out.FrameSize = choices.FrameSize;
        // Spaces are taken out, so "320 x 240" becomes "320x240", the form the ".ipod" rule writes
        // too.
        out.FrameSize.erase(std::remove(out.FrameSize.begin(), out.FrameSize.end(), ' '),
                            out.FrameSize.end());
    }
    out.VideoBitrate = NumberOr(choices.VideoBitrate, 200) * 1000;
    if (choices.Framerate != SameAsSourceFile)
        out.FrameRate = choices.Framerate;
    out.VideoCodec = VideoCodecOf(preset.VideoFormat, out.VideoTag);
    out.AudioCodec = AudioCodecOf(preset.AudioFormat);
    std::string extension = ApplyFileType(preset.FileType, out);
    ApplyNewerKeys(preset, choices, out);
    out.Timestamp = 0;
    out.FileExt = extension;

    const std::filesystem::path source(sourceFile);
    std::string base;
    // TreeRoot matters only with an output folder. The stem is joined on as plain text, so OutPath
    // has to end in '/'.
    if (choices.OutPath == SameAsSourceFile)
        base = (source.parent_path() / source.stem()).string();
    else if (!choices.TreeRoot.empty())
        base =
            MirroredFolder(choices.OutPath, choices.TreeRoot, sourceFile) + source.stem().string();
    else
        base = choices.OutPath + source.stem().string();
    out.FileName = OutputFileName(base, extension, choices.Overwrite);
}

std::string MirroredFolder(const std::string& outFolder, const std::string& root,
                           const std::string& sourceFile) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Both paths are resolved first, so a folder reached through a link still compares as lying
    // below the root.
    const fs::path base = fs::weakly_canonical(root, ec);
    const fs::path folder = fs::weakly_canonical(fs::path(sourceFile).parent_path(), ec);
    const fs::path relative = folder.lexically_relative(base);
    if (ec || relative.empty() || *relative.begin() == "..")
        return outFolder;
    // With "/out/", root "/src" and source "/src/a/film.avi" this gives "/out/a", and the slash is
    // added below. A source directly in the root has "." as its relative path, which normalises to
    // "/out/".
    std::string text = (fs::path(outFolder) / relative).lexically_normal().string();
    return text.back() == '/' ? text : text + "/";
}

void BuildInputOptions(const std::string& sourceFile, const std::string& forcedFormat,
                       TInputOptions& in) {
    // Must come first: the two fields set below would otherwise be reset again.
    ResetInputOptions(in);
    in.FileName = sourceFile;
    in.FileFormat = forcedFormat;
}

} // namespace tessaly
