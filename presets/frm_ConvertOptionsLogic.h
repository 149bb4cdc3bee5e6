// The logic of the output format dialog, without a toolkit: the dialog shows this state and
// forwards its events here; tests drive it directly.
#pragma once

#include "media/AVProbe.h"
#include "presets/untCommon.h"
#include "presets/untConvertParams.h"

#include <functional>
#include <string>
#include <vector>

namespace tessaly {

// What the dialog needs of the desktop, injectable so that tests run without modal windows.
struct TDialogPlatform {
    // An information box with the application title as caption.
    std::function<void(const std::string& text)> ShowInformation;
    // The folder picker: the start folder in, the chosen folder (ending in '/') out.
    std::function<bool(const std::string& title, std::string& folder)> BrowseForFolder;
    std::function<bool(const std::string& path)> IsCdRom;
    // A track's language as people read it, from its ISO 639-2 code ("eng": "English"); empty
    // for the undetermined one. Without it the code shows as it is.
    std::function<std::string(const std::string& code)> LanguageName;
};
using TLanguageNamer = std::function<std::string(const std::string& code)>;

// What the dialog tells of its source file, as texts; sizes and rates are empty without video.
struct TSourceDetails {
    std::string Path;
    std::string FileName; // without its folder
    std::string Size;     // "322 x 180", with the size it shows at when its pixels are not square
    std::string FrameRate;
    std::string Duration;
    std::vector<std::string> Tracks; // one line a stream, in the file's order
    bool HasPicture = false;         // a video track or a cover
};

// A source stream as a preset with every track treats it: kept as it is, through an encoder, or
// not at all, with the user's tick.
struct TTrackPlan {
    int Index = -1;
    std::string Text;    // as the source panel shows it
    std::string Codec;   // "copy", an encoder, or empty for the preset's own
    bool Offered = true; // listed with a tick (covers and data streams are not)
    bool Keep = true;    // the tick
    // When the stream cannot go into the container as asked: why, and the codec that fixes it
    // (empty: it is left out).
    std::string Problem, Fix;
    bool operator==(const TTrackPlan&) const = default;
};
// The tracks of the source for a preset with "Tracks" set; empty for the others.
std::vector<TTrackPlan> PlanTracks(const TAVProbe& probe, const TVideoFormats& preset,
                                   const TLanguageNamer& languages = {});
// What the engine is told: the ticked streams, each with its fix when fixProblems, else those
// with a problem are left out.
std::vector<TOutputOptions::TKeptStream> KeepStreamsOf(const std::vector<TTrackPlan>& plan,
                                                       bool fixProblems);
// "Stream 2 (Audio: pcm_s16le, ...) cannot be copied into MP4: ...; it is re-encoded to AAC."
std::string ProblemText(const TTrackPlan& track, const TVideoFormats& preset, bool fixProblems);

// The records of another file with the settings chosen once.
using TRepeatChoice =
    std::function<void(const TAVProbe& probe, TInputOptions& in, TOutputOptions& out)>;

class TfrmConvertOptionsLogic {
public:
    TfrmConvertOptionsLogic(std::string settingsFile, std::string factoryFile,
                            TDialogPlatform platform);

    // FillLists, the folder edit at "Same as source file", LoadSettings.
    void FormCreate();
    void SetProbe(const TAVProbe* probe);

    void SelectPreset(int index);   // cbxVideoFormatChange
    void RestoreVideo();            // btnRestoreVideoClick
    void RestoreAudio();            // btnRestoreAudioClick
    void ChooseFolderMode(int tag); // rbtConvertToSamePathClick: 0 same folder, 1 a folder
    void BrowseOutPath();           // btnOutPathClick
    // FormCloseQuery; false refuses the close and asks for the focus on "...".
    bool CanClose(bool closingWithOk);
    // Writes the preset's values and the dialog's keys; throws "Unable to write to %s".
    void SaveSettings();

    void BuildOutputOptions(TOutputOptions& out) const;
    void BuildInputOptions(TInputOptions& in) const;
    TConvertChoices Choices() const;
    // The same preset values and choices for other files, each named after its own source.
    TRepeatChoice Repeater() const;
    // Of the probe given; empty without one.
    TSourceDetails SourceDetails() const;

    // The state the dialog shows; list selections are positions, -1 for none.
    std::vector<std::string> PresetTitles;
    int PresetIndex = -1;
    int FrameSize = -1, VideoBitrate = -1, Framerate = -1, AudioBitrate = -1, SampleBitrate = -1,
        Channels = -1;
    bool AdjustmentsEnabled = true;
    // A sound-only preset makes no picture: the video values do not apply.
    bool VideoEnabled = true;
    bool ConvertToSamePath = true;
    std::string OutPath = SameAsSourceFile;
    bool OutPathEnabled = false;
    // With an output folder: the files added together keep their folders below TreeRoot, the
    // folder that holds them all (set by whoever adds them).
    bool KeepTree = false;
    std::string TreeRoot;
    bool Overwrite = false;
    bool FocusBrowseRequested = false;
    // The newer presets: the quality list in place of the video bit rate list (its position
    // in QualityLevels), the source's tracks with their ticks, the loudness tick.
    bool QualityBased = false;
    int Quality = -1;
    std::vector<TTrackPlan> Tracks;
    bool FixProblems = true; // re-encode only the streams the container cannot take
    bool LoudnessOffered = false;
    bool Loudness = false;
    // The problems of the ticked tracks, one sentence each.
    std::vector<std::string> ProblemTexts() const;

private:
    std::string PresetSection() const;
    void ShowVideoValues(const TVideoFormats& values);
    void ShowAudioValues(const TVideoFormats& values);
    void LoadSettings();
    std::string SourceFile() const;
    void PlanSourceTracks();

    std::string SettingsFile, FactoryFile;
    TDialogPlatform Platform;
    const TAVProbe* Probe = nullptr;
    int FirstVideoStream = -1, FirstAudioStream = -1;
};

// The after-run settings of the Options dialog's "Advanced" page.
struct TAfterRunOptions {
    bool DelFileWhenCanceled = false;
    bool DeleteSourceWhenDone = false;
    bool OpenFolderWhenDone = false;
    bool ShunDownWhenDone = false;
    // And how many files a run converts at once (at least 1).
    int SimultaneousConversions = DefaultSimultaneous();
    // "Overwrite existing file", the output-format dialog's (read here, saved there).
    bool Overwrite = false;
};
TAfterRunOptions LoadOptions(const std::string& settingsFile);
void SaveOptions(const std::string& settingsFile, const TAfterRunOptions& options);

} // namespace tessaly
