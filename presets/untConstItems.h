// The fixed value lists of the output format dialog and their shared texts.
#pragma once

#include <string>
#include <vector>

namespace tessaly {

inline const std::string SameAsSourceFile = "Same as source file";

extern const std::vector<std::string> FrameSizes;
extern const std::vector<std::string> VideoBitrates; // kbit/s
extern const std::vector<std::string> FrameRates;
extern const std::vector<std::string> AudioBitrates; // kbit/s
extern const std::vector<std::string> SampleRates;   // Hz
extern const std::vector<std::string> ChannelModes;
// The quality levels of a constant-quality preset, best first.
extern const std::vector<std::string> QualityLevels;

// The position of the entry equal to the text without regard to case, or -1.
int FindListEntry(const std::vector<std::string>& list, const std::string& text);

} // namespace tessaly
