/*
 * Keeps the dialog's state as positions in value lists and moves it between the settings file, the
 * record returned by VideoFormats() and the options built for a conversion. FormCreate loads the
 * settings, which ends in SelectPreset; that fills the record and turns its texts into positions,
 * and Choices turns positions back into text. The restore methods take their values from the
 * factory file instead, and the dialog's changes reach the settings file only through
 * SaveSettings. SetProbe supplies the source that the folder checks and the option building refer
 * to. The two free functions at the end handle the after-run options.
 */
#include "app/formats/frm_ConvertOptionsLogic.h"

#include "app/formats/IniFile.h"
#include "app/formats/untConstItems.h"

#include <filesystem>

namespace tessaly {

namespace {

const char* const Options = "Options";

// Turns a list position back into its text. A position outside the list, such as -1 or 5 in a list
// of five, gives an empty string instead of reading out of bounds.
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

// Keeps the pointer, not a copy, so the probe must outlive its use by SourceFile and
// BuildInputOptions. A null probe sets both stream indices to -1 and makes SourceFile return an
// empty string.
void TfrmConvertOptionsLogic::SetProbe(const TAVProbe* probe) {
    Probe = probe;
    FirstVideoStream = probe ? probe->FirstVideoStreamIndex() : -1;
    FirstAudioStream = probe ? probe->FirstAudioStreamIndex() : -1;
}

// Follows PresetIndex, so index 3 gives "VideoFormat3"; the index has to be set before a section
// is read or written.
std::string TfrmConvertOptionsLogic::PresetSection() const {
    return "VideoFormat" + std::to_string(PresetIndex);
}

std::string TfrmConvertOptionsLogic::SourceFile() const {
    return Probe ? Probe->FileName() : std::string();
}

void TfrmConvertOptionsLogic::LoadSettings() {
    TIniFile ini(SettingsFile);
    Overwrite = ini.ReadInteger(Options, "OverwriteExistFile", 0) == 1;
    OutPath = ini.ReadString(Options, "RecentOutputFolder", SameAsSourceFile);
    // Only the value 1 selects the source's own folder, and a missing key counts as 1.
    if (ini.ReadInteger(Options, "ConvertToSamePath", 1) == 1) {
        ConvertToSamePath = true;
        ChooseFolderMode(0);
        OutPath = SameAsSourceFile;
    } else {
        // ChooseFolderMode assigns OutPath itself, so the folder read above is set aside and put
        // back after the call.
        const std::string folder = OutPath;
        ConvertToSamePath = false;
        ChooseFolderMode(1);
        OutPath = folder;
    }
    const int count = CataloguePresetCount(ini);
    // A title's position equals its section number. A section without a title still adds an empty
    // string, which keeps later positions aligned.
    PresetTitles.clear();
    for (int i = 0; i < count; ++i)
        PresetTitles.push_back(ini.ReadString("VideoFormat" + std::to_string(i), "Title", ""));
    const int selected = ini.ReadInteger(Options, "OutputFormat", 0);
    // A saved index outside the catalogue selects -1: with five presets 4 is kept, while 5 becomes
    // -1.
    SelectPreset(selected >= 0 && selected < count ? selected : -1);
}

// Reads the preset afresh from the settings file, so list choices made for the previous preset and
// not saved are dropped. The index is stored first because PresetSection depends on it.
void TfrmConvertOptionsLogic::SelectPreset(int index) {
    PresetIndex = index;
    TIniFile ini(SettingsFile);
    const std::string section = PresetSection();
    TVideoFormats& values = VideoFormats();
    values.VideoFormat = ini.ReadString(section, "VideoFormat", "");
    values.AudioFormat = ini.ReadString(section, "AudioFormat", "");
    values.IsPSP = ini.ReadString(section, "IsPSP", "");
    values.Edit = ini.ReadInteger(section, "Edit", 1);
    values.FileType = ini.ReadString(section, "FileType", "");
    values.FrameSize = ini.ReadString(section, "FrameSize", "");
    values.VideoBitrate = ini.ReadString(section, "VideoBitrate", "");
    values.Framerate = ini.ReadString(section, "Framerate", "");
    values.AudioBitrate = ini.ReadString(section, "AudioBitrate", "");
    values.SampleBitrate = ini.ReadString(section, "SampleBitrate", "");
    values.Channels = ini.ReadInteger(section, "Channels", 1);
    // Any value but 0 allows adjustments, and a preset without the key reads as 1.
    AdjustmentsEnabled = values.Edit != 0;
    ShowVideoValues(values);
    ShowAudioValues(values);
}

void TfrmConvertOptionsLogic::ShowVideoValues(const TVideoFormats& values) {
    FrameSize = FindListEntry(FrameSizes, values.FrameSize);
    VideoBitrate = FindListEntry(VideoBitrates, values.VideoBitrate);
    Framerate = FindListEntry(FrameRates, values.Framerate);
}

void TfrmConvertOptionsLogic::ShowAudioValues(const TVideoFormats& values) {
    AudioBitrate = FindListEntry(AudioBitrates, values.AudioBitrate);
    // SampleBitrate is a position in SampleRates, not in AudioBitrates.
    SampleBitrate = FindListEntry(SampleRates, values.SampleBitrate);
    // Channels is stored as a position rather than a text, so it is checked against ChannelModes
    // here and becomes -1 when it does not fit.
    Channels =
        values.Channels >= 0 && values.Channels < int(ChannelModes.size()) ? values.Channels : -1;
}

// Replaces only the three video values, in the shared record and in the list positions; audio
// choices stay as they are. The settings file keeps its old values until SaveSettings.
void TfrmConvertOptionsLogic::RestoreVideo() {
    TIniFile factory(FactoryFile);
    TVideoFormats& values = VideoFormats();
    const std::string section = PresetSection();
    values.FrameSize = factory.ReadString(section, "FrameSize", "");
    values.VideoBitrate = factory.ReadString(section, "VideoBitrate", "");
    values.Framerate = factory.ReadString(section, "Framerate", "");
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

// Tag 0 means the source's folder and any other tag a chosen one. Switching to a chosen folder
// rereads the last saved one, so a folder picked but not saved is lost after switching to 0 and
// back.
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
    // Carries the starting folder into the picker and the chosen one out: the current output
    // folder if there is one, else the source's folder, else empty.
    std::string folder;
    if (OutPath != SameAsSourceFile)
        folder = OutPath;
    else if (Probe)
        folder = std::filesystem::path(SourceFile()).parent_path().string();
    if (!Platform.BrowseForFolder || !Platform.BrowseForFolder("Select Output Folder", folder))
        return;
    // Tested before OutPath is assigned, so a refused folder leaves the previous choice in place.
    if (Platform.IsCdRom && Platform.IsCdRom(folder)) {
        if (Platform.ShowInformation)
            Platform.ShowInformation("Output folder cannot be located in CD-ROM.");
        return;
    }
    OutPath = folder;
}

// Returns whether the dialog may close. Cancelling is always allowed; OK is refused when the
// output would land on a CD-ROM, and FocusBrowseRequested then asks for the browse button to get
// the focus. The flag is cleared on entry so an earlier refusal does not linger.
bool TfrmConvertOptionsLogic::CanClose(bool closingWithOk) {
    FocusBrowseRequested = false;
    if (!closingWithOk)
        return true;
    // SameAsSourceFile is a marker and not a path, so the source file itself is tested in its
    // place.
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

void TfrmConvertOptionsLogic::SaveSettings() {
    TIniFile ini(SettingsFile);
    const std::string section = PresetSection();
    // The texts are written, not the positions, because SelectPreset looks them up again by text.
    // Channels is the exception and is saved as a number.
    ini.WriteString(section, "FrameSize", Entry(FrameSizes, FrameSize));
    ini.WriteString(section, "VideoBitrate", Entry(VideoBitrates, VideoBitrate));
    ini.WriteString(section, "Framerate", Entry(FrameRates, Framerate));
    ini.WriteString(section, "AudioBitrate", Entry(AudioBitrates, AudioBitrate));
    ini.WriteString(section, "SampleBitrate", Entry(SampleRates, SampleBitrate));
    ini.WriteInteger(section, "Channels", Channels);
    ini.WriteInteger(Options, "OutputFormat", PresetIndex);
    ini.WriteInteger(Options, "ConvertToSamePath", ConvertToSamePath ? 1 : 0);
    ini.WriteInteger(Options, "OverwriteExistFile", Overwrite ? 1 : 0);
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
    choices.Overwrite = Overwrite;
    return choices;
}

void TfrmConvertOptionsLogic::BuildOutputOptions(TOutputOptions& out) const {
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    tessaly::BuildOutputOptions(VideoFormats(), Choices(), SourceFile(), out);
}

void TfrmConvertOptionsLogic::BuildInputOptions(TInputOptions& in) const {
    tessaly::BuildInputOptions(SourceFile(), Probe ? Probe->ForceFormat() : std::string(), in);
}

TAfterRunOptions LoadOptions(const std::string& settingsFile) {
    TIniFile ini(settingsFile);
    TAfterRunOptions options;
    options.DelFileWhenCanceled = ini.ReadBool(Options, "DelFileWhenCanceled", false);
    options.DeleteSourceWhenDone = ini.ReadBool(Options, "DeleteSourceWhenDone", false);
    options.OpenFolderWhenDone = ini.ReadBool(Options, "OpenFolderWhenDone", false);
    options.ShunDownWhenDone = ini.ReadBool(Options, "ShunDownWhenDone", false);
    // The clamp covers both a hand-edited value and the default: 0 becomes 1 and 100 becomes 64.
    options.SimultaneousConversions = std::clamp(
        ini.ReadInteger(Options, "SimultaneousConversions", DefaultSimultaneous()), 1, 64);
    return options;
}

void SaveOptions(const std::string& settingsFile, const TAfterRunOptions& options) {
    TIniFile ini(settingsFile);
    ini.WriteBool(Options, "DelFileWhenCanceled", options.DelFileWhenCanceled);
    ini.WriteBool(Options, "DeleteSourceWhenDone", options.DeleteSourceWhenDone);
    ini.WriteBool(Options, "OpenFolderWhenDone", options.OpenFolderWhenDone);
    ini.WriteBool(Options, "ShunDownWhenDone", options.ShunDownWhenDone);
    ini.WriteInteger(Options, "SimultaneousConversions", options.SimultaneousConversions);
}

} // namespace tessaly
