// A user's settings file from an earlier catalogue version is brought forward at start: what the
// user changed stays, what they left as shipped follows the shipped file, new presets come.
#include "presets/Catalogue.h"
#include "presets/IniFile.h"
#include "presets/untCommon.h"
#include "presets/untConstItems.h"
#include "presets/untConvertParams.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

const std::string Shipped = TESSALY_RESOURCES_DIR "/Tessaly.ini";

void Write(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string Section(int preset) {
    return "VideoFormat" + std::to_string(preset);
}

// The user's own values: [section] key -> value.
using TEdits = std::map<std::pair<std::string, std::string>, std::string>;

// Every preset key of the user's file is the user's edit or else the shipped file's; the file
// records the shipped version.
void ExpectShippedBut(const std::string& user, const std::string& shipped, const TEdits& edits) {
    const TIniFile mine(user), theirs(shipped);
    const int count = CataloguePresetCount(theirs);
    EXPECT_EQ(CataloguePresetCount(mine), count);
    EXPECT_EQ(CatalogueVersion(mine), CatalogueVersion(theirs));
    const std::string absent = "\x01";
    for (int preset = 0; preset < count; ++preset)
        for (const TPresetKey& key : PresetKeys) {
            const auto edit = edits.find({Section(preset), key.Name});
            EXPECT_EQ(mine.ReadString(Section(preset), key.Name, absent),
                      edit != edits.end() ? edit->second
                                          : theirs.ReadString(Section(preset), key.Name, absent))
                << Section(preset) << " " << key.Name;
        }
    for (const auto& [name, value] : edits) {
        if (name.first == "Options") {
            EXPECT_EQ(mine.ReadString(name.first, name.second, absent), value) << name.second;
        }
    }
}

// Brought forward once; a second start finds it current and neither locks nor rewrites it.
void ExpectCurrentAfterwards(const std::string& user, const std::string& shipped,
                             const TCatalogue& catalogue) {
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(user.c_str(), &before), 0);
    fs::remove(user + ".lock");
    EXPECT_EQ(PrepareUserSettings(user, shipped, catalogue), "");
    ASSERT_EQ(::stat(user.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not rewritten";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(fs::exists(user + ".lock")) << "no lock taken";
}

struct TCase {
    const char* Name;
    int Version;
    TEdits Edits;
    bool WithoutVersionKey = false; // as files made before the catalogue had a version
};

// Each case's user file is the version's shipped file, with the edits made through the settings
// writer; afterwards it holds the edits and the shipped file's values, and an unedited one is the
// shipped file to the byte.
void RunCases(const std::vector<TCase>& cases, const TCatalogue& catalogue,
              const std::string& shipped) {
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TTempDir dir;
        const std::string user = dir.File("Tessaly.ini");
        std::string text = CatalogueText(catalogue, c.Version);
        if (c.WithoutVersionKey) {
            const size_t line = text.find(CatalogueVersionKey);
            text.erase(line, text.find('\n', line) + 1 - line);
        }
        Write(user, text);
        TIniFile mine(user);
        for (const auto& [name, value] : c.Edits)
            mine.WriteString(name.first, name.second, value);
        EXPECT_EQ(PrepareUserSettings(user, shipped, catalogue), "");
        if (c.Edits.empty()) {
            EXPECT_EQ(test::FileBytes(user), test::FileBytes(shipped));
        }
        ExpectShippedBut(user, shipped, c.Edits);
        ExpectCurrentAfterwards(user, shipped, catalogue);
    }
}

TEST(SettingsMigration, TheShippedFileIsTheTablesNewestVersion) {
    const TCatalogue& catalogue = ShippedCatalogue();
    EXPECT_EQ(test::FileBytes(Shipped), CatalogueText(catalogue, catalogue.Version()));
    EXPECT_EQ(test::FileBytes(TESSALY_RESOURCES_DIR "/VideoFormat.dat"), FactoryText(catalogue));
    EXPECT_EQ(CatalogueVersion(TIniFile(Shipped)), catalogue.Version());
}

// A preset added or changed in the table names codes that mean an encoder and values the output
// format dialog lists.
TEST(Catalogue, EveryPresetNamesKnownCodesAndListedValues) {
    const std::vector<std::pair<const char * TPreset::*, const std::vector<std::string>*>> lists = {
        {&TPreset::FrameSize, &FrameSizes},      {&TPreset::VideoBitrate, &VideoBitrates},
        {&TPreset::Framerate, &FrameRates},      {&TPreset::AudioBitrate, &AudioBitrates},
        {&TPreset::SampleBitrate, &SampleRates}, {&TPreset::Quality, &QualityLevels}};
    std::set<std::string> titles;
    for (const TPreset& preset : ShippedCatalogue().Presets) {
        SCOPED_TRACE(preset.Title ? preset.Title : "no title");
        ASSERT_TRUE(preset.Title && preset.VideoFormat && preset.AudioFormat && preset.FileType);
        EXPECT_TRUE(titles.insert(preset.Title).second) << "titles differ";
        std::string tag;
        EXPECT_TRUE(!VideoCodecOf(preset.VideoFormat, tag).empty() ||
                    std::string(preset.VideoFormat) == "none");
        EXPECT_TRUE(!AudioCodecOf(preset.AudioFormat).empty() ||
                    std::string(preset.AudioFormat) == "none");
        EXPECT_EQ(preset.FileType[0], '.');
        for (const auto& [value, list] : lists) {
            const char* text = preset.*value;
            EXPECT_TRUE(!text || !*text || FindListEntry(*list, text) >= 0) << text;
        }
        EXPECT_TRUE(preset.Channels &&
                    std::string("01").find(preset.Channels) != std::string::npos);
    }
    const std::vector<int>& counts = ShippedCatalogue().PresetCounts;
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), int(ShippedCatalogue().Presets.size()));
}

// A user file of each version the catalogue has shipped.
TEST(SettingsMigration, AFileOfEachEarlierVersionKeepsItsEditsAndGainsTheShippedPresets) {
    const TCatalogue& catalogue = ShippedCatalogue();
    const TEdits edits = {{{"VideoFormat0", "FrameSize"}, "80 x 60"},
                          {{"VideoFormat11", "AudioBitrate"}, "64"},
                          {{"VideoFormat1", "Title"}, "Mine"},
                          {{"Options", "OutputFormat"}, "3"},
                          {{"Options", "RecentOutputFolder"}, "/somewhere"}};
    std::vector<TCase> cases;
    for (int version = 1; version <= catalogue.Version(); ++version) {
        cases.push_back({"as shipped", version, {}});
        cases.push_back({"edited", version, edits});
    }
    // The newest presets in a file from before the catalogue had a version are compared with
    // the version that brought them.
    cases.push_back({"the newest, without its version", catalogue.Version(), {}, true});
    cases.push_back({"the newest edited, without its version",
                     catalogue.Version(),
                     {{{Section(int(catalogue.Presets.size()) - 1), "AudioBitrate"}, "96"}},
                     true});
    RunCases(cases, catalogue, Shipped);
}

// A history over three versions: changed values, a key added, a key no longer shipped, new
// presets.
TEST(SettingsMigration, ValuesLeftAsShippedFollowTheShippedOnesAndEditedOnesStay) {
    const TCatalogue history{
        {{.Title = "A", .VideoFormat = "mp4", .FrameSize = "640 x 480", .VideoBitrate = "1000"},
         {.Title = "B", .VideoFormat = "h264", .Quality = "Standard"},
         {.Title = "C", .VideoFormat = "vp9"}},
        {1, 2, 3},
        {{2, 0, "VideoBitrate", "500"},
         {3, 0, "FrameSize", "320 x 240"},
         {3, 0, "Framerate", "25"},
         {3, 1, "Quality", nullptr},
         {3, 1, "Title", "Old B"}}};
    ASSERT_EQ(std::string(history.Value(1, 0, PresetKeys[7])), "500");
    test::TTempDir dir;
    const std::string shipped = dir.File("shipped.ini");
    Write(shipped, CatalogueText(history, 3));
    RunCases(
        {{"version 1 as shipped", 1, {}},
         {"version 2 as shipped", 2, {}},
         {"version 1, its bit rate edited", 1, {{{"VideoFormat0", "VideoBitrate"}, "768"}}},
         {"version 1, the key no longer shipped edited",
          1,
          {{{"VideoFormat0", "Framerate"}, "30"}}},
         {"version 2, a frame size and a title edited",
          2,
          {{{"VideoFormat0", "FrameSize"}, "160 x 120"}, {{"VideoFormat1", "Title"}, "Mine"}}},
         {"version 2, the value it had added by hand", 2, {{{"VideoFormat1", "Quality"}, "Best"}}}},
        history, shipped);
}

// An older file that is damaged is set aside and replaced, as any damaged file.
TEST(SettingsMigration, ADamagedOlderFileGoesAsideAsADamagedOne) {
    const TCatalogue& catalogue = ShippedCatalogue();
    std::string older = CatalogueText(catalogue, 1);
    older = older.substr(0, older.find("[VideoFormat10]"));
    test::TTempDir dir;
    const std::string user = dir.File("Tessaly.ini");
    Write(user, older);
    const std::string warning = PrepareUserSettings(user, Shipped);
    EXPECT_NE(warning.find(user + " is damaged (output format 11 of 18 is missing)"),
              std::string::npos)
        << warning;
    EXPECT_EQ(test::FileBytes(user), test::FileBytes(Shipped));
    EXPECT_EQ(test::FileBytes(user + ".damaged"), older);
}

} // namespace
} // namespace tessaly
