/*
 * Holds the state of the output format dialog and turns it into what a conversion is told.
 * SelectPreset fills the shared VideoFormats() record from the settings file, derives the list
 * positions from it and plans the source's tracks. SaveSettings and Choices turn the positions
 * back into texts, one for the file and one for the engine. PlanTracks decides for each stream
 * whether the container takes it, and KeepStreamsOf reduces that plan to the streams and codecs
 * that go out. SetProbe and SelectPreset both rebuild the plan, so ticks made before either call
 * are lost.
 */
#include "presets/frm_ConvertOptionsLogic.h"

#include "engine/FFmpeg.h"
#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/Previewer.h"
#include "media/TextFormat.h"
#include "presets/IniFile.h"
#include "presets/untConstItems.h"

#include <cmath>
#include <filesystem>

namespace tessaly {

namespace {

const char* const Options = "Options";

// The text at a list position; -1 (no selection) or a position past the end gives an empty string,
// which is then saved or passed on as the value.
std::string Entry(const std::vector<std::string>& list, int index) {
    return index >= 0 && index < int(list.size()) ? list[size_t(index)] : std::string();
}

} // namespace

TfrmConvertOptionsLogic::TfrmConvertOptionsLogic(std::string settingsFile, std::string factoryFile,
                                                 TDialogPlatform platform)
    : SettingsFile(std::move(settingsFile)), FactoryFile(std::move(factoryFile)),
      Platform(std::move(platform)) {}

void TfrmConvertOptionsLogic::FormCreate() {
    OutPath = SameAsSourceFile;
    LoadSettings();
}

// Keeps the pointer without owning it: the probe must outlive its use here, or be replaced by
// another call. Null is allowed and empties the track plan.
void TfrmConvertOptionsLogic::SetProbe(const TAVProbe* probe) {
    Probe = probe;
    FirstVideoStream = probe ? probe->FirstVideoStreamIndex() : -1;
    FirstAudioStream = probe ? probe->FirstAudioStreamIndex() : -1;
    PlanSourceTracks();
}

void TfrmConvertOptionsLogic::PlanSourceTracks() {
    Tracks = Probe && Probe->FormatContext()
                 ? PlanTracks(*Probe, VideoFormats(), Platform.LanguageName)
                 : std::vector<TTrackPlan>();
}

std::string TfrmConvertOptionsLogic::PresetSection() const {
    return "VideoFormat" + std::to_string(PresetIndex);
}

std::string TfrmConvertOptionsLogic::SourceFile() const {
    return Probe ? Probe->FileName() : std::string();
}

void TfrmConvertOptionsLogic::LoadSettings() {
    TIniFile ini(SettingsFile);
    Overwrite = ini.ReadInteger(Options, "OverwriteExistFile", 0) == 1;
    KeepTree = ini.ReadInteger(Options, "KeepSourceFolders", 0) == 1;
    OutPath = ini.ReadString(Options, "RecentOutputFolder", SameAsSourceFile);
    if (ini.ReadInteger(Options, "ConvertToSamePath", 1) == 1) {
        ConvertToSamePath = true;
        ChooseFolderMode(0);
        OutPath = SameAsSourceFile;
    } else {
        // ChooseFolderMode sets OutPath itself, so the folder read above is put aside and restored
        // after the call.
        const std::string folder = OutPath;
        ConvertToSamePath = false;
        ChooseFolderMode(1);
        OutPath = folder;
    }
    const int count = CataloguePresetCount(ini);
    PresetTitles.clear();
    // An untitled preset still gets an entry, so that a position in PresetTitles equals the number
    // in the preset's section name.
    for (int i = 0; i < count; ++i)
        PresetTitles.push_back(ini.ReadString("VideoFormat" + std::to_string(i), "Title", ""));
    const int selected = ini.ReadInteger(Options, "OutputFormat", 0);
    // A saved number outside the catalogue, such as 12 with 10 presets, selects none (-1).
    SelectPreset(selected >= 0 && selected < count ? selected : -1);
}

// Overwrites the shared record with the values from the settings file, so changes that were not
// saved are gone. The order matters: the record comes first, then the flags derived from it, then
// the lists and the track plan, which read both.
void TfrmConvertOptionsLogic::SelectPreset(int index) {
    PresetIndex = index;
    TIniFile ini(SettingsFile);
    const std::string section = PresetSection();
    TVideoFormats& values = VideoFormats();
    // Each key holds a pointer to the member it fills, either a text or a number; only numbers
    // have a fallback of their own, while a missing text reads as empty.
    for (const TPresetKey& key : PresetKeys) {
        if (key.Text)
            values.*key.Text = ini.ReadString(section, key.Name, "");
        else if (key.Number)
            values.*key.Number = ini.ReadInteger(section, key.Name, key.Fallback);
    }
    AdjustmentsEnabled = values.Edit != 0;
    VideoEnabled = values.VideoFormat != "none";
    // Must be set before ShowVideoValues, which looks up the quality only when this is true.
    QualityBased = values.QualityBased();
    LoudnessOffered = values.OffersLoudness();
    Loudness = LoudnessOffered && values.Loudness != "0";
    ShowVideoValues(values);
    ShowAudioValues(values);
    PlanSourceTracks();
}

void TfrmConvertOptionsLogic::ShowVideoValues(const TVideoFormats& values) {
    FrameSize = FindListEntry(FrameSizes, values.FrameSize);
    VideoBitrate = FindListEntry(VideoBitrates, values.VideoBitrate);
    Framerate = FindListEntry(FrameRates, values.Framerate);
    Quality = QualityBased ? FindListEntry(QualityLevels, values.Quality) : -1;
}

void TfrmConvertOptionsLogic::ShowAudioValues(const TVideoFormats& values) {
    AudioBitrate = FindListEntry(AudioBitrates, values.AudioBitrate);
    SampleBitrate = FindListEntry(SampleRates, values.SampleBitrate);
    // The number is itself the position in ChannelModes, so it is only checked against the list's
    // range; anything outside becomes -1.
    Channels =
        values.Channels >= 0 && values.Channels < int(ChannelModes.size()) ? values.Channels : -1;
}

// Takes the values from the same section of the factory file, so both files must number their
// presets alike. Only the record and the shown positions change; the settings file keeps its
// values until SaveSettings.
void TfrmConvertOptionsLogic::RestoreVideo() {
    TIniFile factory(FactoryFile);
    TVideoFormats& values = VideoFormats();
    const std::string section = PresetSection();
    values.FrameSize = factory.ReadString(section, "FrameSize", "");
    values.VideoBitrate = factory.ReadString(section, "VideoBitrate", "");
    values.Framerate = factory.ReadString(section, "Framerate", "");
    if (QualityBased)
        values.Quality = factory.ReadString(section, "Quality", "");
    ShowVideoValues(values);
}

void TfrmConvertOptionsLogic::RestoreAudio() {
    TIniFile factory(FactoryFile);
    TVideoFormats& values = VideoFormats();
    const std::string section = PresetSection();
    values.AudioBitrate = factory.ReadString(section, "AudioBitrate", "");
    values.SampleBitrate = factory.ReadString(section, "SampleBitrate", "");
    values.Channels = factory.ReadInteger(section, "Channels", 1);
    ShowAudioValues(values);
}

// Switching to a folder reads the last saved one from the settings file, so a folder that was
// browsed for but not saved does not survive a switch to "same folder" and back.
void TfrmConvertOptionsLogic::ChooseFolderMode(int tag) {
    ConvertToSamePath = tag == 0;
    if (tag == 0) {
        OutPath = SameAsSourceFile;
        OutPathEnabled = false;
    } else {
        OutPath =
            TIniFile(SettingsFile).ReadString(Options, "RecentOutputFolder", SameAsSourceFile);
        OutPathEnabled = true;
    }
}

void TfrmConvertOptionsLogic::BrowseOutPath() {
    // Serves as both input and output of the picker: it starts at the current output folder, else
    // at the source's folder, else empty. OutPath is assigned only at the end, so a cancelled or
    // refused choice leaves it as it was.
    std::string folder;
    if (OutPath != SameAsSourceFile)
        folder = OutPath;
    else if (Probe)
        folder = std::filesystem::path(SourceFile()).parent_path().string();
    if (!Platform.BrowseForFolder || !Platform.BrowseForFolder("Select Output Folder", folder))
        return;
    if (Platform.IsCdRom && Platform.IsCdRom(folder)) {
        if (Platform.ShowInformation)
            Platform.ShowInformation("Output folder cannot be located in CD-ROM.");
        return;
    }
    OutPath = folder;
}

bool TfrmConvertOptionsLogic::CanClose(bool closingWithOk) {
    FocusBrowseRequested = false;
    if (!closingWithOk)
        return true;
    // The files land next to the source when no folder is chosen, so in that case it is the
    // source's own place that must be writable.
    const std::string place = OutPath == SameAsSourceFile ? SourceFile() : OutPath;
    if (Platform.IsCdRom && Platform.IsCdRom(place)) {
        if (Platform.ShowInformation)
            Platform.ShowInformation("Input folder is located in CD-ROM, please select output "
                                     "folder.");
        FocusBrowseRequested = true;
        return false;
    }
    return true;
}

// Stores the list texts rather than their positions, so the lists can be reordered without
// changing what a saved preset means. Channels is the exception: it is saved as a position.
void TfrmConvertOptionsLogic::SaveSettings() {
    TIniFile ini(SettingsFile);
    const std::string section = PresetSection();
    ini.WriteString(section, "FrameSize", Entry(FrameSizes, FrameSize));
    ini.WriteString(section, "VideoBitrate", Entry(VideoBitrates, VideoBitrate));
    ini.WriteString(section, "Framerate", Entry(FrameRates, Framerate));
    ini.WriteString(section, "AudioBitrate", Entry(AudioBitrates, AudioBitrate));
    ini.WriteString(section, "SampleBitrate", Entry(SampleRates, SampleBitrate));
    ini.WriteInteger(section, "Channels", Channels);
    // Only a quality-based preset has the key, and it keeps it.
    if (QualityBased && Quality >= 0)
        ini.WriteString(section, "Quality", Entry(QualityLevels, Quality));
    ini.WriteInteger(Options, "OutputFormat", PresetIndex);
    ini.WriteInteger(Options, "ConvertToSamePath", ConvertToSamePath ? 1 : 0);
    ini.WriteInteger(Options, "OverwriteExistFile", Overwrite ? 1 : 0);
    ini.WriteInteger(Options, "KeepSourceFolders", KeepTree ? 1 : 0);
    ini.WriteString(Options, "RecentOutputFolder", OutPath);
}

TConvertChoices TfrmConvertOptionsLogic::Choices() const {
    TConvertChoices choices;
    choices.FrameSize = Entry(FrameSizes, FrameSize);
    choices.VideoBitrate = Entry(VideoBitrates, VideoBitrate);
    choices.Framerate = Entry(FrameRates, Framerate);
    choices.AudioBitrate = Entry(AudioBitrates, AudioBitrate);
    choices.SampleBitrate = Entry(SampleRates, SampleBitrate);
    choices.Channels = Channels;
    choices.OutPath = OutPath;
    // TreeRoot stays empty when the output goes next to the source, since the folders are kept
    // only below a chosen output folder.
    if (KeepTree && OutPath != SameAsSourceFile)
        choices.TreeRoot = TreeRoot;
    choices.Overwrite = Overwrite;
    if (QualityBased)
        choices.Quality = Entry(QualityLevels, Quality);
    choices.Loudness = LoudnessOffered && Loudness;
    choices.KeepStreams = KeepStreamsOf(Tracks, FixProblems);
    return choices;
}

void TfrmConvertOptionsLogic::BuildOutputOptions(TOutputOptions& out) const {
    // The qualification is needed: inside the class the plain name finds this method and hides the
    // free function.
    tessaly::BuildOutputOptions(VideoFormats(), Choices(), SourceFile(), out);
}

void TfrmConvertOptionsLogic::BuildInputOptions(TInputOptions& in) const {
    tessaly::BuildInputOptions(SourceFile(), Probe ? Probe->ForceFormat() : std::string(), in);
}

TRepeatChoice TfrmConvertOptionsLogic::Repeater() const {
    // Copies: the program's one preset record changes with the next dialog.
    // Each file keeps its own tracks: the ticks were for the first file's.
    return [preset = VideoFormats(), choices = Choices(),
            fix = FixProblems](const TAVProbe& probe, TInputOptions& in, TOutputOptions& out) {
        TConvertChoices own = choices;
        // Plans afresh from the file's own streams, with the default ticks. No language namer is
        // passed because the texts it would change are not used by KeepStreamsOf.
        own.KeepStreams = KeepStreamsOf(PlanTracks(probe, preset), fix);
        tessaly::BuildOutputOptions(preset, own, probe.FileName(), out);
        tessaly::BuildInputOptions(probe.FileName(), probe.ForceFormat(), in);
    };
}

namespace {

// A whole rate is shown without decimals: 50/2 gives "25 fps", while 30000/1001 gives "29.97 fps".
// A zero or negative part means an unknown rate and gives an empty text.
std::string RateText(int num, int den) {
    if (num <= 0 || den <= 0)
        return {};
    if (num % den == 0)
        return std::to_string(num / den) + " fps";
    return FormatText("%.2f fps", double(num) / den);
}

std::string SizeText(const TProbeVideoInfo& video) {
    if (video.Width <= 0 || video.Height <= 0)
        return {};
    std::string text = std::to_string(video.Width) + " x " + std::to_string(video.Height);
    // The shown size is added when the display ratio differs from the stored one by more than 1%,
    // which lets rounding pass. For 720 x 576 at 16:9 the stored ratio is 1.25 against 1.78, so
    // the width becomes 576 * 16 / 9 = 1024: "720 x 576 (shown as 1024 x 576)".
    const double stored = double(video.Width) / video.Height;
    if (video.AspectRatio > 0 && std::abs(video.AspectRatio - stored) > 0.01 * stored)
        text += " (shown as " + std::to_string(std::lround(video.Height * video.AspectRatio)) +
                " x " + std::to_string(video.Height) + ")";
    return text;
}

// ", English" for a stream that names its language (", eng" without a namer); nothing for
// one whose language is not known.
std::string LanguageText(const char* language, const TLanguageNamer& names) {
    const std::string name = names && *language ? names(language) : std::string(language);
    return name.empty() ? std::string() : ", " + name;
}

// Describes one stream, for both the source panel and the track plan. The probe must have a format
// context and index must be a valid stream number; the callers check this.
std::string TrackText(const TAVProbe& probe, int index, const TLanguageNamer& names) {
    const AVStream* stream = probe.FormatContext()->streams[index];
    switch (probe.StreamType(index)) {
    case AVMEDIA_TYPE_VIDEO: {
        TProbeVideoInfo video;
        probe.QueryVideoStream(index, video);
        const bool cover = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        std::string text =
            (cover ? "Cover: " : "Video: ") + std::string(video.CodecName) + ", " + SizeText(video);
        if (const std::string rate = RateText(video.FrameRateNum, video.FrameRateDen);
            !cover && !rate.empty())
            text += ", " + rate;
        return text + LanguageText(video.Language, names);
    }
    case AVMEDIA_TYPE_AUDIO: {
        TProbeAudioInfo audio;
        probe.QueryAudioStream(index, audio);
        return FormatText("Audio: %s, %d Hz, %d channel%s", audio.CodecName, audio.SampleRate,
                          audio.Channels, audio.Channels == 1 ? "" : "s") +
               LanguageText(audio.Language, names);
    }
    case AVMEDIA_TYPE_SUBTITLE: {
        const AVDictionaryEntry* language =
            av::av_dict_get(stream->metadata, "language", nullptr, 0);
        return "Subtitles: " + std::string(av::avcodec_get_name(stream->codecpar->codec_id)) +
               LanguageText(language ? language->value : "", names);
    }
    default:
        return "Data: " + std::string(av::avcodec_get_name(stream->codecpar->codec_id));
    }
}

struct TContainer {
    const char* FileType;
    const char* Muxer;
    const char* Name;
};
const TContainer Containers[] = {
    {".mkv", "matroska", "MKV"}, {".mp4", "mp4", "MP4"}, {".webm", "webm", "WebM"}};

// Whether the muxer writes a header for the stream as it is, into memory. The codec lists
// the library answers from leave out what a muxer takes by another table (Matroska writes
// PCM mu-law and ADPCM as ACM sound).
bool HeaderTakes(const AVOutputFormat* format, const AVCodecParameters* parameters) {
    // Makes a throwaway output with one stream and tries its header. No packet is written; only
    // the muxer's verdict on the parameters counts.
    AVFormatContext* raw = nullptr;
    if (av::avformat_alloc_output_context2(&raw, format, nullptr, nullptr) < 0)
        return false;
    TOutputContextPtr context(raw);
    AVStream* stream = av::avformat_new_stream(context.get(), nullptr);
    if (!stream || av::avcodec_parameters_copy(stream->codecpar, parameters) < 0 ||
        av::avio_open_dyn_buf(&context->pb) < 0)
        return false;
    // The tag copied from the source belongs to its container and could make the muxer refuse the
    // stream; 0 lets the muxer pick its own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = {1, 1000};
    const bool taken = av::avformat_write_header(context.get(), nullptr) >= 0;
    uint8_t* bytes = nullptr;
    // Closing hands the memory over to the caller, so it is freed here whether or not the header
    // was written. pb is cleared so that the context no longer points at the closed buffer when it
    // is released.
    av::avio_close_dyn_buf(context->pb, &bytes);
    context->pb = nullptr;
    av::av_free(bytes);
    return taken;
}

// Whether the muxer takes the stream: the library's answer, or else the muxer's own.
bool MuxerTakes(const char* muxer, const AVCodecParameters* parameters) {
    const AVOutputFormat* format = av::av_guess_format(muxer, nullptr, nullptr);
    if (!format)
        return true;
    // 1 is a yes and 0 a no, which HeaderTakes may still overturn. A negative answer, where the
    // library has no information, counts as not taken. An unknown muxer name, above, raises no
    // objection at all.
    const int answer = av::avformat_query_codec(format, parameters->codec_id, FF_COMPLIANCE_NORMAL);
    return answer == 1 || (answer == 0 && HeaderTakes(format, parameters));
}

std::string CodecName(AVCodecID id) {
    return av::avcodec_get_name(id);
}

// Narrower than what the muxer accepts: PlanTracks asks this only after MuxerTakes has agreed to a
// copy into MP4.
bool PlayedInMp4(AVCodecID id) {
    for (AVCodecID played :
         {AV_CODEC_ID_AAC, AV_CODEC_ID_MP3, AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3, AV_CODEC_ID_ALAC})
        if (id == played)
            return true;
    return false;
}

// A copied stream, or the encoder that fixes it when the container does not take it.
void PlanCopy(TTrackPlan& track, const TContainer& container, const AVCodecParameters* parameters,
              const char* fix) {
    const AVCodecID id = parameters->codec_id;
    // Stays "copy" even when a problem is found; KeepStreamsOf then uses Fix in its place, or
    // drops the stream when Fix is empty.
    track.Codec = "copy";
    if (!MuxerTakes(container.Muxer, parameters)) {
        track.Problem = std::string(container.Name) + " does not take " + CodecName(id);
        track.Fix = fix;
    }
}

// Chooses by container and kind of subtitle. SubRip, for example, is copied into MKV, becomes
// mov_text in MP4 and webvtt in WebM. The last two branches stand for WebM, so a further entry in
// Containers would be treated as WebM here.
void PlanSubtitle(TTrackPlan& track, const TContainer& container,
                  const AVCodecParameters* parameters, bool text, bool remux) {
    const AVCodecID id = parameters->codec_id;
    const std::string type = container.FileType;
    if (type == ".mkv") {
        PlanCopy(track, container, parameters, text ? "subrip" : "");
    } else if (type == ".mp4") {
        if (id == AV_CODEC_ID_MOV_TEXT) {
            track.Codec = "copy";
        } else if (!text) {
            // The muxer would write them, but MP4 players show none.
            track.Problem = "MP4 players show no bitmap subtitles";
        } else if (remux) {
            // A remux reports the conversion as a problem, so it happens only with fixProblems on;
            // a preset that encodes converts the text without reporting anything.
            track.Problem = "MP4 takes text subtitles only as mov_text";
            track.Fix = "mov_text";
        } else {
            track.Codec = "mov_text";
        }
    } else if (id == AV_CODEC_ID_WEBVTT) {
        track.Codec = "copy";
    } else if (text && id != AV_CODEC_ID_ASS && id != AV_CODEC_ID_SSA) {
        // ASS and SSA count as text in the library's descriptor, so they have to be excluded by
        // name to reach the refusal below.
        track.Codec = "webvtt";
    } else {
        // Styled and bitmap subtitles would lose what makes them what they are.
        track.Problem = "WebM takes plain text subtitles only";
    }
}

} // namespace

// Gives one entry for each stream in the file's order, so a position in the plan equals the
// stream's index. Entries that are not offered stay in the list to keep this true. The plan is
// empty when the preset does not ask for all tracks or its file type is not in Containers.
std::vector<TTrackPlan> PlanTracks(const TAVProbe& probe, const TVideoFormats& preset,
                                   const TLanguageNamer& languages) {
    std::vector<TTrackPlan> plan;
    const TContainer* container = nullptr;
    for (const TContainer& c : Containers)
        if (preset.FileType == c.FileType)
            container = &c;
    if (preset.Tracks != "All" || !container || !probe.FormatContext())
        return plan;
    const bool remux = preset.Remux != 0;
    const bool copyAudio = preset.AudioFormat == "copy";
    bool videoTaken = false;
    // Of several programs (two channels in one recording), one is ticked; the others' tracks
    // are offered unticked.
    const AVProgram* program = TCustomFFmpeg::DefaultProgram(probe.FormatContext());
    for (int i = 0; i < probe.StreamCount(); ++i) {
        const AVStream* stream = probe.FormatContext()->streams[i];
        const AVCodecID id = stream->codecpar->codec_id;
        TTrackPlan track;
        track.Index = i;
        track.Text = TrackText(probe, i, languages);
        const bool inProgram = TCustomFFmpeg::InProgram(program, unsigned(i));
        switch (probe.StreamType(i)) {
        case AVMEDIA_TYPE_VIDEO:
            if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
                track.Offered = track.Keep = false;
                break;
            }
            // An encoder makes one picture stream; a copy takes them all.
            track.Keep = remux || !videoTaken;
            // Only a picture of the chosen program uses up the single place. If stream 0 belongs
            // to another program and stream 1 to the chosen one, stream 0 is unticked further down
            // and stream 1 still gets its tick.
            videoTaken = videoTaken || inProgram;
            // Without a remux, Codec stays empty, which leaves the stream to the preset's own
            // encoder.
            if (remux)
                PlanCopy(track, *container, stream->codecpar, "libx264");
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (copyAudio)
                PlanCopy(track, *container, stream->codecpar, "aac");
            // Runs only if the muxer had no objection, so an earlier problem keeps its own text.
            if (copyAudio && track.Problem.empty() && container->FileType == std::string(".mp4") &&
                !PlayedInMp4(id)) {
                // The muxer writes Vorbis or MP2, but players of MP4 files play neither.
                track.Problem = "MP4 players do not play " + CodecName(id) + " in it";
                track.Fix = "aac";
            }
            break;
        case AVMEDIA_TYPE_SUBTITLE: {
            const AVCodecDescriptor* descriptor = av::avcodec_descriptor_get(id);
            // A codec without a descriptor counts as not text, and is then handled like bitmap
            // subtitles.
            const bool text = descriptor && (descriptor->props & AV_CODEC_PROP_TEXT_SUB);
            PlanSubtitle(track, *container, stream->codecpar, text, remux);
            break;
        }
        default:
            track.Offered = track.Keep = false;
            break;
        }
        // Comes last because it overrides the ticks set above: a stream that nothing can fix, or
        // one outside the chosen program, starts unticked.
        if ((!track.Problem.empty() && track.Fix.empty()) || !inProgram)
            track.Keep = false;
        plan.push_back(track);
    }
    return plan;
}

// Keeps the plan's order. A ticked stream with Codec "copy", a problem and Fix "aac" goes out as
// aac with fixProblems on, and is left out with it off.
std::vector<TOutputOptions::TKeptStream> KeepStreamsOf(const std::vector<TTrackPlan>& plan,
                                                       bool fixProblems) {
    std::vector<TOutputOptions::TKeptStream> streams;
    for (const TTrackPlan& track : plan) {
        if (!track.Offered || !track.Keep)
            continue;
        if (track.Problem.empty())
            streams.push_back({track.Index, track.Codec});
        else if (fixProblems && !track.Fix.empty())
            streams.push_back({track.Index, track.Fix});
    }
    return streams;
}

std::string ProblemText(const TTrackPlan& track, const TVideoFormats& preset, bool fixProblems) {
    std::string container = preset.FileType;
    for (const TContainer& c : Containers)
        if (preset.FileType == c.FileType)
            container = c.Name;
    // Every codec that the planning puts in Fix needs a name here; without one the text would say
    // "it is left out" although the stream is encoded.
    static const std::pair<const char*, const char*> FixNames[] = {
        {"aac", "AAC"}, {"mov_text", "mov_text"}, {"subrip", "SubRip"}, {"libx264", "H.264"}};
    std::string outcome = "it is left out";
    if (fixProblems)
        for (auto [codec, name] : FixNames)
            if (track.Fix == codec)
                outcome = std::string("only this stream is re-encoded, to ") + name;
    return FormatText("Stream %d (%s) cannot go into %s as it is: %s; %s.", track.Index,
                      track.Text.c_str(), container.c_str(), track.Problem.c_str(),
                      outcome.c_str());
}

std::vector<std::string> TfrmConvertOptionsLogic::ProblemTexts() const {
    std::vector<std::string> texts;
    // A problem without a fix is told even though its track is unticked, since the user would
    // otherwise not learn why it is missing. One with a fix is told only while its track is
    // ticked.
    for (const TTrackPlan& track : Tracks)
        if (!track.Problem.empty() && (track.Keep || track.Fix.empty()))
            texts.push_back(ProblemText(track, VideoFormats(), FixProblems));
    return texts;
}

TSourceDetails TfrmConvertOptionsLogic::SourceDetails() const {
    TSourceDetails details;
    if (!Probe || !Probe->FormatContext())
        return details;
    details.Path = SourceFile();
    details.FileName = std::filesystem::path(details.Path).filename().string();
    details.HasPicture = Probe->VideoStreamCount() > 0;
    // The first real video track, not a cover, gives the size and rate.
    for (int i = 0; i < Probe->StreamCount(); ++i) {
        const AVStream* stream = Probe->FormatContext()->streams[i];
        if (Probe->StreamType(i) != AVMEDIA_TYPE_VIDEO ||
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        TProbeVideoInfo video;
        Probe->QueryVideoStream(i, video);
        details.Size = SizeText(video);
        details.FrameRate = RateText(video.FrameRateNum, video.FrameRateDen);
        break;
    }
    TProbeFileInfo file;
    Probe->QueryFileInfo(file);
    // An unknown length leaves the text empty instead of showing a zero time.
    if (file.Duration > 0)
        details.Duration = TimeText(file.Duration);
    for (int i = 0; i < Probe->StreamCount(); ++i)
        details.Tracks.push_back(TrackText(*Probe, i, Platform.LanguageName));
    return details;
}

TAfterRunOptions LoadOptions(const std::string& settingsFile) {
    TIniFile ini(settingsFile);
    TAfterRunOptions options;
    options.DelFileWhenCanceled = ini.ReadBool(Options, "DelFileWhenCanceled", false);
    options.DeleteSourceWhenDone = ini.ReadBool(Options, "DeleteSourceWhenDone", false);
    options.OpenFolderWhenDone = ini.ReadBool(Options, "OpenFolderWhenDone", false);
    options.ShunDownWhenDone = ini.ReadBool(Options, "ShunDownWhenDone", false);
    // Keeps a hand-edited or outdated value usable: 0 becomes 1 and 100 becomes 64. The default
    // passes through the same limits.
    options.SimultaneousConversions = std::clamp(
        ini.ReadInteger(Options, "SimultaneousConversions", DefaultSimultaneous()), 1, 64);
    options.Overwrite = ini.ReadInteger(Options, "OverwriteExistFile", 0) == 1;
    return options;
}

void SaveOptions(const std::string& settingsFile, const TAfterRunOptions& options) {
    TIniFile ini(settingsFile);
    ini.WriteBool(Options, "DelFileWhenCanceled", options.DelFileWhenCanceled);
    ini.WriteBool(Options, "DeleteSourceWhenDone", options.DeleteSourceWhenDone);
    ini.WriteBool(Options, "OpenFolderWhenDone", options.OpenFolderWhenDone);
    ini.WriteBool(Options, "ShunDownWhenDone", options.ShunDownWhenDone);
    // Written as given; the range is enforced by LoadOptions when the value is read back.
    ini.WriteInteger(Options, "SimultaneousConversions", options.SimultaneousConversions);
}

} // namespace tessaly
