// From a preset and the user's choices to a task's records.
#pragma once

#include "app/formats/untConstItems.h"
#include "engine/EngineComponent.h"

#include <string>

namespace tessaly {

// The values of the preset last selected in an output format dialog; one for the program.
struct TVideoFormats {
    std::string VideoFormat, AudioFormat, FrameSize, VideoBitrate, Framerate, AudioBitrate,
        SampleBitrate;
    int Channels = 1;
    std::string IsPSP;
    int Edit = 1;
    std::string FileType;
};
TVideoFormats& VideoFormats();

// The encoder a preset's video or audio codec code asks for; empty forces none.
std::string VideoCodecOf(const std::string& code, std::string& tag);
std::string AudioCodecOf(const std::string& code);

// The file type rules; returns the output extension.
std::string ApplyFileType(const std::string& fileType, TOutputOptions& out);

// base + "_(new)" + extension, or the first free "_(new_n)" unless overwriting.
std::string OutputFileName(const std::string& base, const std::string& extension, bool overwrite);

// What the output format dialog shows, as list texts ("" when a list has no selection).
struct TConvertChoices {
    std::string FrameSize, VideoBitrate, Framerate, AudioBitrate, SampleBitrate;
    int Channels = -1; // position in ChannelModes
    std::string OutPath = SameAsSourceFileText();
    bool Overwrite = false;
    static std::string SameAsSourceFileText();
};

void BuildOutputOptions(const TVideoFormats& preset, const TConvertChoices& choices,
                        const std::string& sourceFile, TOutputOptions& out);
void BuildInputOptions(const std::string& sourceFile, const std::string& forcedFormat,
                       TInputOptions& in);

} // namespace tessaly
