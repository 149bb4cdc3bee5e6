// The preset catalogue's one home: each shipped preset with every key's factory value, the keys
// a preset section has, what the codes mean, and what earlier versions shipped. The shipped
// "Tessaly.ini" and "VideoFormat.dat" are written from it at build time (tessaly-mkcatalogue).
#pragma once

#include <string>
#include <vector>

namespace tessaly {

// The values of the preset last selected in an output format dialog; one for the program.
struct TVideoFormats {
    std::string VideoFormat, AudioFormat, FrameSize, VideoBitrate, Framerate, AudioBitrate,
        SampleBitrate;
    int Channels = 1;
    std::string IsPSP;
    int Edit = 1;
    std::string FileType;
    // Keys of the newer presets only; empty or 0 in the others.
    std::string Quality;     // a QualityLevels entry: constant quality instead of a bit rate
    std::string Tracks;      // "All": every audio and subtitle track of the source
    int Remux = 0;           // 1: the streams are copied, not re-encoded
    std::string Deinterlace; // "Auto": libavfilter's bwdif on frames flagged interlaced
    std::string Loudness;    // "0" or "1": offers loudness normalisation, off or on
    int FastStart = 0;       // 1: the MP4 index goes first
    bool QualityBased() const { return !Quality.empty(); }
    bool OffersLoudness() const { return !Loudness.empty(); }
};

// One shipped preset as its section holds it; a null key is not in the section. The members
// are in the order the section lists them.
struct TPreset {
    // The codes of VideoCodecCodes and AudioCodecCodes; Edit "0": the dialog's adjustments off.
    const char *Title{}, *VideoFormat{}, *AudioFormat{}, *IsPSP{}, *Edit{}, *FileType{};
    const char *FrameSize{}, *VideoBitrate{}, *Framerate{};
    const char *AudioBitrate{}, *SampleBitrate{}, *Channels{};
    const char *Quality{}, *Tracks{}, *Remux{}, *Deinterlace{}, *Loudness{}, *FastStart{};
};

// A key of a preset section: how it is read into TVideoFormats (as text, or as a number with a
// fallback; Title into neither), where the table holds it, and whether it is a factory value
// (in "VideoFormat.dat", what the restore buttons give back).
struct TPresetKey {
    const char* Name;
    const char* TPreset::*Shipped;
    std::string TVideoFormats::*Text;
    int TVideoFormats::*Number;
    int Fallback;
    bool Factory;
};
// Every key, in section order: the settings file is read, the shipped files written and a user's
// file migrated by this list alone.
extern const std::vector<TPresetKey> PresetKeys;

// A shipped value that changed: before Version, preset Preset's Key was Before (null: absent).
struct TCatalogueChange {
    int Version;
    int Preset;
    const char* Key;
    const char* Before;
};

// The shipped catalogue and its history. Version N (from 1) shipped the first PresetCounts[N-1]
// presets, with today's values except where a change of a later version says otherwise.
struct TCatalogue {
    std::vector<TPreset> Presets;
    std::vector<int> PresetCounts;
    std::vector<TCatalogueChange> Changes;
    int Version() const { return int(PresetCounts.size()); }
    // The first version that shipped the preset; 0 for one no version shipped.
    int Introduced(int preset) const;
    // The value the version shipped for the preset's key; null when it had none.
    const char* Value(int version, int preset, const TPresetKey& key) const;
};
const TCatalogue& ShippedCatalogue();

// The key of "[Options]" naming the version of the catalogue a settings file was made from; a
// file without it is version 1.
inline const std::string CatalogueVersionKey = "CatalogueVersion";

// The shipped "Tessaly.ini" as the version shipped it, and the shipped "VideoFormat.dat".
std::string CatalogueText(const TCatalogue& catalogue, int version);
std::string FactoryText(const TCatalogue& catalogue);

// A preset's video or audio code and the encoder it asks for.
struct TCodecCode {
    const char* Code;
    const char* Encoder;
};
extern const std::vector<TCodecCode> VideoCodecCodes;
extern const std::vector<TCodecCode> AudioCodecCodes;

// An encoder's constant-quality scale: its crf for each QualityLevels entry and its speed setting.
struct TQualityScale {
    const char* Encoder;
    int Crf[4]; // Best, High, Standard, Small
    const char* Speed;
};
extern const std::vector<TQualityScale> QualityScales;

} // namespace tessaly
