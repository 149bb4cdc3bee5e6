#include "app/formats/IniFile.h"
#include "app/formats/frm_ConvertOptionsLogic.h"
#include "app/formats/untConstItems.h"
#include "app/formats/untConvertParams.h"
#include "support/TestMedia.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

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

TVideoFormats Preset(const char* video, const char* audio, const char* type) {
    TVideoFormats preset;
    preset.VideoFormat = video;
    preset.AudioFormat = audio;
    preset.FileType = type;
    return preset;
}

class ConvertParams : public ::testing::Test {
protected:
    void Touch(const std::string& name) { std::ofstream(Dir.File(name)) << "x"; }
    test::TTempDir Dir;
    std::string Source = Dir.File("clip.avi");
};

TEST_F(ConvertParams, WorkedExampleAndNameCollisions) {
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

    Touch("clip_(new).avi");
    BuildOutputOptions(Preset("divx", "mp3", ".avi"), choices, Source, out);
    EXPECT_EQ(out.FileName, Dir.File("clip_(new_1).avi"));
    Touch("clip_(new_1).avi");
    Touch("clip_(new_3).avi");
    BuildOutputOptions(Preset("divx", "mp3", ".avi"), choices, Source, out);
    EXPECT_EQ(out.FileName, Dir.File("clip_(new_2).avi"));
    auto overwrite = choices;
    overwrite.Overwrite = true;
    BuildOutputOptions(Preset("divx", "mp3", ".avi"), overwrite, Source, out);
    EXPECT_EQ(out.FileName, Dir.File("clip_(new).avi"));
    auto folder = choices;
    folder.OutPath = Dir.File("out") + "/";
    BuildOutputOptions(Preset("divx", "mp3", ".avi"), folder, Source, out);
    EXPECT_EQ(out.FileName, Dir.File("out") + "/clip_(new).avi");
}

TEST_F(ConvertParams, FileTypesAndCodecCodes) {
    struct TCase {
        TVideoFormats Preset;
        TConvertChoices Lists;
        std::function<void(const TOutputOptions&)> Check;
    } cases[] = {
        {Preset("mp4", "aac", ".psp"), Lists("368 x 208", "512", "30", "96", "44100", 1),
         [&](const TOutputOptions& o) {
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
             EXPECT_EQ(o.AudioBitrate, 12200);
             EXPECT_EQ(o.AudioCodec, "libamr_nb") << "refused later by the engine";
             EXPECT_EQ(o.AudioChannels, 1);
         }},
        {Preset("h263", "aac", ".3gp"), Lists("176 x 144", "190", "15", "48", "8000", 0),
         [](const TOutputOptions& o) { EXPECT_EQ(o.AudioBitrate, 48000); }},
        {Preset("DivX", "ACC", ".AVI"), Lists("640 x 480", "1000", "25", "128", "44100", 1),
         [&](const TOutputOptions& o) {
             EXPECT_EQ(o.VideoTag, "DIVX");
             EXPECT_EQ(o.AudioCodec, "aac");
             EXPECT_EQ(o.FileName, Dir.File("clip_(new).AVI")) << "no row matches capitals";
         }},
        {Preset("", "", ""), Lists("", "", "", "", "", -1),
         [&](const TOutputOptions& o) {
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
             EXPECT_EQ(o.FileExt, "_dvd_auto.mpg");
         }},
        {Preset("x264", "flac", ".ogg"), Lists("", "", "", "", "", 1),
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.VideoCodec, "libtheora");
             EXPECT_EQ(o.AudioCodec, "flac");
         }},
        {Preset("mp4", "aac", ".ipod"), Lists("640 x 480", "512", "25", "128", "44100", 1),
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.FrameSize, "320x240");
             EXPECT_EQ(o.FileExt, "_ipod.mp4");
         }},
        {Preset("divx", "wma2", ".wma"), Lists("", "", "", "", "", 1),
         [](const TOutputOptions& o) {
             EXPECT_TRUE(o.DisableVideo);
             EXPECT_EQ(o.AudioCodec, "wmav2");
         }},
        {Preset("mp4", "pcm", ".mkv"), Lists("", "", "", "", "", 1),
         [](const TOutputOptions& o) {
             EXPECT_EQ(o.VideoCodec, "libx264");
             EXPECT_EQ(o.AudioCodec, "libmp3lame") << "\"pcm\" is the MP3 encoder";
         }},
    };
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
    TfrmConvertOptionsLogic Make() {
        TDialogPlatform platform;
        platform.ShowInformation = [this](const std::string& text) { Messages.push_back(text); };
        platform.BrowseForFolder = [this](const std::string&, std::string& folder) {
            folder = Picked;
            return !Picked.empty();
        };
        platform.IsCdRom = [this](const std::string& path) {
            return !CdRom.empty() && path.rfind(CdRom, 0) == 0;
        };
        TfrmConvertOptionsLogic logic(Settings, Factory, platform);
        logic.FormCreate();
        return logic;
    }
    void Write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

    test::TTempDir Dir;
    std::string Settings = Dir.File("Tessaly.ini"), Factory = Dir.File("VideoFormat.dat");
    std::vector<std::string> Messages;
    std::string Picked, CdRom;
};

TEST_F(DialogLogic, EmptyCatalogueAndDefaults) {
    auto logic = Make();
    EXPECT_TRUE(logic.PresetTitles.empty());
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
    Write(Settings, "[Options]\nFormatNum=5\nOutputFormat=4\n[VideoFormat0]\nTitle=First\n"
                    "[VideoFormat1]\nTitle=Second\n[VideoFormat3]\nTitle=Stray\n");
    auto logic = Make();
    EXPECT_EQ(logic.PresetTitles, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(logic.PresetIndex, -1) << "the stored choice is past the list";
}

TEST_F(DialogLogic, PresetValuesSelectListEntries) {
    Write(Settings, "[Options]\nFormatNum=3\nOutputFormat=1\n"
                    "[VideoFormat0]\nTitle=First, with commas\nFrameSize=352 x 288\n"
                    "[VideoFormat1]\nTitle=Second\nFrameSize=320 X 240\nVideoBitrate=768\n"
                    "Framerate=23.976\nAudioBitrate=128\nSampleBitrate=44100\nChannels=0\nEdit=0\n"
                    "[videoformat2]\nTITLE=Third\nframesize=320x240\nChannels=2\n");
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

    logic.RestoreVideo();
    EXPECT_EQ(FrameSizes[size_t(logic.FrameSize)], "640 x 480");
    EXPECT_EQ(AudioBitrates[size_t(logic.AudioBitrate)], "128") << "audio untouched";
    logic.RestoreAudio();
    EXPECT_EQ(SampleRates[size_t(logic.SampleBitrate)], "48000");
    EXPECT_EQ(logic.Channels, 1);

    logic.SelectPreset(0);
    EXPECT_EQ(logic.FrameSize, -1) << "352 x 288 is not in the list";
    EXPECT_TRUE(logic.AdjustmentsEnabled);
    logic.SelectPreset(2);
    EXPECT_EQ(logic.FrameSize, -1) << "spaces matter";
    EXPECT_EQ(logic.Channels, -1) << "position 2 is outside the list";

    fs::remove(Factory);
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
    logic.FrameSize = 3;
    logic.Channels = 0;
    logic.SaveSettings();
    TIniFile ini(Settings);
    EXPECT_EQ(ini.ReadInteger("Options", "OverwriteExistFile", -5), 0);
    EXPECT_EQ(ini.ReadString("Options", "RecentOutputFolder", ""), SameAsSourceFile);
    EXPECT_EQ(ini.ReadString("VideoFormat0", "FrameSize", ""), FrameSizes[3]);
    EXPECT_EQ(ini.ReadString("VideoFormat0", "VideoBitrate", "x"), "");
    EXPECT_EQ(ini.ReadInteger("VideoFormat0", "Channels", 9), 0);

    logic.ChooseFolderMode(1);
    EXPECT_EQ(logic.OutPath, SameAsSourceFile) << "the stored text shows again";
    EXPECT_TRUE(logic.OutPathEnabled);
    Picked = Dir.File("videos") + "/";
    logic.BrowseOutPath();
    logic.Overwrite = true;
    logic.SaveSettings();
    auto again = Make();
    EXPECT_FALSE(again.ConvertToSamePath);
    EXPECT_EQ(again.OutPath, Picked);
    EXPECT_TRUE(again.Overwrite);
    EXPECT_EQ(again.FrameSize, 3);

    SaveOptions(Settings, {true, false, true, false});
    const TAfterRunOptions options = LoadOptions(Settings);
    EXPECT_TRUE(options.DelFileWhenCanceled);
    EXPECT_FALSE(options.DeleteSourceWhenDone);
    EXPECT_TRUE(options.OpenFolderWhenDone);

    // A settings file that cannot be written.
    Settings = Dir.File("Tessaly.ini") + "/inside-a-file.ini";
    auto broken = Make();
    try {
        broken.SaveSettings();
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
    EXPECT_EQ(Messages, std::vector<std::string>{"Output folder cannot be located in CD-ROM."});
    EXPECT_NE(logic.OutPath, Picked);
    EXPECT_TRUE(logic.CanClose(false)) << "Cancel is never refused";

    // A stored folder on a CD-ROM is caught at OK; so is a source there with "same folder".
    logic.OutPath = "/media/cdrom/old/";
    EXPECT_FALSE(logic.CanClose(true));
    EXPECT_TRUE(logic.FocusBrowseRequested);
    EXPECT_EQ(Messages.back(), "Input folder is located in CD-ROM, please select output folder.");
    logic.OutPath = Dir.File("fine") + "/";
    EXPECT_TRUE(logic.CanClose(true));
}

} // namespace
} // namespace tessaly
