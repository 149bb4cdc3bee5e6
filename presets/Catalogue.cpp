/*
 * Holds the tables of shipped output presets and codec names, and writes the presets out as INI
 * text. Presets holds the current values, while PresetCounts and Changes allow an earlier version
 * to be rebuilt from them. CatalogueText asks TCatalogue::Value for every key as it was in a given
 * version; FactoryText takes the current values of the keys marked for restoring. Both walk
 * PresetKeys, so that table decides which members are written, under which names and in which
 * order. Presets are counted from zero and versions from one, which is why the code indexes
 * PresetCounts with version - 1.
 */
#include "presets/Catalogue.h"

namespace tessaly {

namespace {

// Every shipped preset, in catalogue order ("[VideoFormatN]" is the N-th), as shipped now. A new
// preset goes to the end. Each shipped state of the catalogue is one more entry of PresetCounts
// (its preset count), and a value it changed an entry of Changes (with the value before).
const std::vector<TPreset> Presets = {
    // clang-format off
    {.Title = "MP4 MPEG-4 Video (*.mp4)", .VideoFormat = "mp4", .AudioFormat = "aac", .IsPSP = "0", .Edit = "1", .FileType = ".mp4", .FrameSize = "640 x 480", .VideoBitrate = "1000", .Framerate = "25", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "iPod MPEG-4 Video (320x240, 4:3) - High Quanlity", .VideoFormat = "mp4", .AudioFormat = "aac", .IsPSP = "0", .Edit = "0", .FileType = ".ipod", .FrameSize = "320 x 240", .VideoBitrate = "768", .Framerate = "25", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "iPod MPEG-4 Video (320x180, 16:9) - High Quanlity", .VideoFormat = "mp4", .AudioFormat = "aac", .IsPSP = "0", .Edit = "0", .FileType = ".mp4", .FrameSize = "320 x 180", .VideoBitrate = "768", .Framerate = "25", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "iPod MPEG-4 Video (320x240, 4:3)", .VideoFormat = "mp4", .AudioFormat = "aac", .IsPSP = "0", .Edit = "0", .FileType = ".ipod", .FrameSize = "320 x 240", .VideoBitrate = "512", .Framerate = "25", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "iPod MPEG-4 Video (320x180, 16:9)", .VideoFormat = "mp4", .AudioFormat = "aac", .IsPSP = "0", .Edit = "0", .FileType = ".mp4", .FrameSize = "320 x 180", .VideoBitrate = "512", .Framerate = "25", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "iPod MPEG-4 Video (320x240, 4:3) - Low Quanlity, Less File Size", .VideoFormat = "mp4", .AudioFormat = "aac", .IsPSP = "0", .Edit = "0", .FileType = ".ipod", .FrameSize = "320 x 240", .VideoBitrate = "384", .Framerate = "25", .AudioBitrate = "96", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "iPod MPEG-4 Video (320x180, 16:9) - Low Quanlity, Less File Size", .VideoFormat = "mp4", .AudioFormat = "aac", .IsPSP = "0", .Edit = "0", .FileType = ".mp4", .FrameSize = "320 x 180", .VideoBitrate = "384", .Framerate = "25", .AudioBitrate = "96", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "PSP MPEG-4 Video (368x208)", .VideoFormat = "mp4", .AudioFormat = "aac", .IsPSP = "1", .Edit = "0", .FileType = ".psp", .FrameSize = "368 x 208", .VideoBitrate = "512", .Framerate = "30", .AudioBitrate = "96", .SampleBitrate = "24000", .Channels = "1"},
    {.Title = "PSP MPEG-4 Video (368x208) - High Quanlity", .VideoFormat = "mp4", .AudioFormat = "aac", .IsPSP = "1", .Edit = "0", .FileType = ".psp", .FrameSize = "368 x 208", .VideoBitrate = "768", .Framerate = "30", .AudioBitrate = "128", .SampleBitrate = "24000", .Channels = "1"},
    {.Title = "PSP AVC Video (368x208)", .VideoFormat = "h264", .AudioFormat = "aac", .IsPSP = "0", .Edit = "0", .FileType = ".mp4", .FrameSize = "368 x 208", .VideoBitrate = "512", .Framerate = "25", .AudioBitrate = "96", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "MP4 MPEG-4 AVC Video (*.mp4)", .VideoFormat = "h264", .AudioFormat = "aac", .IsPSP = "0", .Edit = "1", .FileType = ".mp4", .FrameSize = "640 x 480", .VideoBitrate = "1000", .Framerate = "25", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "DivX Video Format (*.avi)", .VideoFormat = "divx", .AudioFormat = "mp3", .IsPSP = "0", .Edit = "1", .FileType = ".avi", .FrameSize = "640 x 480", .VideoBitrate = "1000", .Framerate = "25", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "XviD Video Format (*.avi)", .VideoFormat = "xvid", .AudioFormat = "mp3", .IsPSP = "0", .Edit = "1", .FileType = ".avi", .FrameSize = "640 x 480", .VideoBitrate = "1000", .Framerate = "25", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "Archor Video (*.avi)", .VideoFormat = "xvid", .AudioFormat = "mp3", .IsPSP = "0", .Edit = "0", .FileType = ".avi", .FrameSize = "720 x 480", .VideoBitrate = "1500", .Framerate = "30", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "Creative Zen Vision (*.avi)", .VideoFormat = "xvid", .AudioFormat = "mp3", .IsPSP = "0", .Edit = "0", .FileType = ".avi", .FrameSize = "640 x 480", .VideoBitrate = "1000", .Framerate = "30", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "iRiver PMP-100 (*.avi)", .VideoFormat = "xvid", .AudioFormat = "mp3", .IsPSP = "0", .Edit = "0", .FileType = ".avi", .FrameSize = "320 x 240", .VideoBitrate = "768", .Framerate = "25", .AudioBitrate = "128", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "MPEG-1/VCD Video (*.mpg)", .VideoFormat = "mpg1", .AudioFormat = "mp3", .IsPSP = "0", .Edit = "0", .FileType = ".vcd", .FrameSize = "Same as source file", .VideoBitrate = "1150", .Framerate = "Same as source file", .AudioBitrate = "224", .SampleBitrate = "44100", .Channels = "1"},
    {.Title = "MPEG-2/SVCD/DVD Video (*.mpg)", .VideoFormat = "mpg2", .AudioFormat = "ac3", .IsPSP = "0", .Edit = "0", .FileType = ".dvd", .FrameSize = "Same as source file", .VideoBitrate = "6000", .Framerate = "Same as source file", .AudioBitrate = "224", .SampleBitrate = "48000", .Channels = "1"},
    {.Title = "MP4 H.264 Video, constant quality (*.mp4)", .VideoFormat = "h264", .AudioFormat = "aac", .IsPSP = "0", .Edit = "1", .FileType = ".mp4", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "160", .SampleBitrate = "48000", .Channels = "1", .Quality = "Standard", .Tracks = "All", .Deinterlace = "Auto", .FastStart = "1"},
    {.Title = "MP4 H.265/HEVC Video, constant quality (*.mp4)", .VideoFormat = "h265", .AudioFormat = "aac", .IsPSP = "0", .Edit = "1", .FileType = ".mp4", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "160", .SampleBitrate = "48000", .Channels = "1", .Quality = "Standard", .Tracks = "All", .Deinterlace = "Auto", .FastStart = "1"},
    {.Title = "MKV H.265 Video, every track (*.mkv)", .VideoFormat = "h265", .AudioFormat = "copy", .IsPSP = "0", .Edit = "1", .FileType = ".mkv", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "160", .SampleBitrate = "48000", .Channels = "1", .Quality = "Standard", .Tracks = "All", .Deinterlace = "Auto"},
    {.Title = "WebM AV1 Video (*.webm)", .VideoFormat = "av1", .AudioFormat = "opus", .IsPSP = "0", .Edit = "1", .FileType = ".webm", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "128", .SampleBitrate = "48000", .Channels = "1", .Quality = "Standard", .Tracks = "All", .Deinterlace = "Auto"},
    {.Title = "WebM VP9 Video (*.webm)", .VideoFormat = "vp9", .AudioFormat = "opus", .IsPSP = "0", .Edit = "1", .FileType = ".webm", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "128", .SampleBitrate = "48000", .Channels = "1", .Quality = "Standard", .Tracks = "All", .Deinterlace = "Auto"},
    {.Title = "MP3 Audio (*.mp3)", .VideoFormat = "none", .AudioFormat = "mp3", .IsPSP = "0", .Edit = "1", .FileType = ".mp3", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "192", .SampleBitrate = "44100", .Channels = "1", .Loudness = "0"},
    {.Title = "AAC Audio (*.m4a)", .VideoFormat = "none", .AudioFormat = "aac", .IsPSP = "0", .Edit = "1", .FileType = ".m4a", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "160", .SampleBitrate = "48000", .Channels = "1", .Loudness = "0", .FastStart = "1"},
    {.Title = "Opus Audio (*.opus)", .VideoFormat = "none", .AudioFormat = "opus", .IsPSP = "0", .Edit = "1", .FileType = ".opus", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "128", .SampleBitrate = "48000", .Channels = "1", .Loudness = "0"},
    {.Title = "FLAC Audio, lossless (*.flac)", .VideoFormat = "none", .AudioFormat = "flac", .IsPSP = "0", .Edit = "0", .FileType = ".flac", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "", .SampleBitrate = "", .Channels = "1"},
    {.Title = "MKV, no re-encoding (*.mkv)", .VideoFormat = "copy", .AudioFormat = "copy", .IsPSP = "0", .Edit = "0", .FileType = ".mkv", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "", .SampleBitrate = "", .Channels = "1", .Tracks = "All", .Remux = "1"},
    {.Title = "MP4, no re-encoding (*.mp4)", .VideoFormat = "copy", .AudioFormat = "copy", .IsPSP = "0", .Edit = "0", .FileType = ".mp4", .FrameSize = "Same as source file", .VideoBitrate = "", .Framerate = "Same as source file", .AudioBitrate = "", .SampleBitrate = "", .Channels = "1", .Tracks = "All", .Remux = "1", .FastStart = "1"},
    // clang-format on
};

// Version 1 shipped the first eighteen; version 2 added the eleven after them. No shipped value
// has changed since its preset came.
const std::vector<int> PresetCounts = {18, 29};
// Suppose version 3 raised VideoBitrate of preset 0 from "1000" to "1200" and added no preset.
// Presets would then hold "1200", PresetCounts would be {18, 29, 29}, and an entry here would have
// Version 3, Preset 0, Key "VideoBitrate" and Before "1000". Without that entry, the texts of
// versions 1 and 2 would show "1200", a value they never had.
const std::vector<TCatalogueChange> Changes = {};

// "[Options]" of the shipped file after "FormatNum".
const char* const ShippedOptions = "OutputFormat=0\n"
                                   "OverwriteExistFile=0\n"
                                   "RecentOutputFolder=Same as source file\n"
                                   "ConvertToSamePath=1\n"
                                   "DelFileWhenCanceled=0\n"
                                   "DeleteSourceWhenDone=0\n"
                                   "OpenFolderWhenDone=0\n"
                                   "ShunDownWhenDone=0\n";

// Both writers take their headings from here, so a number means the same preset in either text.
// The number is the index in Presets: moving or removing an entry there would give every later
// preset another section.
std::string Section(int preset) {
    return "[VideoFormat" + std::to_string(preset) + "]\n";
}

} // namespace

// A key is named as its member in TPreset and in TVideoFormats.
#define TESSALY_TEXT(name, factory)                                                                \
    { #name, &TPreset::name, &TVideoFormats::name, nullptr, 0, factory }
// For a key whose member in TVideoFormats is a number: the text slot stays null and the number
// slot is set, the reverse of TESSALY_TEXT. TESSALY_NUMBER(Channels, 1, true) gives {"Channels",
// &TPreset::Channels, nullptr, &TVideoFormats::Channels, 1, true}. The shipped value is text in
// both kinds. Since #name turns the member's name into the key, renaming a member also renames the
// key in the written text.
#define TESSALY_NUMBER(name, fallback, factory)                                                    \
    { #name, &TPreset::name, nullptr, &TVideoFormats::name, fallback, factory }
// A member of TPreset without an entry here is written by neither CatalogueText nor FactoryText.
// The last field marks what FactoryText includes: picture size, rates, channels and quality, but
// not the title, the codecs or the file type. Title is spelled out by hand because it is bound to
// no member of TVideoFormats, so both of those slots are null.
const std::vector<TPresetKey> PresetKeys = {
    // clang-format off
    {"Title", &TPreset::Title, nullptr, nullptr, 0, false},
    TESSALY_TEXT(VideoFormat, false), TESSALY_TEXT(AudioFormat, false), TESSALY_TEXT(IsPSP, false),
    TESSALY_NUMBER(Edit, 1, false), TESSALY_TEXT(FileType, false),
    TESSALY_TEXT(FrameSize, true), TESSALY_TEXT(VideoBitrate, true), TESSALY_TEXT(Framerate, true),
    TESSALY_TEXT(AudioBitrate, true), TESSALY_TEXT(SampleBitrate, true),
    TESSALY_NUMBER(Channels, 1, true), TESSALY_TEXT(Quality, true),
    TESSALY_TEXT(Tracks, false), TESSALY_NUMBER(Remux, 0, false), TESSALY_TEXT(Deinterlace, false),
    TESSALY_TEXT(Loudness, false), TESSALY_NUMBER(FastStart, 0, false),
    // clang-format on
};
#undef TESSALY_TEXT
#undef TESSALY_NUMBER

// "none" forces no encoder either (that kind is left out).
const std::vector<TCodecCode> VideoCodecCodes = {
    {"divx", "mpeg4"},     {"xvid", "libxvid"},    {"x264", "libx264"},    {"mp4", "mpeg4"},
    {"h264", "libx264"},   {"mpg1", "mpeg1video"}, {"mpg2", "mpeg2video"}, {"wmv1", "wmv1"},
    {"wmv2", "wmv2"},      {"mjpg", "mjpeg"},      {"h263", "h263"},       {"flv", "flv"},
    {"msm4", "msmpeg4"},   {"msv2", "msmpeg4v2"},  {"h265", "libx265"},    {"av1", "libsvtav1"},
    {"vp9", "libvpx-vp9"}, {"copy", "copy"}};

// Today's libraries have no libfaac: AAC is the native encoder. AMR stays as asked, and the
// engine refuses it with its own text ("Unknown encoder 'libamr_nb'").
const std::vector<TCodecCode> AudioCodecCodes = {
    {"aac", "aac"},        {"acc", "aac"},           {"ac3", "ac3"},
    {"flac", "flac"},      {"mp3", "libmp3lame"},    {"pcm8", "adpcm_ima_qt"},
    {"pcm", "libmp3lame"}, {"wav", "adpcm_ima_wav"}, {"amr", "libamr_nb"},
    {"wma1", "wmav1"},     {"wma2", "wmav2"},        {"opus", "libopus"},
    {"copy", "copy"}};

// Measured on our clips (docs/command-line.md, "Why these values"): each speed setting is the fastest whose
// file a slower one does not beat by much at the same SSIM.
const std::vector<TQualityScale> QualityScales = {
    {"libx264", {18, 21, 23, 27}, "preset=medium"},
    {"libx265", {20, 24, 26, 30}, "preset=medium"},
    {"libsvtav1", {24, 30, 35, 42}, "preset=8"},
    // Constant quality in libvpx needs a zero bit rate; rows in parallel use both cores.
    {"libvpx-vp9", {24, 31, 36, 42}, "b=0\nrow-mt=1\ndeadline=good\ncpu-used=2"},
};

// Built on the first call, which the language makes thread-safe for a local static. The vectors it
// is built from are filled during this file's own static initialisation, so the first call must
// not come from the initialiser of a global in another file, which may run earlier.
const TCatalogue& ShippedCatalogue() {
    static const TCatalogue catalogue{Presets, PresetCounts, Changes};
    return catalogue;
}

// Finds the first version whose preset count reaches past the index. With {18, 29}, preset 17
// gives 1, preset 18 gives 2 and preset 29 gives 0. The search relies on presets being added only
// at the end: the count alone tells which ones a version had. The index must be zero or more, as
// only its upper end is tested.
int TCatalogue::Introduced(int preset) const {
    for (int version = 1; version <= Version(); ++version)
        if (preset < PresetCounts[size_t(version - 1)])
            return version;
    // Versions start at 1, so 0 is free to mean that no version has this preset.
    return 0;
}

// The text a key had in the given version, or null when the version or preset does not exist, the
// preset came later, or the key has no value there. The pointer leads to the catalogue's own text,
// so the caller must not free it.
const char* TCatalogue::Value(int version, int preset, const TPresetKey& key) const {
    // The order matters: the version is checked before it is used as an index into PresetCounts.
    // The last test turns away a preset that exists today but not yet in that version, such as
    // preset 18 in version 1.
    if (version < 1 || version > Version() || preset < 0 || preset >= int(Presets.size()) ||
        preset >= PresetCounts[size_t(version - 1)])
        return nullptr;
    // The first change after that version tells what the value was until then.
    const TCatalogueChange* first = nullptr;
    // The entries may stand in any order, since the lowest matching version is picked. With
    // changes of one value in versions 3 and 5, version 1 gets the Before of 3, versions 3 and 4
    // get the Before of 5, and version 5 finds no later change. The keys are compared as text
    // because equal literals need not share an address.
    for (const TCatalogueChange& change : Changes)
        if (change.Version > version && change.Preset == preset &&
            std::string(change.Key) == key.Name && (!first || change.Version < first->Version))
            first = &change;
    // No later change means that the value has stayed the same since that version, so the current
    // one holds. A null Before passes through as null, and CatalogueText then leaves the line out.
    return first ? first->Before : Presets[size_t(preset)].*key.Shipped;
}

// Rebuilds the whole file as that version shipped it. Presets, their count and their values follow
// the version; the other options are the same text for each of them.
std::string CatalogueText(const TCatalogue& catalogue, int version) {
    // With two versions, 0 and 3 both give an empty text, which no real version does, as those
    // have at least the options section.
    if (version < 1 || version > catalogue.Version())
        return {};
    // Version 1 gives 18 and version 2 gives 29. The same number goes into FormatNum and bounds
    // the loop below, so the announced count and the sections agree.
    const int count = catalogue.PresetCounts[size_t(version - 1)];
    std::string text = "[Options]\nFormatNum=" + std::to_string(count) + "\n" + ShippedOptions;
    // The first version's file had no version key, which is how it is known.
    if (version > 1)
        text += CatalogueVersionKey + "=" + std::to_string(version) + "\n";
    // The sections start only after the version key has been added: a key belongs to the heading
    // above it, so one added later would land in a preset's section instead of "[Options]".
    for (int preset = 0; preset < count; ++preset) {
        text += "\n" + Section(preset);
        // Only a null value leaves its line out. An empty one is still written, as the name and an
        // equals sign with nothing after it.
        for (const TPresetKey& key : PresetKeys)
            if (const char* value = catalogue.Value(version, preset, key))
                text += std::string(key.Name) + "=" + value + "\n";
    }
    return text;
}

// Takes the values straight from Presets and not through Value, so the text always reflects the
// latest version. It has no options section and no version key.
std::string FactoryText(const TCatalogue& catalogue) {
    std::string text = "; Factory values of the output format presets, read by the restore "
                       "buttons.\n";
    for (int preset = 0; preset < int(catalogue.Presets.size()); ++preset) {
        text += "\n" + Section(preset);
        // Both conditions must hold: the preset has a value and the key is marked for restoring.
        // The first preset thus gets "FrameSize=640 x 480" and "VideoBitrate=1000", but no line
        // for its title or its codecs.
        for (const TPresetKey& key : PresetKeys)
            if (const char* value = catalogue.Presets[size_t(preset)].*key.Shipped;
                value && key.Factory)
                text += std::string(key.Name) + "=" + value + "\n";
    }
    return text;
}

} // namespace tessaly
