/*
 * Holds the texts a format list can show and a linear search that turns a text into its position
 * in such a list. Code elsewhere works with these positions, so the order of the entries counts as
 * well as their wording.
 */
#include "presets/untConstItems.h"

#include <strings.h>

namespace tessaly {

const std::vector<std::string> FrameSizes = {
    "80 x 60",   "128 x 96",   "160 x 120",   "160 x 128",   "176 x 144",
    "320 x 180", "320 x 240",  "352 x 240",   "368 x 192",   "368 x 208",
    "480 x 272", "480 x 320",  "640 x 360",   "640 x 480",   "720 x 480",
    "720 x 576", "1280 x 720", "1440 x 1080", "1920 x 1080", SameAsSourceFile};
const std::vector<std::string> VideoBitrates = {"190",  "216",  "384",  "400",  "512",   "768",
                                                "1000", "1150", "1200", "1500", "2000",  "2376",
                                                "3000", "4000", "6000", "8000", "10000", "12000"};
const std::vector<std::string> FrameRates = {"12", "15",     "20", "23.976",
                                             "25", "29.976", "30", SameAsSourceFile};
const std::vector<std::string> AudioBitrates = {"32",  "48",  "56",  "64",  "96",  "112",
                                                "128", "160", "192", "224", "256", "320"};
const std::vector<std::string> SampleRates = {"8000",  "16000", "24000", "32000",
                                              "44100", "48000", "54000", "96000"};
const std::vector<std::string> ChannelModes = {"Mono", "Stereo"};
// QualityOptions uses an entry's position as an index into four CRF values, so a level added,
// removed or moved here needs the same change there.
const std::vector<std::string> QualityLevels = {"Best", "High", "Standard", "Small"};

// Spaces count: "320 X 240" finds "320 x 240", but "320x240" gives -1.
int FindListEntry(const std::vector<std::string>& list, const std::string& text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (strcasecmp(list[i].c_str(), text.c_str()) == 0)
            return int(i);
    return -1;
}

} // namespace tessaly
