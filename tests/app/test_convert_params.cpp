/*
 * Checks the path from a preset and the dialog's choices to the options a conversion runs with,
 * and the files that keep settings and the queue between runs. Settings text goes through the
 * dialog logic, which hands a preset and choices to BuildOutputOptions; the tests then compare the
 * codecs, rates, filters and output name it fills in. Some tests call BuildOutputOptions directly
 * with hand-made values, others start from the shipped catalogue. The queue tests save and load
 * rows, and feed in older or damaged JSON by hand. Temporary folders keep the tests apart, because
 * output names depend on which files already exist.
 */
#include "app/QueueFile.h"
#include "presets/IniFile.h"
#include "presets/frm_ConvertOptionsLogic.h"
#include "presets/untCommon.h"
#include "presets/untConstItems.h"
#include "presets/untConvertParams.h"
#include "support/TestMedia.h"

#include <QLockFile>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Takes the texts as the dialog's lists show them, but channels is a list position and not a
// count: 0 comes out as one channel, 1 as two, and -1 (nothing chosen) as 0. Output folder, tree
// root and overwrite keep their defaults, so a test sets those afterwards.
TConvertChoices Lists(const char* size, const char* videoRate, const char* frameRate,
                      const char* audioRate, const char* sampleRate, int channels) {
    TConvertChoices choices;
    choices.FrameSize = size;
    choices.VideoBitrate = videoRate;
    choices.Framerate = frameRate;
    choices.AudioBitrate = audioRate;
    choices.SampleBitrate = sampleRate;
    choices.Channels = channels;
    return choices;
}

// Fills just the three fields that name codecs and file type; sizes and rates travel in the
// choices. The type keeps its leading dot, since the rules match it in that form.
TVideoFormats Preset(const char* video, const char* audio, const char* type) {
    TVideoFormats preset;
    preset.VideoFormat = video;
    preset.AudioFormat = audio;
    preset.FileType = type;
    return preset;
}

// Source is a path only: no test here creates clip.avi, so building options has to work from the
// name without opening the clip. Dir must stay declared before Source, whose initializer uses it,
// as members are initialized in order of declaration.
class ConvertParams : public ::testing::Test {
protected:
    // The stream is a temporary, closed at the end of the statement, so the file is on disk before
    // the next call looks for a free name.
    void Touch(const std::string& name) { std::ofstream(Dir.File(name)) << "x"; }
    test::TTempDir Dir;
    std::string Source = Dir.File("clip.avi");
};

TEST_F(ConvertParams, WorkedExampleAndNameCollisions) {
    // Traces one full set: "640 x 480" loses its spaces, 1000 and 128 are thousands of bits per
    // second and become 1000000 and 128000, and channel position 1 becomes 2 channels.
    const auto choices = Lists("640 x 480", "1000", "25", "128", "44100", 1);
    TOutputOptions out;
    BuildOutputOptions(Preset("divx", "mp3", ".avi"), choices, Source, out);
    EXPECT_EQ(out.VideoCodec, "mpeg4");
    EXPECT_EQ(out.VideoTag, "DIVX");
    EXPECT_EQ(out.AudioCodec, "libmp3lame");
    EXPECT_EQ(out.FrameSize, "640x480");
    EXPECT_EQ(out.FrameRate, "25");
    EXPECT_EQ(out.VideoBitrate, 1000000);
    EXPECT_EQ(out.AudioBitrate, 128000);
    EXPECT_EQ(out.AudioSampleRate, 44100);
    EXPECT_EQ(out.AudioChannels, 2);
    EXPECT_EQ(out.FileExt, ".avi");
    EXPECT_EQ(out.Timestamp, 0.0);
    EXPECT_EQ(out.FileName, Dir.File("clip_(new).avi"));

    // From here each call depends on the files touched before it, so the order of these steps
    // matters. With the plain name taken, numbering starts at 1.
    Touch("clip_(new).avi");
    BuildOutputOptions(Preset("divx", "mp3", ".avi"), choices, Source, out);
    EXPECT_EQ(out.FileName, Dir.File("clip_(new_1).avi"));
    Touch("clip_(new_1).avi");
    // Leaves a gap on purpose: with 1 and 3 taken the answer is 2, so the search takes the first
    // free number, not one past the highest.
    Touch("clip_(new_3).avi");
    BuildOutputOptions(Preset("divx", "mp3", ".avi"), choices, Source, out);
    EXPECT_EQ(out.FileName, Dir.File("clip_(new_2).avi"));
    auto overwrite = choices;
    // All the earlier files still exist, so getting the plain name back shows that overwriting
    // skips the search for a free one.
    overwrite.Overwrite = true;
    BuildOutputOptions(Preset("divx", "mp3", ".avi"), overwrite, Source, out);
    EXPECT_EQ(out.FileName, Dir.File("clip_(new).avi"));
    auto folder = choices;
    // The plain name is taken beside the source but free in this folder, so collisions are looked
    // for where the output goes. The folder itself does not exist yet; building the name does not
    // need it.
    folder.OutPath = Dir.File("out") + "/";
    BuildOutputOptions(Preset("divx", "mp3", ".avi"), folder, Source, out);
    EXPECT_EQ(out.FileName, Dir.File("out") + "/clip_(new).avi");
}

// Keeping the source folders: each output goes to its source's folder below the root, made
// again under the output folder; never above it, and not when converting beside the source.
TEST_F(ConvertParams, KeptSourceFoldersStayBelowTheOutputFolder) {
    // The output folder ends in a slash and the root does not, which is how both are passed
    // throughout this table.
    const std::string out = Dir.File("out") + "/", root = Dir.File("src");
    struct TCase {
        const char* Source; // under the temporary folder
        std::string OutPath, TreeRoot;
        std::string Expected;
    };
    // For src/b/c/take.mp4 the part below src is b/c, so the output lands in out/b/c. The fourth
    // row begins with the root as text, yet its ".." leads out of it; a plain prefix comparison
    // would be fooled, and the expected result is the output folder itself. An empty root also
    // gives a flat output folder.
    const TCase cases[] = {
        {"src/a/take.mp4", out, root, out + "a/take_(new).avi"},
        {"src/b/c/take.mp4", out, root, out + "b/c/take_(new).avi"},
        {"src/take.mp4", out, root, out + "take_(new).avi"},
        {"src/../elsewhere/take.mp4", out, root, out + "take_(new).avi"},
        {"src/a/take.mp4", out, "", out + "take_(new).avi"},
        {"src/a/take.mp4", SameAsSourceFile, root, Dir.File("src/a/take_(new).avi")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Source) + " root " + c.TreeRoot);
        auto choices = Lists("640 x 480", "1000", "25", "128", "44100", 1);
        choices.OutPath = c.OutPath;
        choices.TreeRoot = c.TreeRoot;
        TOutputOptions options;
        BuildOutputOptions(Preset("divx", "mp3", ".avi"), choices, Dir.File(c.Source), options);
        EXPECT_EQ(options.FileName, c.Expected);
    }
}

TEST_F(ConvertParams, FileTypesAndCodecCodes) {
    // Each row carries its own check, so it can test just the fields its rule touches. The lambdas
    // that use Dir capture the fixture, which outlives the loop that calls them.
    struct TCase {
        TVideoFormats Preset;
        TConvertChoices Lists;
        std::function<void(const TOutputOptions&)> Check;
    } cases[] = {
        {Preset("mp4", "aac", ".psp"), Lists("368 x 208", "512", "30", "96", "44100", 1),
         [&](const TOutputOptions& o) {
             // The file type overrides the lists here: 30 frames per second chosen gives
             // 15000/1001, about 14.99, and 44100 Hz gives 24000. The container name "psp" and the
             // file name's ending "_psp.mp4" are separate results.
             EXPECT_EQ(o.FrameRate, "15000/1001");
             EXPECT_EQ(o.AudioSampleRate, 24000);
             EXPECT_EQ(o.FileFormat, "psp");
             EXPECT_EQ(o.AudioCodec, "aac") << "the native encoder stands in for libfaac";
             EXPECT_EQ(o.FileName, Dir.File("clip_(new)_psp.mp4"));
         }},
        {Preset("flv", "mp3", ".flv"), Lists("320 x 240", "512", "25", "64", "48000", 1),
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioSampleRate, 22050); }},
        {Preset("flv", "mp3", ".swf"), Lists("320 x 240", "512", "25", "64", "44100", 1),
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioSampleRate, 44100); }},
        {Preset("h263", "amr", ".3gp"), Lists("176 x 144", "190", "15", "32", "8000", 0),
         [](const TOutputOptions& o) {
             // The chosen 32 would be 32000, but this codec gets 12200 whatever the list says. The
             // next row has the same file type with AAC and keeps its 48 as 48000, so the fixed
             // rate belongs to the codec and not to .3gp.
             EXPECT_EQ(o.AudioBitrate, 12200);
             EXPECT_EQ(o.AudioCodec, "libamr_nb") << "refused later by the engine";
             EXPECT_EQ(o.AudioChannels, 1);
         }},
        {Preset("h263", "aac", ".3gp"), Lists("176 x 144", "190", "15", "48", "8000", 0),
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioBitrate, 48000); }},
        {Preset("DivX", "ACC", ".AVI"), Lists("640 x 480", "1000", "25", "128", "44100", 1),
         [&](const TOutputOptions& o) {
             // Codec codes match in any case, and "ACC" is accepted for AAC, while the extension
             // goes into the name exactly as written.
             EXPECT_EQ(o.VideoTag, "DIVX");
             EXPECT_EQ(o.AudioCodec, "aac");
             EXPECT_EQ(o.FileName, Dir.File("clip_(new).AVI")) << "no row matches capitals";
         }},
        {Preset("", "", ""), Lists("", "", "", "", "", -1),
         [&](const TOutputOptions& o) {
             // With nothing chosen, the bit rates and the sample rate fall back to fixed numbers,
             // whereas codec and frame size stay empty and channels stay 0. The name then ends
             // without an extension.
             EXPECT_EQ(o.FileName, Dir.File("clip_(new)"));
             EXPECT_EQ(o.VideoCodec, "");
             EXPECT_EQ(o.AudioBitrate, 64000);
             EXPECT_EQ(o.AudioSampleRate, 22050);
             EXPECT_EQ(o.VideoBitrate, 200000);
             EXPECT_EQ(o.AudioChannels, 0);
             EXPECT_EQ(o.FrameSize, "");
         }},
        {Preset("mpg1", "mp3", ".vcd"),
         Lists("Same as source file", "1150", "Same as source file", "224", "44100", 1),
         [&](const TOutputOptions& o) {
             // "Same as source file" turns into an empty size and rate, which leaves both unset.
             // The disc type is carried as a target number, 1 here, with 2 and 3 in the two rows
             // that follow.
             EXPECT_EQ(o.Target, 1);
             EXPECT_EQ(o.TargetNorm, 0);
             EXPECT_EQ(o.TargetFallbackNorm, 1);
             EXPECT_EQ(o.FrameSize, "");
             EXPECT_EQ(o.FrameRate, "");
             EXPECT_EQ(o.FileName, Dir.File("clip_(new)_vcd_auto.mpg"));
         }},
        {Preset("mpg2", "mp3", ".svcd"), Lists("", "", "", "", "", 1),
         [](const TOutputOptions& o) { EXPECT_EQ(o.Target, 2); }},
        {Preset("mpg2", "ac3", ".dvd"), Lists("", "", "", "", "", 1),
         [&](const TOutputOptions& o) {
             EXPECT_EQ(o.Target, 3);
             // FileExt holds everything that follows "(new)" in the name, not just the part from
             // the dot.
             EXPECT_EQ(o.FileExt, "_dvd_auto.mpg");
         }},
        {Preset("x264", "flac", ".ogg"), Lists("", "", "", "", "", 1),
         [](const TOutputOptions& o) {
             // The file type replaces the preset's video codec here but leaves its FLAC sound
             // alone.
             EXPECT_EQ(o.VideoCodec, "libtheora");
             EXPECT_EQ(o.AudioCodec, "flac");
         }},
        {Preset("mp4", "aac", ".ipod"), Lists("640 x 480", "512", "25", "128", "44100", 1),
         [](const TOutputOptions& o) {
             // The chosen 640 x 480 comes out as 320x240, so the file type has the last word on
             // size for this choice.
             EXPECT_EQ(o.FrameSize, "320x240");
             EXPECT_EQ(o.FileExt, "_ipod.mp4");
         }},
        {Preset("divx", "wma2", ".wma"), Lists("", "", "", "", "", 1),
         [](const TOutputOptions& o) {
             // A sound-only file type switches the video off even though the preset still names a
             // video codec.
             EXPECT_TRUE(o.DisableVideo);
             EXPECT_EQ(o.AudioCodec, "wmav2");
         }},
        {Preset("mp4", "pcm", ".mkv"), Lists("", "", "", "", "", 1),
         [](const TOutputOptions& o) {
             // The preset asks for "mp4" video, but .mkv puts H.264 in its place; the codec tests
             // further down show which codes escape this rule.
             EXPECT_EQ(o.VideoCodec, "libx264");
             EXPECT_EQ(o.AudioCodec, "libmp3lame") << "\"pcm\" is the MP3 encoder";
         }},
    };
    // Each row fills a fresh options object, so a value left by one row cannot satisfy the next
    // row's check.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Preset.FileType + " " + c.Preset.VideoFormat);
        TOutputOptions out;
        BuildOutputOptions(c.Preset, c.Lists, Source, out);
        c.Check(out);
    }
}

// The dialog's logic over a settings file of the test's own.
class DialogLogic : public ::testing::Test {
protected:
    // Stands for opening the dialog: calling it again reads the settings file anew, which is how
    // the tests see what was really saved. The callbacks hold the fixture and not the logic
    // object, so they stay valid when the logic is returned, and they read Picked and CdRom at the
    // time of the call, so a test may change these after Make.
    TfrmConvertOptionsLogic Make() {
        TDialogPlatform platform;
        platform.ShowInformation = [this](const std::string& text) { Messages.push_back(text); };
        // An empty Picked plays the user cancelling the folder dialog.
        platform.BrowseForFolder = [this](const std::string&, std::string& folder) {
            folder = Picked;
            return !Picked.empty();
        };
        // rfind with position 0 tests for a prefix. The check for an empty CdRom is needed because
        // each path starts with the empty string, and would then count as being on the disc.
        platform.IsCdRom = [this](const std::string& path) {
            return !CdRom.empty() && path.rfind(CdRom, 0) == 0;
        };
        TfrmConvertOptionsLogic logic(Settings, Factory, platform);
        logic.FormCreate();
        return logic;
    }
    // Opening the stream truncates, so a second Write replaces the whole file and drops the
    // earlier sections.
    void Write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

    test::TTempDir Dir;
    // Neither file exists until a test writes it, so a test that writes nothing runs with missing
    // files. Settings is not const because one test points it at a path that cannot be written.
    std::string Settings = Dir.File("Tessaly.ini"), Factory = Dir.File("VideoFormat.dat");
    std::vector<std::string> Messages;
    std::string Picked, CdRom;
};

TEST_F(DialogLogic, EmptyCatalogueAndDefaults) {
    auto logic = Make();
    EXPECT_TRUE(logic.PresetTitles.empty());
    // In the dialog's fields -1 means that no list entry is selected, so it must be ruled out
    // before a field is used as an index.
    EXPECT_EQ(logic.PresetIndex, -1);
    EXPECT_EQ(logic.FrameSize, -1);
    EXPECT_EQ(logic.Channels, 1) << "Stereo, from the section VideoFormat-1 that is not there";
    EXPECT_TRUE(logic.AdjustmentsEnabled);
    EXPECT_TRUE(logic.ConvertToSamePath);
    EXPECT_FALSE(logic.Overwrite);
    EXPECT_EQ(logic.OutPath, SameAsSourceFile);
    EXPECT_FALSE(logic.OutPathEnabled);
    const TAfterRunOptions options = LoadOptions(Settings);
    EXPECT_FALSE(options.DelFileWhenCanceled || options.DeleteSourceWhenDone ||
                 options.OpenFolderWhenDone || options.ShunDownWhenDone);
}

// A truncated settings file: "FormatNum" says more than the sections left; no blank presets.
TEST_F(DialogLogic, ATruncatedCatalogueListsOnlyThePresetsThatAreThere) {
    // FormatNum promises five, but sections 0, 1 and 3 exist. Reading stops at the first gap, so
    // "Stray" in section 3 is left out too, and the stored choice 4 has no entry to select.
    Write(Settings, "[Options]\nFormatNum=5\nOutputFormat=4\n[VideoFormat0]\nTitle=First\n"
                    "[VideoFormat1]\nTitle=Second\n[VideoFormat3]\nTitle=Stray\n");
    auto logic = Make();
    EXPECT_EQ(logic.PresetTitles, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(logic.PresetIndex, -1) << "the stored choice is past the list";
}

TEST_F(DialogLogic, PresetValuesSelectListEntries) {
    // The third section is written with its name and keys in other cases and must still be found.
    // Its values are near misses: a size without spaces and a channel position past the end.
    Write(Settings, "[Options]\nFormatNum=3\nOutputFormat=1\n"
                    "[VideoFormat0]\nTitle=First, with commas\nFrameSize=352 x 288\n"
                    "[VideoFormat1]\nTitle=Second\nFrameSize=320 X 240\nVideoBitrate=768\n"
                    "Framerate=23.976\nAudioBitrate=128\nSampleBitrate=44100\nChannels=0\nEdit=0\n"
                    "[videoformat2]\nTITLE=Third\nframesize=320x240\nChannels=2\n");
    // Each factory value differs from the stored one for this preset, so every restored field
    // shows which file it came from.
    Write(Factory, "[VideoFormat1]\nFrameSize=640 x 480\nVideoBitrate=1000\nFramerate=25\n"
                   "AudioBitrate=96\nSampleBitrate=48000\nChannels=1\n");
    auto logic = Make();
    EXPECT_EQ(logic.PresetTitles,
              (std::vector<std::string>{"First, with commas", "Second", "Third"}));
    EXPECT_EQ(logic.PresetIndex, 1);
    EXPECT_EQ(logic.FrameSize, FindListEntry(FrameSizes, "320 x 240")) << "case is ignored";
    EXPECT_EQ(VideoBitrates[size_t(logic.VideoBitrate)], "768");
    EXPECT_EQ(FrameRates[size_t(logic.Framerate)], "23.976");
    EXPECT_EQ(logic.Channels, 0);
    EXPECT_FALSE(logic.AdjustmentsEnabled) << "\"Edit\" 0";

    // Restoring works on the current preset, section 1, and only on one group: the size becomes
    // 640 x 480, while the audio bit rate stays 128 although the factory file says 96.
    logic.RestoreVideo();
    EXPECT_EQ(FrameSizes[size_t(logic.FrameSize)], "640 x 480");
    EXPECT_EQ(AudioBitrates[size_t(logic.AudioBitrate)], "128") << "audio untouched";
    logic.RestoreAudio();
    EXPECT_EQ(SampleRates[size_t(logic.SampleBitrate)], "48000");
    EXPECT_EQ(logic.Channels, 1);

    logic.SelectPreset(0);
    EXPECT_EQ(logic.FrameSize, -1) << "352 x 288 is not in the list";
    // Section 0 has no "Edit" key, so a missing key leaves the adjustments enabled; just now
    // preset 1 had them disabled with "Edit" 0.
    EXPECT_TRUE(logic.AdjustmentsEnabled);
    logic.SelectPreset(2);
    EXPECT_EQ(logic.FrameSize, -1) << "spaces matter";
    EXPECT_EQ(logic.Channels, -1) << "position 2 is outside the list";

    fs::remove(Factory);
    // Preset 2 is still selected. With no factory file, restoring clears the lists to -1 instead
    // of keeping the old choices, but channels get a default.
    logic.RestoreVideo();
    logic.RestoreAudio();
    EXPECT_EQ(logic.FrameSize, -1);
    EXPECT_EQ(logic.VideoBitrate, -1);
    EXPECT_EQ(logic.Channels, 1) << "Stereo without factory values";

    Write(Settings, "[Options]\nFormatNum=2\nOutputFormat=2\n");
    EXPECT_EQ(Make().PresetIndex, -1) << "an \"OutputFormat\" beyond the catalogue";
}

TEST_F(DialogLogic, SettingsRoundTrip) {
    Write(Settings, "[Options]\nFormatNum=1\nOverwriteExistFile=2\n[VideoFormat0]\nTitle=Only\n");
    auto logic = Make();
    EXPECT_FALSE(logic.Overwrite) << "2 reads as unchecked";
    // Positions are set in the dialog, but the file stores the list's text for the size (entry 3
    // as its wording) and the bare position for channels. Inserting a list entry therefore does
    // not disturb stored sizes, but would shift stored channels.
    logic.FrameSize = 3;
    logic.Channels = 0;
    logic.SaveSettings();
    // A separate reader opened after the save sees what is in the file, not what the dialog holds.
    // The unusual defaults, such as -5 and 9, would show up if a key had not been written.
    TIniFile ini(Settings);
    EXPECT_EQ(ini.ReadInteger("Options", "OverwriteExistFile", -5), 0);
    EXPECT_EQ(ini.ReadString("Options", "RecentOutputFolder", ""), SameAsSourceFile);
    EXPECT_EQ(ini.ReadString("VideoFormat0", "FrameSize", ""), FrameSizes[3]);
    // The default "x" tells a missing key from an empty one: an unselected list is written as an
    // empty value.
    EXPECT_EQ(ini.ReadString("VideoFormat0", "VideoBitrate", "x"), "");
    EXPECT_EQ(ini.ReadInteger("VideoFormat0", "Channels", 9), 0);

    logic.ChooseFolderMode(1);
    EXPECT_EQ(logic.OutPath, SameAsSourceFile) << "the stored text shows again";
    EXPECT_TRUE(logic.OutPathEnabled);
    // Set before browsing, because the callback reads it during BrowseOutPath.
    Picked = Dir.File("videos") + "/";
    logic.BrowseOutPath();
    logic.Overwrite = true;
    logic.SaveSettings();
    EXPECT_FALSE(logic.KeepTree);
    // The root reaches the choices when keeping folders is on and a separate output folder is in
    // use; the check after ChooseFolderMode(0) covers the other side.
    logic.KeepTree = true;
    logic.TreeRoot = Dir.File("src");
    EXPECT_EQ(logic.Choices().TreeRoot, Dir.File("src"));
    logic.SaveSettings();
    auto again = Make();
    EXPECT_FALSE(again.ConvertToSamePath);
    EXPECT_EQ(again.OutPath, Picked);
    EXPECT_TRUE(again.Overwrite);
    EXPECT_TRUE(again.KeepTree);
    EXPECT_EQ(again.FrameSize, 3);
    // Set again so that the empty root checked next can be put down to the folder mode and not to
    // a root that was not filled in.
    again.TreeRoot = Dir.File("src");
    again.ChooseFolderMode(0);
    EXPECT_EQ(again.Choices().TreeRoot, "") << "beside the source, no folders are made";

    // The flags are given by position, so reordering the struct's members would silently change
    // what is stored. Alternating values expose a swap of neighbours.
    SaveOptions(Settings, {true, false, true, false});
    const TAfterRunOptions options = LoadOptions(Settings);
    EXPECT_TRUE(options.DelFileWhenCanceled);
    EXPECT_FALSE(options.DeleteSourceWhenDone);
    EXPECT_TRUE(options.OpenFolderWhenDone);

    // A settings file that cannot be written.
    Settings = Dir.File("Tessaly.ini") + "/inside-a-file.ini";
    // The path runs through a regular file as if it were a folder, so writing fails even for a
    // privileged user, which permission bits would not ensure. Opening the dialog on such a path
    // still works; the failure appears on saving.
    auto broken = Make();
    try {
        broken.SaveSettings();
        // Reached only when nothing was thrown; without it a save that fails silently would pass.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + Settings);
    }
}

TEST_F(DialogLogic, CdRomRefusals) {
    Write(Settings, "[Options]\nFormatNum=1\n[VideoFormat0]\nTitle=Only\n");
    CdRom = "/media/cdrom";
    auto logic = Make();
    logic.ChooseFolderMode(1);
    Picked = "/media/cdrom/videos/";
    logic.BrowseOutPath();
    // Comparing the whole list also shows that exactly one message was given. The refused folder
    // is not taken over into OutPath.
    EXPECT_EQ(Messages, std::vector<std::string>{"Output folder cannot be located in CD-ROM."});
    EXPECT_NE(logic.OutPath, Picked);
    EXPECT_TRUE(logic.CanClose(false)) << "Cancel is never refused";

    // A stored folder on a CD-ROM is caught at OK; so is a source there with "same folder".
    logic.OutPath = "/media/cdrom/old/";
    // OutPath was assigned directly, past the check made while browsing, just as a stored value
    // would arrive. Accepting the dialog therefore has to check the folder again.
    EXPECT_FALSE(logic.CanClose(true));
    EXPECT_TRUE(logic.FocusBrowseRequested);
    EXPECT_EQ(Messages.back(), "Input folder is located in CD-ROM, please select output folder.");
    logic.OutPath = Dir.File("fine") + "/";
    EXPECT_TRUE(logic.CanClose(true));
}

// The shipped catalogue, as the program reads it.
class ShippedCatalogue : public DialogLogic {
protected:
    // Works on copies, since several tests save into the settings file and must not alter the
    // shipped one. SetUp runs before the test body, so both files are in place when Make reads
    // them.
    void SetUp() override {
        fs::copy_file(TESSALY_RESOURCES_DIR "/Tessaly.ini", Settings);
        fs::copy_file(TESSALY_RESOURCES_DIR "/VideoFormat.dat", Factory);
    }
    // What a preset gives with its own stored values, for a source clip.mkv.
    TOutputOptions Build(int preset, TfrmConvertOptionsLogic& logic) {
        // Selecting reads the preset's stored values again and drops unsaved changes in the
        // dialog. A test that wants its own change to count must call BuildOutputOptions itself,
        // as the loudness and quality tests do.
        logic.SelectPreset(preset);
        TOutputOptions out;
        BuildOutputOptions(VideoFormats(), logic.Choices(), Dir.File("clip.mkv"), out);
        return out;
    }
};

// FNV-1a, to pin bytes without copying them into the test.
uint64_t Digest(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    // The loop variable must be unsigned: a signed char would sign-extend bytes above 127 and give
    // another hash. The multiplication is meant to wrap, which is well defined for unsigned
    // integers.
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

TEST_F(ShippedCatalogue, TheEighteenStayByteForByteAndTheNewerOnesFollow) {
    // The eighteen sections of both files as they were before any preset was added.
    const std::pair<std::string, uint64_t> files[] = {{Settings, 0x364fcd477de0ebf5ull},
                                                      {Factory, 0x83d043e7b6904e2bull}};
    for (const auto& [file, digest] : files) {
        SCOPED_TRACE(file);
        const std::string bytes = test::FileBytes(file);
        // Only the text between these two headers is hashed, so the [Options] section, with its
        // preset count, may change without breaking the digest.
        const size_t first = bytes.find("[VideoFormat0]"), newer = bytes.find("[VideoFormat18]");
        // Asserted and not just expected, because substr throws when its start is npos.
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(newer, std::string::npos);
        std::string eighteen = bytes.substr(first, newer - first);
        // Drops line ends after the last section, so the blank lines that separate it from the
        // next one do not count.
        while (!eighteen.empty() && eighteen.back() == '\n')
            eighteen.pop_back();
        EXPECT_EQ(Digest(eighteen), digest);
    }
    auto logic = Make();
    // The size must hold before the fixed indexes and the iterator range starting at 18 below are
    // used.
    ASSERT_EQ(logic.PresetTitles.size(), 29u);
    EXPECT_EQ(logic.PresetTitles[0], "MP4 MPEG-4 Video (*.mp4)");
    EXPECT_EQ(logic.PresetTitles[17], "MPEG-2/SVCD/DVD Video (*.mpg)");
    const std::vector<std::string> newer(logic.PresetTitles.begin() + 18, logic.PresetTitles.end());
    EXPECT_EQ(newer, (std::vector<std::string>{
                         "MP4 H.264 Video, constant quality (*.mp4)",
                         "MP4 H.265/HEVC Video, constant quality (*.mp4)",
                         "MKV H.265 Video, every track (*.mkv)", "WebM AV1 Video (*.webm)",
                         "WebM VP9 Video (*.webm)", "MP3 Audio (*.mp3)", "AAC Audio (*.m4a)",
                         "Opus Audio (*.opus)", "FLAC Audio, lossless (*.flac)",
                         "MKV, no re-encoding (*.mkv)", "MP4, no re-encoding (*.mp4)"}));
    // None of the eighteen has a key of the newer ones.
    TIniFile ini(Settings);
    // An absent key gives back the default "-", while a key with an empty value would give an
    // empty text and fail.
    for (int i = 0; i < 18; ++i)
        for (const char* key :
             {"Quality", "Tracks", "Remux", "Deinterlace", "Loudness", "FastStart"})
            EXPECT_EQ(ini.ReadString("VideoFormat" + std::to_string(i), key, "-"), "-") << i << key;
}

TEST_F(ShippedCatalogue, EachNewerPresetsRecords) {
    struct TCase {
        int Preset;
        const char* Video; // "" with the video left out
        const char* Audio;
        const char* Ext;
        const char* Crf; // "" without a quality scale
        const char* Tag;
        bool FastStart, Deinterlace;
    };
    // Rows 19 and 20 share an encoder, but the hvc1 tag appears for .mp4 alone. Fast start goes
    // with .mp4 and .m4a, including the copy in row 28. The copy and sound-only rows have no
    // deinterlacing, as a copied stream is not decoded and so cannot be filtered.
    const TCase cases[] = {
        {18, "libx264", "aac", ".mp4", "crf=23", "", true, true},
        {19, "libx265", "aac", ".mp4", "crf=26", "hvc1", true, true},
        {20, "libx265", "copy", ".mkv", "crf=26", "", false, true},
        {21, "libsvtav1", "libopus", ".webm", "crf=35", "", false, true},
        {22, "libvpx-vp9", "libopus", ".webm", "crf=36", "", false, true},
        {23, "", "libmp3lame", ".mp3", "", "", false, false},
        {24, "", "aac", ".m4a", "", "", true, false},
        {25, "", "libopus", ".opus", "", "", false, false},
        {26, "", "flac", ".flac", "", "", false, false},
        {27, "copy", "copy", ".mkv", "", "", false, false},
        {28, "copy", "copy", ".mp4", "", "", true, false},
    };
    auto logic = Make();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Preset);
        const TOutputOptions out = Build(c.Preset, logic);
        EXPECT_EQ(out.VideoCodec, c.Video);
        EXPECT_EQ(out.DisableVideo, std::string(c.Video).empty());
        EXPECT_FALSE(out.DisableAudio);
        EXPECT_EQ(out.AudioCodec, c.Audio);
        EXPECT_EQ(out.FileExt, c.Ext);
        EXPECT_EQ(out.FileName, Dir.File(std::string("clip_(new)") + c.Ext));
        EXPECT_EQ(out.VideoTag, c.Tag);
        // The source's own size and rate, and no bit rate for a quality or a copy.
        EXPECT_EQ(out.FrameSize, "");
        EXPECT_EQ(out.FrameRate, "");
        // Here -1 means that no bit rate is set at all, unlike the 200000 that an empty list gives
        // an older preset.
        EXPECT_EQ(out.VideoBitrate, -1);
        if (*c.Crf)
            EXPECT_EQ(out.ExtOptions.find(c.Crf), 0u) << out.ExtOptions;
        else
            EXPECT_EQ(out.ExtOptions.find("crf="), std::string::npos) << out.ExtOptions;
        EXPECT_EQ(out.ExtOptions.find("movflags=+faststart") != std::string::npos, c.FastStart);
        EXPECT_EQ(out.VideoFilters, c.Deinterlace ? "bwdif=deint=interlaced" : "");
        EXPECT_EQ(out.AudioFilters, "") << "loudness is off by default";
        // Copied and FLAC sound keep the source's sample rate and channels, shown as -1. Comparing
        // two booleans also checks the opposite: all the other encoders get definite values.
        const bool keepsSound = std::string(c.Audio) == "copy" || std::string(c.Audio) == "flac";
        EXPECT_EQ(out.AudioSampleRate == -1, keepsSound) << out.AudioSampleRate;
        EXPECT_EQ(out.AudioChannels == -1, keepsSound);
        EXPECT_TRUE(out.KeepStreams.empty()) << "no source, no tracks";
    }
    // The eighteen are as they were: the DivX preset's worked example.
    const TOutputOptions divx = Build(11, logic);
    // Built with the same dialog object right after the newer presets, so this also shows that no
    // quality options or filters linger from them.
    EXPECT_EQ(divx.VideoCodec, "mpeg4");
    EXPECT_EQ(divx.VideoTag, "DIVX");
    EXPECT_EQ(divx.ExtOptions, "");
    EXPECT_EQ(divx.VideoFilters, "");
    EXPECT_GT(divx.VideoBitrate, 0);
}

TEST_F(ShippedCatalogue, LoudnessIsOfferedBySoundOnlyPresetsAndOffByDefault) {
    auto logic = Make();
    for (int preset = 0; preset < int(logic.PresetTitles.size()); ++preset) {
        logic.SelectPreset(preset);
        // Preset 26 is sound only as well, but FLAC does not offer loudness, so the range ends at
        // 25.
        EXPECT_EQ(logic.LoudnessOffered, preset >= 23 && preset <= 25) << preset;
        EXPECT_FALSE(logic.Loudness) << preset;
        EXPECT_EQ(logic.QualityBased, preset >= 18 && preset <= 22) << preset;
    }
    logic.SelectPreset(25);
    logic.Loudness = true;
    EXPECT_EQ(Build(25, logic).AudioFilters, "") << "choosing the preset again resets the tick";
    // Ticked a second time because Build selected the preset again; this time the options are
    // built without selecting.
    logic.Loudness = true;
    TOutputOptions out;
    BuildOutputOptions(VideoFormats(), logic.Choices(), Dir.File("clip.mkv"), out);
    EXPECT_EQ(out.AudioFilters, "loudnorm=I=-16:TP=-1.5:LRA=11");
    // The loudnorm filter can put out 192 kHz sound, so a definite sample rate has to accompany
    // it.
    EXPECT_EQ(out.AudioSampleRate, 48000);
}

TEST_F(ShippedCatalogue, TheQualityLevelIsStoredPerPresetAndRestored) {
    auto logic = Make();
    logic.SelectPreset(19);
    ASSERT_TRUE(logic.QualityBased);
    EXPECT_EQ(logic.Quality, 2) << "Standard";
    // Quality is a position in the list of levels, 0 for the best. This change is discarded by the
    // Build below, which is why it is made again afterwards.
    logic.Quality = 0;
    EXPECT_EQ(Build(19, logic).ExtOptions.find("crf=26"), 0u) << "selecting reads the stored one";
    logic.Quality = 0;
    TOutputOptions out;
    BuildOutputOptions(VideoFormats(), logic.Choices(), Dir.File("clip.mkv"), out);
    // Level 0 gives 20 where the stored "Standard" gave 26: a lower CRF means better quality and a
    // larger file.
    EXPECT_EQ(out.ExtOptions.find("crf=20"), 0u) << out.ExtOptions;
    logic.SaveSettings();
    EXPECT_EQ(TIniFile(Settings).ReadString("VideoFormat19", "Quality", ""), "Best");
    // Saving writes the selected preset's values and leaves the other quality preset as shipped.
    EXPECT_EQ(TIniFile(Settings).ReadString("VideoFormat18", "Quality", ""), "Standard");

    auto again = Make();
    EXPECT_EQ(again.PresetIndex, 19);
    EXPECT_EQ(again.Quality, 0);
    // Restoring video reads the factory file, so "Best", saved a moment ago, does not count as the
    // default.
    again.RestoreVideo();
    EXPECT_EQ(again.Quality, 2) << "the factory level";
    again.Quality = 3;
    again.RestoreAudio();
    EXPECT_EQ(again.Quality, 3) << "the audio group's button leaves it";

    // A preset of the eighteen gets no key of its own.
    again.SelectPreset(11);
    EXPECT_FALSE(again.QualityBased);
    EXPECT_EQ(again.Quality, -1);
    // With no level selected, saving must leave the key out altogether; writing it empty would add
    // a newer key to one of the first eighteen.
    again.SaveSettings();
    EXPECT_EQ(TIniFile(Settings).ReadString("VideoFormat11", "Quality", "-"), "-");
}

TEST(QualityLevels, EachEncoderHasItsOwnScaleBestFirst) {
    for (const char* encoder : {"libx264", "libx265", "libsvtav1", "libvpx-vp9"}) {
        SCOPED_TRACE(encoder);
        // Starts anew for each encoder, because the scales cannot be compared: "Standard" is 23
        // for libx264 but 26 for libx265. Starting at -1 would let even a CRF of 0 pass as the
        // first level.
        int previous = -1;
        for (const std::string& level : QualityLevels) {
            const std::string options = QualityOptions(encoder, level);
            // Has to hold before the next line skips four characters. atoi then stops at the line
            // end, so "crf=23" followed by a preset line gives 23.
            ASSERT_EQ(options.rfind("crf=", 0), 0u) << options;
            const int crf = std::atoi(options.c_str() + 4);
            EXPECT_GT(crf, previous) << level << ": a smaller file has a larger CRF";
            previous = crf;
        }
    }
    // The options are key=value lines joined by line ends, with the CRF first; the tests above
    // that look for it at position 0 rely on that order.
    EXPECT_EQ(QualityOptions("libx264", "Standard"), "crf=23\npreset=medium");
    // For libvpx-vp9 a CRF means constant quality only with the bit rate set to 0, so the two must
    // go together.
    EXPECT_NE(QualityOptions("libvpx-vp9", "High").find("b=0\nrow-mt=1"), std::string::npos);
    EXPECT_EQ(QualityOptions("mpeg4", "Best"), "");
    EXPECT_EQ(QualityOptions("libx264", "standard"), "crf=23\npreset=medium") << "any case";
    EXPECT_EQ(QualityOptions("libx264", "Huge"), "");
}

TEST(CodecCodes, TheNewerCodesAndTheirEncoders) {
    const std::pair<const char*, const char*> video[] = {{"h265", "libx265"},
                                                         {"AV1", "libsvtav1"},
                                                         {"vp9", "libvpx-vp9"},
                                                         {"copy", "copy"},
                                                         {"none", ""}};
    for (auto [code, codec] : video) {
        // Starts with a non-empty text to show that the call clears the tag and does not just
        // leave it alone.
        std::string tag = "x";
        EXPECT_EQ(VideoCodecOf(code, tag), codec) << code;
        EXPECT_EQ(tag, "") << code;
    }
    const std::pair<const char*, const char*> audio[] = {
        {"opus", "libopus"}, {"Copy", "copy"}, {"none", ""}, {"aac", "aac"}};
    for (auto [code, codec] : audio)
        EXPECT_EQ(AudioCodecOf(code), codec) << code;

    // "none" leaves a kind out; the ".mkv" rule's H.264 gives way to a newer code.
    TOutputOptions out;
    BuildOutputOptions(Preset("h265", "none", ".mkv"), {}, "/v/clip.avi", out);
    EXPECT_EQ(out.VideoCodec, "libx265");
    EXPECT_TRUE(out.DisableAudio);
    EXPECT_EQ(out.VideoTag, "") << "hvc1 is for MP4 only";
    BuildOutputOptions(Preset("x264", "mp3", ".mkv"), {}, "/v/clip.avi", out);
    EXPECT_EQ(out.VideoCodec, "libx264");
    // An older code such as "mpg2" is still replaced by H.264 in .mkv, while "h265" above was
    // kept.
    BuildOutputOptions(Preset("mpg2", "mp3", ".mkv"), {}, "/v/clip.avi", out);
    EXPECT_EQ(out.VideoCodec, "libx264") << "the eighteen's rule stays";
}

TEST_F(ShippedCatalogue, AnOlderUsersFileGetsTheNewerPresetsAndKeepsItsValues) {
    std::string older = test::FileBytes(Settings);
    // Makes the older file from the shipped one: everything from section 18 on is cut away, the
    // count is set back, and one value is changed as a user might. The cut relies on the newer
    // sections standing last.
    older = older.substr(0, older.find("[VideoFormat18]"));
    // The lengths 12 and 19 are those of the texts being replaced. When the catalogue grows, the
    // 29 must follow, since replace throws if the text is not found.
    older.replace(older.find("FormatNum=29"), 12, "FormatNum=18");
    older.replace(older.find("FrameSize=640 x 480"), 19, "FrameSize=80 x 60");
    Write(Settings, older);
    EXPECT_EQ(PrepareUserSettings(Settings, TESSALY_RESOURCES_DIR "/Tessaly.ini"), "");
    auto logic = Make();
    ASSERT_EQ(logic.PresetTitles.size(), 29u);
    EXPECT_EQ(logic.PresetTitles[21], "WebM AV1 Video (*.webm)");
    TIniFile ini(Settings), shipped(TESSALY_RESOURCES_DIR "/Tessaly.ini");
    EXPECT_EQ(ini.ReadString("VideoFormat0", "FrameSize", ""), "80 x 60") << "the user's own";
    // Compared with the shipped file and not with fixed texts, so changing this preset's values
    // needs no change here.
    for (const char* key : {"VideoFormat", "AudioFormat", "FileType", "Quality", "Tracks"})
        EXPECT_EQ(ini.ReadString("VideoFormat20", key, "-"),
                  shipped.ReadString("VideoFormat20", key, "-"))
            << key;
    // Once there, nothing more is added.
    const std::string bytes = test::FileBytes(Settings);
    // The second run must be a no-op, as a repeated start would otherwise keep growing or
    // rewriting the user's file. Comparing bytes catches changes that reading keys would miss.
    EXPECT_EQ(PrepareUserSettings(Settings, TESSALY_RESOURCES_DIR "/Tessaly.ini"), "");
    EXPECT_EQ(test::FileBytes(Settings), bytes);
}

// The queue of an earlier version comes from the configuration folder to the state folder once;
// one already there wins, and one a window of that version still holds stays where it is.
TEST(QueueFile, IsMovedToTheStateFolder) {
    struct TCase {
        const char* Name;
        const char* Former; // null: none
        const char* Current;
        bool Held;
        const char* ExpectCurrent;
        const char* ExpectFormer;
    };
    const TCase cases[] = {
        {"moved", "rows", nullptr, false, "rows", nullptr},
        {"the state folder's wins", "old rows", "new rows", false, "new rows", "old rows"},
        {"no queue yet", nullptr, nullptr, false, nullptr, nullptr},
        {"held by an earlier window", "rows", nullptr, true, nullptr, "rows"},
    };
    // Gives a missing file a text of its own, so it cannot be mistaken for an empty one.
    const auto contents = [](const std::string& file) -> std::string {
        return fs::exists(file) ? test::FileBytes(file) : "(none)";
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TTempDir dir;
        const std::string from = dir.File("config/Tessaly/queue.json");
        const std::string to = dir.File("state/Tessaly/queue.json");
        // Only the configuration folder is made here. In the first case the state folder does not
        // exist, so the move has to create it.
        fs::create_directories(fs::path(from).parent_path());
        if (c.Former)
            std::ofstream(from) << c.Former;
        if (c.Current) {
            fs::create_directories(fs::path(to).parent_path());
            std::ofstream(to) << c.Current;
        }
        // The lock's name, the queue file plus ".lock", is the agreement between windows: the move
        // must try the same name, or it would take the file from under a running one. A timeout of
        // 0 means no waiting.
        QLockFile earlier(QString::fromStdString(from + ".lock"));
        ASSERT_TRUE(!c.Held || earlier.tryLock(0));
        std::string error;
        // Success is expected in each case, including those where nothing moves: a missing or held
        // queue is not an error.
        EXPECT_TRUE(MoveQueueFile(from, to, error)) << error;
        EXPECT_EQ(contents(to), c.ExpectCurrent ? c.ExpectCurrent : "(none)");
        EXPECT_EQ(contents(from), c.ExpectFormer ? c.ExpectFormer : "(none)");
        // Releases the lock of the held case and does nothing in the others. A lock file still
        // there afterwards would have been left by the move.
        earlier.unlock();
        EXPECT_FALSE(fs::exists(from + ".lock"));
    }

    // Across file systems, where there is a second one at hand: copied whole, then removed.
    test::TTempDir dir;
    struct stat here {
    }, there{};
    // Differing device numbers show that a rename cannot work and the copying path must run. Where
    // no writable second file system is found, the test ends here without a failure.
    if (::stat(dir.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0)
        return;
    // The process number keeps test programs that run at the same time apart, since this folder is
    // shared by all of them.
    const std::string from = "/dev/shm/tessaly-queue-" + std::to_string(::getpid()) + ".json";
    const std::string to = dir.File("state/Tessaly/queue.json");
    std::ofstream(from) << "rows";
    std::string error;
    EXPECT_TRUE(MoveQueueFile(from, to, error)) << error;
    EXPECT_EQ(contents(to), "rows");
    EXPECT_FALSE(fs::exists(from));
    // One entry in the folder means the queue alone, with no partial copy or lock file beside it.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(fs::path(to).parent_path()), fs::directory_iterator()),
        1)
        << "nothing left beside it";
    // Cleans up after a failed move; when the move worked, the file is gone and remove just
    // returns false.
    fs::remove(from);
}

// The queue file keeps what the newer presets put in a row; a file written before them reads.
TEST(QueueFile, KeepsTheStreamsToKeepAndTheFilterChains) {
    test::TTempDir dir;
    const std::string file = dir.File("queue.json");
    std::vector<TJob> jobs(1);
    jobs[0].In.FileName = "/v/clip.mkv";
    jobs[0].Out.FileName = "/v/clip_(new).mkv";
    // Each entry pairs a stream's index with a codec; the empty codec in the first must survive
    // the round trip as it is, next to two named ones.
    jobs[0].Out.KeepStreams = {{0, ""}, {2, "copy"}, {3, "mov_text"}};
    jobs[0].Out.AudioFilters = "loudnorm=I=-16:TP=-1.5:LRA=11";
    jobs[0].Out.SubtitleCodec = "copy";
    std::string error;
    ASSERT_TRUE(SaveQueue(file, jobs, error)) << error;
    std::vector<TJob> read;
    ASSERT_TRUE(LoadQueue(file, read, error)) << error;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].Out.KeepStreams, jobs[0].Out.KeepStreams);
    EXPECT_EQ(read[0].Out.AudioFilters, jobs[0].Out.AudioFilters);
    EXPECT_EQ(read[0].Out.SubtitleCodec, "copy");

    // Of the first row's three entries just index 1 is usable: one has no index and one has a
    // negative one. They are dropped singly, and the row itself stays.
    std::ofstream(file) << R"({"version": 1, "rows": [{"input": {"FileName": "/v/a.avi"},
        "output": {"FileName": "/v/a_(new).avi", "VideoCodec": "mpeg4",
                   "KeepStreams": [{"index": 1}, {"codec": "aac"}, {"index": -2}]}},
        {"input": {"FileName": "/v/b.avi"}, "output": {"FileName": "/v/b_(new).avi"}}]})";
    ASSERT_TRUE(LoadQueue(file, read, error)) << error;
    // The vector still held the row from the first load, so a size of 2 also shows that loading
    // replaces the rows and does not append.
    ASSERT_EQ(read.size(), 2u);
    using TKept = std::vector<TOutputOptions::TKeptStream>;
    EXPECT_EQ(read[0].Out.KeepStreams, (TKept{{1, ""}})) << "streams without an index are dropped";
    EXPECT_EQ(read[0].Out.VideoCodec, "mpeg4");
    EXPECT_TRUE(read[1].Out.KeepStreams.empty()) << "an older row keeps the engine's choice";
    EXPECT_EQ(read[1].Out.AudioFilters, "");
}

// Statuses are kept under keys of their own, not the texts the list shows; a file of the first
// version, which kept those texts, reads the same; an unknown status is queued again.
TEST(QueueFile, KeepsStatusesUnderKeysAndReadsTheFirstVersionsTexts) {
    test::TTempDir dir;
    const std::string file = dir.File("queue.json");
    const TJobStatus statuses[] = {TJobStatus::Queued,  TJobStatus::Converting,
                                   TJobStatus::Done,    TJobStatus::Failed,
                                   TJobStatus::Stopped, TJobStatus::Skipped,
                                   TJobStatus::Paused,  TJobStatus::DoneWithWarnings};
    std::vector<TJob> jobs;
    std::string older = R"({"version": 1, "rows": [)";
    for (const TJobStatus status : statuses) {
        // emplace_back returns a reference that the next growth of the vector may invalidate, so
        // it is used within this turn of the loop only.
        TJob& job = jobs.emplace_back();
        job.In.FileName = "a";
        job.Out.FileName = "b";
        job.Status = status;
        older += R"({"input": {"FileName": "a"}, "output": {"FileName": "b"}, "status": ")" +
                 JobStatusText(status).toStdString() + "\"},";
    }
    // Each row above ends with a comma, so this last one, without a comma, closes the list as
    // valid JSON and brings the unknown status along.
    older += R"({"input": {"FileName": "a"}, "output": {"FileName": "b"}, "status": "Lost"}]})";
    std::string error;
    ASSERT_TRUE(SaveQueue(file, jobs, error)) << error;
    const std::string saved = test::FileBytes(file);
    EXPECT_NE(saved.find(R"("version": 2)"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("status": "done-with-warnings")"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Done with warnings"), std::string::npos) << "no list text is kept";
    // Both texts are complete before the loop starts, because each turn overwrites the file. The
    // saved one has 8 rows and the older one 9, hence the size check with "at least" and the extra
    // check at the end.
    for (const std::string& bytes : {saved, older}) {
        std::ofstream(file, std::ios::trunc) << bytes;
        std::vector<TJob> read;
        ASSERT_TRUE(LoadQueue(file, read, error)) << error;
        ASSERT_GE(read.size(), std::size(statuses));
        for (size_t i = 0; i < std::size(statuses); ++i)
            EXPECT_EQ(read[i].Status, statuses[i]) << i;
        if (read.size() > std::size(statuses)) {
            EXPECT_EQ(read.back().Status, TJobStatus::Queued) << "an unknown status";
        }
    }
}

// A row keeps its figures as numbers and shows the same texts after a restart; a file from
// before the figures, which kept the list's texts only, shows those texts again.
TEST(QueueFile, KeepsFiguresAndReadsTheTextsOfEarlierFiles) {
    test::TTempDir dir;
    const std::string file = dir.File("queue.json");
    TJob job;
    job.In.FileName = "/videos/a.mp4";
    job.Out.FileName = "/videos/a_(new).avi";
    // 3725000 ms is 3725 seconds, which is 1 hour, 2 minutes and 5 seconds; 65000 ms is 1 minute
    // and 5 seconds.
    job.DurationMs = 3725000;
    job.SourceSize = 1572864;
    job.Percent = 42;
    job.CurrentMs = 65000;
    job.OutputSize = 512;
    TJob fresh = job;
    // Gives a row that has not run yet. The source size is reset in a step of its own, so that its
    // text is expected to be empty as well.
    fresh.ClearFigures();
    fresh.SourceSize.reset();
    const TAvcRec texts = TJobListModel::Texts(job);
    EXPECT_EQ(texts.TotalTime, "1:02:05");
    EXPECT_EQ(texts.Progress, "42%");
    EXPECT_EQ(texts.CurrentTime, "0:01:05");
    EXPECT_EQ(texts.OutputSize, "512B");
    std::string error;
    ASSERT_TRUE(SaveQueue(file, {job, fresh}, error)) << error;
    // The size text is taken from the current formatting, so this test does not fix its wording.
    // The duration was already a number in such files; the progress, time and output size have to
    // be read back from their texts.
    const std::string older =
        R"({"version": 2, "rows": [{"input": {"FileName": "/videos/a.mp4"}, "output": )"
        R"({"FileName": "/videos/a_(new).avi"}, "durationMs": 3725000, "texts": {"FileSize": ")" +
        texts.FileSize.toStdString() +
        R"(", "Progress": "42%", "CurrentTime": "0:01:05", )"
        R"("OutputSize": "512B"}}, {"input": {"FileName": "/videos/a.mp4"}, "output": )"
        R"({"FileName": "/videos/a_(new).avi"}, "texts": {"Progress": ""}}]})";
    for (const std::string& bytes : {test::FileBytes(file), older}) {
        std::ofstream(file, std::ios::trunc) << bytes;
        std::vector<TJob> read;
        ASSERT_TRUE(LoadQueue(file, read, error)) << error;
        ASSERT_EQ(read.size(), 2u);
        const TAvcRec again = TJobListModel::Texts(read[0]);
        // Stops before the status column and compares what the user sees, column by column, for
        // both file forms.
        for (int c = 0; c < TJobListModel::colStatus; ++c) {
            QString want, got;
            TJobListModel::GetText(texts, c, want);
            TJobListModel::GetText(again, c, got);
            EXPECT_EQ(got, want) << c << " " << bytes;
        }
        // In the second turn these come from "42%", "0:01:05" and "512B", so parsing has to undo
        // the formatting exactly.
        EXPECT_EQ(read[0].Percent, 42);
        EXPECT_EQ(read[0].CurrentMs, 65000);
        EXPECT_EQ(read[0].OutputSize, 512);
        EXPECT_FALSE(read[1].Percent) << "no figures before a run";
        EXPECT_FALSE(read[1].OutputSize);
        EXPECT_TRUE(TJobListModel::Texts(read[1]).FileSize.isEmpty());
    }
}

// A duration no clip has (a hand-edited or damaged file) reads as unknown.
TEST(QueueFile, ReadsADurationOutOfRangeAsUnknown) {
    test::TTempDir dir;
    const std::string file = dir.File("queue.json");
    // No 64-bit integer can hold 1e300, and C++ leaves such a conversion undefined, so the range
    // has to be checked while the value is still a double. The file has no version key either and
    // must load all the same.
    std::ofstream(file) << R"({"rows": [
        {"input": {"FileName": "a"}, "output": {"FileName": "b"}, "durationMs": 1e300},
        {"input": {"FileName": "a"}, "output": {"FileName": "b"}, "durationMs": -1e300},
        {"input": {"FileName": "a"}, "output": {"FileName": "b"}, "durationMs": 61000}]})";
    std::vector<TJob> read;
    std::string error;
    ASSERT_TRUE(LoadQueue(file, read, error)) << error;
    // A bad duration costs only that one value: both damaged rows stay in the queue, with -1 for
    // the length, and the good row after them keeps its 61000.
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].DurationMs, -1);
    EXPECT_EQ(read[1].DurationMs, -1);
    EXPECT_EQ(read[2].DurationMs, 61000);
}

} // namespace
} // namespace tessaly
