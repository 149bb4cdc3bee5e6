// From a preset and the user's choices to a task's records.
#pragma once

#include "engine/EngineComponent.h"
#include "engine/PartialFile.h"
#include "presets/Catalogue.h"
#include "presets/untConstItems.h"

#include <set>
#include <string>
#include <vector>

namespace tessaly {

// The values of the preset last selected in an output format dialog; one for the program.
TVideoFormats& VideoFormats();

// The encoder a preset's video or audio codec code asks for; empty forces none.
std::string VideoCodecOf(const std::string& code, std::string& tag);
std::string AudioCodecOf(const std::string& code);

// The encoder's own options for a quality level ("crf=23\npreset=medium"); empty for an encoder
// without a quality scale or a level that is none of QualityLevels.
std::string QualityOptions(const std::string& encoder, const std::string& level);

// The loudness normalisation of the audio-only presets (EBU R128).
inline const std::string LoudnessFilter = "loudnorm=I=-16:TP=-1.5:LRA=11";
// Leaves progressive frames alone; only frames flagged interlaced are deinterlaced.
inline const std::string AutoDeinterlaceFilter = "bwdif=deint=interlaced";

// The file type rules; returns the output extension.
std::string ApplyFileType(const std::string& fileType, TOutputOptions& out);

// base + "_(new)" + extension, or the first free "_(new_n)" unless overwriting.
std::string OutputFileName(const std::string& base, const std::string& extension, bool overwrite);
// The name a conversion writes, decided when it starts: the one wanted, unless another
// conversion of this run has it (used) or, with overwriting off, it is taken on disk; then the
// next free "_(new_N)" of the same base.
std::string FreeOutputName(const std::string& wanted, const std::set<std::string>& used,
                           bool overwrite);
// FreeOutputName's choice, claimed against conversions of other processes and added to used;
// a name another holds gives way to the next free one, never overwriting (only the name wanted
// may be replaced).
std::string ClaimOutputName(const std::string& wanted, std::set<std::string>& used, bool overwrite,
                            TOutputClaim& claim);

// What the output format dialog shows, as list texts ("" when a list has no selection).
struct TConvertChoices {
    std::string FrameSize, VideoBitrate, Framerate, AudioBitrate, SampleBitrate;
    int Channels = -1; // position in ChannelModes
    std::string OutPath = SameAsSourceFileText();
    // With an output folder: each source's folder relative to this one is made again under it;
    // empty puts every output straight into the folder.
    std::string TreeRoot;
    bool Overwrite = false;
    std::string Quality; // a QualityLevels entry, for a quality-based preset
    bool Loudness = false;
    // The source streams to keep; empty: the engine's usual choice of one of each kind.
    std::vector<TOutputOptions::TKeptStream> KeepStreams;
    static std::string SameAsSourceFileText();
};

// The folder under outFolder (ending in '/') that stands for the source's own folder below root;
// outFolder itself for a source outside root.
std::string MirroredFolder(const std::string& outFolder, const std::string& root,
                           const std::string& sourceFile);

void BuildOutputOptions(const TVideoFormats& preset, const TConvertChoices& choices,
                        const std::string& sourceFile, TOutputOptions& out);
void BuildInputOptions(const std::string& sourceFile, const std::string& forcedFormat,
                       TInputOptions& in);

} // namespace tessaly
