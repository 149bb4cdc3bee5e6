/*
 * Drives the output format, options and about dialogs through their named child widgets and checks
 * what they show, what reaches their controller or the settings file, and which links they ask the
 * desktop to open. The main fixture works in a temporary folder on copies of the shipped settings
 * and factory values, and answers the dialogs' message, folder and CD-ROM questions itself, so no
 * native window appears. A derived fixture adds a probed media file whose picture arrives later,
 * so those tests must run the event loop to see it. The link tests swap the URL opener and the
 * failure notice for recorders, and clear them again after use.
 */
#include "AccessibleWalk.h"
#include "SourceFixtures.h"
#include "app/formats/frm_About.h"
#include "app/formats/frm_ConvertOptions.h"
#include "app/formats/frm_Options.h"
#include "media/ModuleLoader.h"
#include "presets/IniFile.h"
#include "presets/untCommon.h"
#include "support/QtEnvironment.h"
#include "support/TestMedia.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace tessaly {
namespace {

// The initialiser runs before main, so the call is made ahead of the first test. Nothing reads the
// pointer, hence maybe_unused. Widgets need a QApplication; a QCoreApplication would not do.
[[maybe_unused]] const auto* const Environment =
    test::AddQtEnvironment<QApplication>("test_dialogs");

// The final slash matters to the prefix test in SetUp: "/media/cdrom0/films/" matches, while
// "/media/cdrom01/" does not.
const std::string CdRomFolder = "/media/cdrom0/";

// Declared early because tests above the definition call it.
void Save(QWidget& widget, const std::string& name);

// Looks through all descendants by object name and type. A missing child is reported by name but
// does not end the test, and null is returned, so callers that dereference the result at once
// depend on the name being there.
template <class T> T* Find(const QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

std::string Text(const QComboBox* list) {
    return list->currentText().toStdString();
}

// The callbacks given to Platform capture the fixture. Dialogs are locals of the test bodies, so
// they are destroyed before the fixture and its recorded values.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test changes its own copy and the shipped file stays as it is. copy_file throws if
        // the target exists, which a new temporary folder rules out.
        std::filesystem::copy_file(TESSALY_RESOURCES_DIR "/Tessaly.ini", Settings);
        std::filesystem::copy_file(TESSALY_RESOURCES_DIR "/VideoFormat.dat", Factory);
        Platform.ShowInformation = [this](const std::string& text) { Shown.push_back(text); };
        // Plays the folder picker. An empty Picked stands for a cancelled picker: the answer is
        // false and the caller's folder is left unchanged.
        Platform.BrowseForFolder = [this](const std::string&, std::string& folder) {
            if (Picked.empty())
                return false;
            folder = Picked;
            return true;
        };
        // Decides by the path's text alone, so neither a drive nor an existing folder is needed.
        Platform.IsCdRom = [](const std::string& path) { return path.starts_with(CdRomFolder); };
    }

    // The file paths are handed over here, so tests that need particular stored values write them
    // before calling this.
    std::unique_ptr<TfrmConvertOptions> NewDialog() {
        return std::make_unique<TfrmConvertOptions>(Settings, Factory, Platform);
    }
    std::string Read(const std::string& section, const std::string& key) const {
        return TIniFile(Settings).ReadString(section, key, "<none>");
    }
    // Reaches the "Options" section only; tests that change a preset's own section use TIniFile
    // directly.
    void Write(const std::string& key, const std::string& value) {
        TIniFile(Settings).WriteString("Options", key, value);
    }

    // Must stay ahead of Settings and Factory: members are initialised in the order declared, and
    // both paths are built from it.
    test::TTempDir Dir;
    std::string Settings = Dir.File("Tessaly.ini");
    std::string Factory = Dir.File("VideoFormat.dat");
    TDialogPlatform Platform;
    // Messages pile up over the whole test, so a count that stays the same proves that a later
    // step showed nothing.
    std::vector<std::string> Shown;
    std::string Picked;
};

TEST_F(Dialogs, ShowsTheCatalogueAndTheSelectedPresetsValues) {
    // The stored number is the zero-based place in the list: 11 selects the twelfth entry, DivX.
    Write("OutputFormat", "11");
    auto dialog = NewDialog();
    EXPECT_EQ(dialog->windowTitle(), "Please select output format");
    auto* presets = Find<QComboBox>(*dialog, "cbxVideoFormat");
    // The eighteen first, the newer ones after them.
    ASSERT_EQ(presets->count(), 29);
    EXPECT_EQ(presets->itemText(0), "MP4 MPEG-4 Video (*.mp4)");
    EXPECT_EQ(presets->itemText(17), "MPEG-2/SVCD/DVD Video (*.mpg)");
    EXPECT_EQ(presets->itemText(28), "MP4, no re-encoding (*.mp4)");
    EXPECT_EQ(presets->currentText(), "DivX Video Format (*.avi)");

    // Entries expected per list. They are fixed choices, not free text, and this preset leaves
    // them all open for change.
    const std::pair<const char*, int> lists[] = {{"cbxFrameSize", 20},    {"cbxVideoBitrate", 18},
                                                 {"cbxFramerate", 8},     {"cbxAudioBitrate", 12},
                                                 {"cbxSampleBitrate", 8}, {"cbxChannels", 2}};
    for (const auto& [name, count] : lists) {
        auto* list = Find<QComboBox>(*dialog, name);
        EXPECT_EQ(list->count(), count) << name;
        EXPECT_FALSE(list->isEditable()) << name;
        EXPECT_TRUE(list->isEnabled()) << name;
    }
    EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxFrameSize")), "640 x 480");
    EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxVideoBitrate")), "1000");
    EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxFramerate")), "25");
    EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxAudioBitrate")), "128");
    EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxSampleBitrate")), "44100");
    EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxChannels")), "Stereo");
    EXPECT_TRUE(Find<QRadioButton>(*dialog, "rbtConvertToSamePath")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(*dialog, "chkOverwrite")->isChecked());
}

// The captions of a dialog's labels, groups and buttons; the stream problems' text aside.
std::vector<std::string> Captions(const QWidget& dialog) {
    // A vector keeps duplicates, so a caption used twice, such as "kbps", has to be expected
    // twice.
    std::vector<std::string> texts;
    for (auto* label : dialog.findChildren<QLabel*>())
        if (label->objectName() != "lblStreamProblems")
            texts.push_back(label->text().toStdString());
    for (auto* group : dialog.findChildren<QGroupBox*>())
        texts.push_back(group->title().toStdString());
    // QAbstractButton takes in push buttons, radio buttons and check boxes in a single pass.
    for (auto* button : dialog.findChildren<QAbstractButton*>())
        texts.push_back(button->text().toStdString());
    // The children come in the order of the object tree. Sorting makes the result independent of
    // how the dialog is put together.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Each Alt+letter reaches one control.
void ExpectUniqueMnemonics(const QWidget& dialog) {
    // Maps each letter to the first caption found with it. Hidden controls count too, so a letter
    // may not be shared with a control that another preset brings up.
    std::map<QChar, std::string> mnemonics;
    for (const std::string& text : Captions(dialog)) {
        const QString caption = QString::fromStdString(text);
        // Looks at the first ampersand; a caption without one, or ending in it, has no letter to
        // check.
        const qsizetype at = caption.indexOf('&');
        if (at < 0 || at + 1 >= caption.size())
            continue;
        // Lower case, since Alt+B and Alt+b are the same key. "Bi&trate:" gives t and "Trac&ks"
        // gives k.
        const QChar key = caption[at + 1].toLower();
        // emplace leaves an existing entry alone and returns false, so on a clash mnemonics[key]
        // still names the earlier caption.
        EXPECT_TRUE(mnemonics.emplace(key, text).second)
            << text << " and " << mnemonics[key] << " share Alt+" << key.toLatin1();
    }
}

TEST_F(Dialogs, ControlsCarryTheProductsTexts) {
    auto dialog = NewDialog();
    // Every text once, "kbps" in both groups; the tracks, loudness and re-encoding controls
    // are there for the newer presets, hidden for this one.
    const std::vector<std::string> expected = {"&Output Format:",
                                               "&Video",
                                               "Frame Size:",
                                               "&Bitrate:",
                                               "kbps",
                                               "&Framerate:",
                                               "fps",
                                               "&Restore Default Settings",
                                               "&Audio",
                                               "Bi&trate:",
                                               "kbps",
                                               "Sample Rate:",
                                               "Hz",
                                               "Channels:",
                                               "&Normalise loudness (EBU R128)",
                                               "Restore &Default Settings",
                                               "Trac&ks",
                                               "R&e-encode only the streams that cannot be copied",
                                               "O&utput Folder",
                                               "&Convert to the same folder as source file",
                                               "Output Folder :",
                                               "...",
                                               "Keep the source fo&lders inside it",
                                               "Overwrite Existing File",
                                               "OK",
                                               "Cancel",
                                               "&Help"};
    // Captions returns its texts sorted, so the expected list, written in reading order, is sorted
    // in a copy before the two are compared.
    EXPECT_EQ(Captions(*dialog), [&] {
        auto sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }());
    ExpectUniqueMnemonics(*dialog);
    // isHidden tells whether the control itself was hidden, which works although the dialog has
    // not been shown. isVisible would be false for every control here.
    for (const char* hidden : {"cbxQuality", "gbxTracks", "chkLoudness"})
        EXPECT_TRUE(Find<QWidget>(*dialog, hidden)->isHidden()) << hidden;
    auto* ok = Find<QPushButton>(*dialog, "btnOK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_TRUE(Find<QLineEdit>(*dialog, "edtOutPath")->isReadOnly());
}

TEST_F(Dialogs, AQualityPresetShowsTheQualityListInPlaceOfTheBitrateList) {
    auto dialog = NewDialog();
    auto* presets = Find<QComboBox>(*dialog, "cbxVideoFormat");
    auto* quality = Find<QComboBox>(*dialog, "cbxQuality");
    auto* bitrate = Find<QComboBox>(*dialog, "cbxVideoBitrate");
    auto* label = Find<QLabel>(*dialog, "lblVideoBitrate");
    ASSERT_EQ(presets->count(), 29);
    // The presets that are set by a quality level instead of a bit rate. The loop ends on 22,
    // which the checks after it rely on.
    for (int preset : {18, 19, 20, 21, 22}) {
        SCOPED_TRACE(preset);
        presets->setCurrentIndex(preset);
        EXPECT_FALSE(quality->isHidden());
        EXPECT_TRUE(bitrate->isHidden());
        EXPECT_EQ(label->text(), "&Quality:");
        // Alt plus the label's letter moves the focus to its buddy. If the buddy did not change
        // with the text, Alt+Q would point at the hidden bit rate list.
        EXPECT_EQ(label->buddy(), quality);
        EXPECT_EQ(Text(quality), "Standard");
        EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxFrameSize")), "Same as source file");
        EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxFramerate")), "Same as source file");
        // Repeated for each preset because the label's letter has changed from B to Q.
        ExpectUniqueMnemonics(*dialog);
    }
    EXPECT_EQ(quality->count(), 4);
    EXPECT_EQ(quality->itemText(0), "Best");
    EXPECT_EQ(quality->itemText(3), "Small");
    quality->setCurrentIndex(0);
    // The controller holds the position in the list, not the text: 0 is "Best".
    EXPECT_EQ(dialog->Controller().Quality, 0);
    TOutputOptions out;
    dialog->Controller().BuildOutputOptions(out);
    // rfind with position 0 can match only at the very start, so this is a prefix test: 0 when the
    // options begin with "crf=24", npos otherwise. The preset is still 22 from the loop.
    EXPECT_EQ(out.ExtOptions.rfind("crf=24\n", 0), 0u) << "VP9's best: " << out.ExtOptions;

    // The restore button of the video group brings back the factory level.
    Find<QPushButton>(*dialog, "btnRestoreVideo")->click();
    EXPECT_EQ(Text(quality), "Standard");

    // One of the eighteen: the bit rate list and its label come back.
    presets->setCurrentIndex(11);
    EXPECT_TRUE(quality->isHidden());
    EXPECT_FALSE(bitrate->isHidden());
    EXPECT_EQ(label->text(), "&Bitrate:");
    EXPECT_EQ(label->buddy(), bitrate);
    EXPECT_EQ(Text(bitrate), "1000");
}

TEST_F(Dialogs, SoundOnlyPresetsOfferTheLoudnessTick) {
    auto dialog = NewDialog();
    auto* presets = Find<QComboBox>(*dialog, "cbxVideoFormat");
    auto* loudness = Find<QCheckBox>(*dialog, "chkLoudness");
    presets->setCurrentIndex(24);
    EXPECT_FALSE(loudness->isHidden());
    EXPECT_FALSE(loudness->isChecked()) << "off by default";
    TOutputOptions out;
    // Built before the tick is touched, to show that no filter is added unless the user asks for
    // it.
    dialog->Controller().BuildOutputOptions(out);
    EXPECT_EQ(out.AudioFilters, "");
    loudness->click();
    dialog->Controller().BuildOutputOptions(out);
    // The loudnorm targets are an integrated loudness of -16 LUFS, a true peak of -1.5 dBTP and a
    // loudness range of 11 LU.
    EXPECT_EQ(out.AudioFilters, "loudnorm=I=-16:TP=-1.5:LRA=11");
    EXPECT_TRUE(out.DisableVideo);
    // The tick was on when the preset changed, and out still holds the filter text from the step
    // before. An empty result shows both that a hidden tick has no effect and that
    // BuildOutputOptions overwrites the old value.
    for (int preset : {0, 18, 26, 27}) {
        presets->setCurrentIndex(preset);
        EXPECT_TRUE(loudness->isHidden()) << preset;
        dialog->Controller().BuildOutputOptions(out);
        EXPECT_EQ(out.AudioFilters, "") << preset;
    }
}

// MP3, AAC, Opus and FLAC make no picture: the video values do not apply to them.
TEST_F(Dialogs, SoundOnlyPresetsDisableTheVideoGroup) {
    auto dialog = NewDialog();
    auto* presets = Find<QComboBox>(*dialog, "cbxVideoFormat");
    auto* video = Find<QGroupBox>(*dialog, "gbxVideo");
    for (int preset = 0; preset < presets->count(); ++preset) {
        presets->setCurrentIndex(preset);
        // The kind of preset is read from its caption, so the loop needs no list of numbers. A
        // sound preset worded differently from these two patterns would be taken for a video one.
        const bool soundOnly = presets->currentText().contains("Audio (*.") ||
                               presets->currentText().startsWith("FLAC Audio");
        // The group box and the controller's flag are checked separately, as one is what the user
        // sees and the other what the logic uses.
        EXPECT_EQ(video->isEnabled(), !soundOnly) << presets->currentText().toStdString();
        EXPECT_EQ(dialog->Controller().VideoEnabled, !soundOnly) << preset;
        EXPECT_TRUE(Find<QGroupBox>(*dialog, "gbxAudio")->isEnabled()) << preset;
    }
}

// Tab starts at the output format and goes down the groups; every control tells a screen
// reader its name.
TEST_F(Dialogs, TabStartsAtTheOutputFormat) {
    auto dialog = NewDialog();
    dialog->show();
    // QApplication::focusWidget is null while no window of the program is active, so the dialog is
    // activated and waited for before the focus is checked.
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    auto* presets = Find<QComboBox>(*dialog, "cbxVideoFormat");
    EXPECT_EQ(QApplication::focusWidget(), presets);
    std::vector<std::string> order;
    QWidget* at = presets;
    // The focus chain is a ring through all widgets of the window, labels and containers included,
    // so the walk ends when it is back at the start. The limit of 40 names, well above the 15
    // expected, stops it if the ring does not lead back.
    do {
        // Keeps what Tab can stop at in this state. The quality list is hidden and the output
        // folder's edit and button are disabled, so they are missing from the expected order.
        if (at->isVisible() && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus))
            order.push_back(at->objectName().toStdString());
        at = at->nextInFocusChain();
    } while (at != presets && order.size() < 40);
    const std::vector<std::string> expected = {"cbxVideoFormat",
                                               "cbxFrameSize",
                                               "cbxVideoBitrate",
                                               "cbxFramerate",
                                               "btnRestoreVideo",
                                               "cbxAudioBitrate",
                                               "cbxSampleBitrate",
                                               "cbxChannels",
                                               "btnRestoreAudio",
                                               "rbtConvertToSamePath",
                                               "rbtConvertToPath",
                                               "chkOverwrite",
                                               "btnOK",
                                               "btnCancel",
                                               "btnHelp"};
    EXPECT_EQ(order, expected);
}

TEST(LanguageNames, AreNamesNotCodes) {
    // Some languages have two three-letter codes, such as "fra" and "fre", and both must give the
    // same name. "und" and an empty code give no name, and an unknown code comes back unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"eng", "English"}, {"fra", "French"},  {"fre", "French"},   {"deu", "German"},
        {"ger", "German"},  {"spa", "Spanish"}, {"jpn", "Japanese"}, {"en", "English"},
        {"und", ""},        {"", ""},           {"qqq", "qqq"}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(LanguageName(code), name) << code;
}

TEST_F(Dialogs, APresetWithoutEditDisablesFiveListsButNotTheVideoBitrate) {
    auto dialog = NewDialog();
    auto* presets = Find<QComboBox>(*dialog, "cbxVideoFormat");
    // A preset with locked values. They are still shown, but cannot be changed, apart from the
    // video bit rate.
    presets->setCurrentIndex(1);
    EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxFrameSize")), "320 x 240");
    EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxVideoBitrate")), "768");
    for (const char* name :
         {"cbxFrameSize", "cbxFramerate", "cbxAudioBitrate", "cbxSampleBitrate", "cbxChannels"})
        EXPECT_FALSE(Find<QComboBox>(*dialog, name)->isEnabled()) << name;
    EXPECT_TRUE(Find<QComboBox>(*dialog, "cbxVideoBitrate")->isEnabled());

    // Going back to an open preset must enable the lists again and reload their values, not just
    // change the selection.
    presets->setCurrentIndex(0);
    EXPECT_TRUE(Find<QComboBox>(*dialog, "cbxFrameSize")->isEnabled());
    EXPECT_EQ(Text(Find<QComboBox>(*dialog, "cbxFrameSize")), "640 x 480");
}

TEST_F(Dialogs, RestoreButtonsBringBackTheFactoryValuesOfTheirGroup) {
    // The settings' preset differs from its factory values, as after a user's save.
    TIniFile(Settings).WriteString("VideoFormat0", "FrameSize", "80 x 60");
    auto dialog = NewDialog();
    auto* frameSize = Find<QComboBox>(*dialog, "cbxFrameSize");
    auto* audioBitrate = Find<QComboBox>(*dialog, "cbxAudioBitrate");
    auto* channels = Find<QComboBox>(*dialog, "cbxChannels");
    EXPECT_EQ(Text(frameSize), "80 x 60");
    // Moves both audio lists away from their factory values, to "32" and "Mono", so that it shows
    // whether the video button touches them.
    audioBitrate->setCurrentIndex(0);
    channels->setCurrentIndex(0);

    // The settings file says "80 x 60" and the factory file "640 x 480", so the result shows which
    // of the two the button reads. The audio choices must survive.
    Find<QPushButton>(*dialog, "btnRestoreVideo")->click();
    EXPECT_EQ(Text(frameSize), "640 x 480");
    EXPECT_EQ(Text(audioBitrate), "32");
    EXPECT_EQ(Text(channels), "Mono");
    EXPECT_EQ(dialog->Controller().AudioBitrate, 0); // the user's choice reached the logic

    Find<QPushButton>(*dialog, "btnRestoreAudio")->click();
    EXPECT_EQ(Text(audioBitrate), "128");
    EXPECT_EQ(Text(channels), "Stereo");
    EXPECT_EQ(Read("VideoFormat0", "FrameSize"), "80 x 60"); // restoring writes nothing
}

TEST_F(Dialogs, FolderChoiceEnablesTheEditAndBrowseButton) {
    // A remembered folder alone does not select it: the dialog still opens with the source's own
    // folder ticked.
    Write("RecentOutputFolder", "/srv/videos/");
    auto dialog = NewDialog();
    auto* same = Find<QRadioButton>(*dialog, "rbtConvertToSamePath");
    auto* other = Find<QRadioButton>(*dialog, "rbtConvertToPath");
    auto* edit = Find<QLineEdit>(*dialog, "edtOutPath");
    auto* browse = Find<QPushButton>(*dialog, "btnOutPath");
    EXPECT_EQ(edit->text(), "Same as source file");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(browse->isEnabled());

    // The edit shows a sentence while the source's folder is chosen, and the remembered path as
    // soon as the other choice is made.
    other->click();
    EXPECT_FALSE(same->isChecked());
    EXPECT_EQ(edit->text(), "/srv/videos/");
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(browse->isEnabled());
    EXPECT_FALSE(dialog->Controller().ConvertToSamePath);

    // Going back must undo all three changes, the text as well as both enabled states.
    same->click();
    EXPECT_FALSE(other->isChecked());
    EXPECT_EQ(edit->text(), "Same as source file");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(browse->isEnabled());
}

TEST_F(Dialogs, BrowsingRefusesACdRomFolder) {
    auto dialog = NewDialog();
    Find<QRadioButton>(*dialog, "rbtConvertToPath")->click();
    auto* edit = Find<QLineEdit>(*dialog, "edtOutPath");
    auto* browse = Find<QPushButton>(*dialog, "btnOutPath");

    // The picker itself succeeds here; it is the dialog that turns the folder down, with one
    // message and the edit left as it was.
    Picked = CdRomFolder + "films/";
    browse->click();
    EXPECT_EQ(Shown, std::vector<std::string>{"Output folder cannot be located in CD-ROM."});
    EXPECT_EQ(edit->text(), "Same as source file");

    // The slash is added so that the picked folder has the same form as the refused one. Shown is
    // not cleared, so a size of 1 means that this choice raised no second message.
    Picked = Dir.Path().string() + "/";
    browse->click();
    EXPECT_EQ(Shown.size(), 1u);
    EXPECT_EQ(edit->text().toStdString(), Picked);
}

TEST_F(Dialogs, OkIsRefusedForACdRomOutputFolder) {
    // The settings bring in a folder that the browse button would have refused, so the check on OK
    // is the one that has to catch it.
    Write("ConvertToSamePath", "0");
    Write("RecentOutputFolder", CdRomFolder);
    auto dialog = NewDialog();
    // Shown first, since a dialog that was never shown is not visible anyway and the checks for
    // staying open and closing would say nothing.
    dialog->show();
    Find<QPushButton>(*dialog, "btnOK")->click();
    EXPECT_EQ(Shown, std::vector<std::string>{
                         "Input folder is located in CD-ROM, please select output folder."});
    EXPECT_TRUE(dialog->isVisible());
    // The dialog's own focusWidget names the child that holds the focus within it, whether or not
    // the window is active. The user is led to the button that can put things right.
    EXPECT_EQ(dialog->focusWidget(), Find<QPushButton>(*dialog, "btnOutPath"));

    Picked = Dir.Path().string() + "/";
    Find<QPushButton>(*dialog, "btnOutPath")->click();
    Find<QPushButton>(*dialog, "btnOK")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// The dialog over a loaded file tells which file it is for and what it holds, with a picture
// from our engine that arrives while the dialog is open.
class SourceDialogs : public Dialogs {
protected:
    // Runs once, before the first test of this suite, so the libraries are bound by the time a
    // probe loads a file.
    static void SetUpTestSuite() { test::BindLibraries(); }

    // Over a file of a picture, two sound tracks and subtitles, at the given preset.
    std::unique_ptr<TfrmConvertOptions> TracksDialog(TAVProbe& probe, int preset) {
        const std::string clip = test::MediaPath("mkv-2audio-subs", "1s", 0, 0, 0, 1.0);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(probe.LoadFile(clip, "")) << probe.LastErrorText();
        auto dialog = NewDialog();
        // The probe belongs to the caller. The tests declare it ahead of the dialog, so it is
        // destroyed after it.
        dialog->SetProbe(&probe);
        // Chosen after the probe is set, so the change of preset is handled with the file's tracks
        // known.
        Find<QComboBox>(*dialog, "cbxVideoFormat")->setCurrentIndex(preset);
        return dialog;
    }

    // A missing label gives an empty string after the failure is recorded, so the remaining checks
    // of the test still run.
    std::string Value(const QWidget& dialog, const char* name) {
        auto* label = Find<QLabel>(dialog, name);
        return label ? label->text().toStdString() : std::string();
    }
};

TEST_F(SourceDialogs, ShowTheFileItsDetailsAndItsPicture) {
    // Size, Rate and the other texts are plain pointers, so whatever they point to must live as
    // long as the table.
    struct TCase {
        std::string File;
        const char* Size;
        const char* Rate;
        const char* Duration; // the start of it
        const char* Tracks;
        QSize Picture; // empty: sound only, no picture asked for
    };
    // Kept in a named string because the table stores its c_str(); a temporary would be gone
    // before the loop reads it.
    const std::string wide = "322 x 180 (shown as 429 x 180)";
    // The first picture follows the shown shape, not the stored one: 429 x 180 at a width of 160
    // is 160 * 180 / 429 = 67 high, where 322 x 180 would give 89. The square cover stays square,
    // and sound without a cover asks for no picture at all.
    const TCase cases[] = {
        {test::AnamorphicClip(),
         wide.c_str(),
         "25 fps",
         "00:00:04.0",
         "Video: mpeg4, 322 x 180 (shown as 429 x 180), 25 fps\nAudio: aac, 44100 Hz, 2 channels",
         {160, 67}},
        {test::SoundWithCover(),
         "none (sound only)",
         "none (sound only)",
         "00:00:02.0",
         "Audio: mp3, 44100 Hz, 2 channels\nCover: mjpeg, 200 x 200",
         {90, 90}},
        {test::SoundAlone(),
         "none (sound only)",
         "none (sound only)",
         "00:00:02.0",
         "Audio: pcm_s16le, 22050 Hz, 1 channel",
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        // Declared inside the loop and ahead of the dialog, so each case starts with a fresh probe
        // that outlasts its dialog.
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(c.File, "")) << probe.LastErrorText();
        auto dialog = NewDialog();
        dialog->SetProbe(&probe);
        dialog->show();
        EXPECT_EQ(dialog->windowTitle(), "Please select output format");
        EXPECT_EQ(Value(*dialog, "lblSourceFile"), std::filesystem::path(c.File).filename());
        EXPECT_EQ(Value(*dialog, "lblSourceSize"), c.Size);
        EXPECT_EQ(Value(*dialog, "lblSourceRate"), c.Rate);
        // Compares the start only, down to the tenth of a second, and leaves the last digits of
        // the duration open.
        EXPECT_TRUE(Value(*dialog, "lblSourceDuration").starts_with(c.Duration))
            << Value(*dialog, "lblSourceDuration");
        EXPECT_EQ(Value(*dialog, "lblSourceTracks"), c.Tracks);
        // Plain findChild, since Find would report a failure for the very absence that is wanted
        // here.
        EXPECT_FALSE(dialog->findChild<QCheckBox*>("chkApplyToAll")) << "one file";
        if (c.Picture.isEmpty()) {
            EXPECT_EQ(Value(*dialog, "lblThumbnail"), "Sound only: no picture");
            EXPECT_TRUE(dialog->Thumbnail().isNull());
            continue;
        }
        // qWaitFor runs the event loop while it waits. The picture is handed over in this thread,
        // so a wait that blocked the thread would not see it arrive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Thumbnail().isNull(); }, 60000));
        // On a screen with a scale factor the pixmap has more pixels than its nominal size, so the
        // expected 160 x 67 is compared in device-independent units.
        EXPECT_EQ(dialog->Thumbnail().deviceIndependentSize().toSize(), c.Picture);
        const QPixmap shown = Find<QLabel>(*dialog, "lblThumbnail")->pixmap();
        EXPECT_EQ(shown.size(), dialog->Thumbnail().size());
        Save(*dialog, "output-format-" + std::filesystem::path(c.File).stem().string());
    }
}

TEST_F(SourceDialogs, ClosingBeforeThePictureIsMadeIsSafe) {
    // The dialog goes at once; its picture is made meanwhile and finds nobody.
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(test::AnamorphicClip(), ""));
    // Each pass destroys its dialog right after the request is made, leaving the request without a
    // receiver.
    for (int i = 0; i < 3; ++i) {
        auto dialog = NewDialog();
        dialog->SetProbe(&probe);
    }
    // The same with a receiver of our own, and one that stays for comparison.
    int gone = 0, kept = 0;
    {
        // Lives to the end of this block only, so it is gone before any posted event is delivered.
        QObject receiver;
        RequestThumbnail(&receiver, test::AnamorphicClip(), {40, 40},
                         [&](const QImage&) { ++gone; });
    }
    QObject receiver;
    // Counts 1 for a real picture and 100 for a null one, so a total of 1 means exactly one
    // delivery with a picture in it. Two deliveries would give 2, and a null one at least 100.
    RequestThumbnail(&receiver, test::AnamorphicClip(), {40, 40},
                     [&](const QImage& picture) { kept += picture.isNull() ? 100 : 1; });
    // The order matters: first the pool's threads finish, then the events they posted are
    // delivered by hand, as no event loop runs here. The other way round, a late result would
    // still be queued when the counts are read.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(kept, 1);
}

TEST_F(SourceDialogs, SeveralFilesOfferToApplyTheChoiceToAll) {
    auto dialog = NewDialog();
    EXPECT_FALSE(dialog->ApplyToAll());
    // Only now does the tick exist; before this the answer is false without one.
    dialog->SetFileCount(3);
    auto* all = Find<QCheckBox>(*dialog, "chkApplyToAll");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->text(), "A&pply to all 3 files");
    EXPECT_FALSE(all->isChecked());
    all->click();
    EXPECT_TRUE(dialog->ApplyToAll());
    // Back to one file, the tick must go at once and the choice with it. No event loop runs before
    // the lookup, so a box that was merely scheduled for deletion would still be found.
    dialog->SetFileCount(1);
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("chkApplyToAll"));
    EXPECT_FALSE(dialog->ApplyToAll());
}

// The source's tracks with a tick each, for the presets that keep every track.
TEST_F(SourceDialogs, TrackTicksReachTheStreamsKept) {
    TAVProbe probe;
    auto dialog = TracksDialog(probe, 20);
    auto* presets = Find<QComboBox>(*dialog, "cbxVideoFormat");
    auto* tracks = Find<QListWidget>(*dialog, "lstTracks");
    EXPECT_FALSE(Find<QWidget>(*dialog, "gbxTracks")->isHidden());
    // One row per stream of the file: the picture, two sound tracks and the subtitles, so that row
    // and stream number agree.
    ASSERT_EQ(tracks->count(), 4);
    EXPECT_EQ(tracks->item(1)->text(), "Audio: vorbis, 44100 Hz, 2 channels, English");
    EXPECT_EQ(tracks->item(2)->text(), "Audio: mp2, 44100 Hz, 2 channels, French");
    for (int i = 0; i < tracks->count(); ++i)
        EXPECT_EQ(tracks->item(i)->checkState(), Qt::Checked) << i;
    using TKept = std::vector<TOutputOptions::TKeptStream>;
    TOutputOptions out;
    dialog->Controller().BuildOutputOptions(out);
    // Each entry is a source stream number and a codec. Under this preset the sound and subtitles
    // are copied, while stream 0 has no codec of its own named.
    EXPECT_EQ(out.KeepStreams, (TKept{{0, ""}, {1, "copy"}, {2, "copy"}, {3, "copy"}}));

    // Unticking a row drops its entry without renumbering the others: 0, 1 and 3 remain, since
    // these are numbers in the source file.
    tracks->item(2)->setCheckState(Qt::Unchecked);
    dialog->Controller().BuildOutputOptions(out);
    EXPECT_EQ(out.KeepStreams, (TKept{{0, ""}, {1, "copy"}, {3, "copy"}}));

    // MP4 takes the subtitles as mov_text; another preset of tracks starts from all ticked.
    presets->setCurrentIndex(18);
    dialog->Controller().BuildOutputOptions(out);
    EXPECT_EQ(out.KeepStreams, (TKept{{0, ""}, {1, ""}, {2, ""}, {3, "mov_text"}}));
    EXPECT_TRUE(Find<QLabel>(*dialog, "lblStreamProblems")->isHidden());
    dialog->show();
    // Waits for the picture so that the screenshot shows it instead of an empty place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Thumbnail().isNull(); }, 60000));
    Save(*dialog, "output-format-quality-tracks");

    // The eighteen leave the choice to the engine.
    presets->setCurrentIndex(11);
    EXPECT_TRUE(Find<QWidget>(*dialog, "gbxTracks")->isHidden());
    // out still lists the four streams from before, so the empty result also shows that the list
    // is cleared and not just left alone.
    dialog->Controller().BuildOutputOptions(out);
    EXPECT_TRUE(out.KeepStreams.empty());
}

TEST_F(SourceDialogs, ACopyIntoMp4SaysWhichStreamsCannotGoInAndOffersToReencodeThem) {
    TAVProbe probe;
    auto dialog = TracksDialog(probe, 28);
    auto* problems = Find<QLabel>(*dialog, "lblStreamProblems");
    auto* fix = Find<QCheckBox>(*dialog, "chkFixStreams");
    EXPECT_FALSE(problems->isHidden());
    EXPECT_FALSE(fix->isHidden());
    EXPECT_TRUE(fix->isChecked());
    // One line for each stream that cannot be copied, in stream order, naming the reason and the
    // remedy. Stream 0 is missing because it can go in as it is.
    EXPECT_EQ(
        problems->text().toStdString(),
        "Stream 1 (Audio: vorbis, 44100 Hz, 2 channels, English) cannot go into MP4 as it is: "
        "MP4 players do not play vorbis in it; only this stream is re-encoded, to AAC.\n"
        "Stream 2 (Audio: mp2, 44100 Hz, 2 channels, French) cannot go into MP4 as it is: "
        "MP4 players do not play mp2 in it; only this stream is re-encoded, to AAC.\n"
        "Stream 3 (Subtitles: subrip, English) cannot go into MP4 as it is: MP4 takes text "
        "subtitles only as mov_text; only this stream is re-encoded, to mov_text.");
    using TKept = std::vector<TOutputOptions::TKeptStream>;
    TOutputOptions out;
    dialog->Controller().BuildOutputOptions(out);
    // Only the streams named in the text get an encoder; the picture keeps "copy".
    EXPECT_EQ(out.KeepStreams, (TKept{{0, "copy"}, {1, "aac"}, {2, "aac"}, {3, "mov_text"}}));
    EXPECT_EQ(out.VideoCodec, "copy");
    dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Thumbnail().isNull(); }, 60000));
    Save(*dialog, "output-format-remux");

    // The tick starts on, so this click turns it off: the text then says that the streams are left
    // out, and only stream 0 stays in the list.
    fix->click();
    EXPECT_NE(problems->text().indexOf("mov_text; it is left out."), -1)
        << problems->text().toStdString();
    dialog->Controller().BuildOutputOptions(out);
    EXPECT_EQ(out.KeepStreams, (TKept{{0, "copy"}})) << "the rest is left out";

    // Into MKV everything goes as it is.
    Find<QComboBox>(*dialog, "cbxVideoFormat")->setCurrentIndex(27);
    EXPECT_TRUE(problems->isHidden());
    EXPECT_TRUE(fix->isHidden());
}

TEST_F(SourceDialogs, ScreenReadersFindEveryControlNamed) {
    TAVProbe probe;
    // The remux preset, the stream problems and the count of three together bring up controls that
    // are hidden or absent by default, so the walk meets them as well.
    auto dialog = TracksDialog(probe, 28);
    dialog->SetFileCount(3);
    dialog->show();
    // ADD_FAILURE does not stop the loop, so one run lists every control without a name.
    for (const std::string& missing : test::Unnamed(dialog.get(), test::DescribedRoles))
        ADD_FAILURE() << "output format: " << missing;
    TfrmOptions options(Settings, Factory, Platform);
    options.show();
    // The page that is not current is hidden, so each is brought to the front before it is walked.
    for (int page = 0; page < 2; ++page) {
        Find<QTabWidget>(options, "PageControl1")->setCurrentIndex(page);
        for (const std::string& missing : test::Unnamed(&options, test::DescribedRoles))
            ADD_FAILURE() << "options page " << page << ": " << missing;
    }
    TfrmAbout about;
    about.show();
    for (const std::string& missing : test::Unnamed(&about, test::DescribedRoles))
        ADD_FAILURE() << "about: " << missing;
}

TEST_F(Dialogs, OptionsApplyThenCancelKeepsWhatApplySaved) {
    // Stored beforehand and not touched in the dialog, to show that Apply writes an unchanged
    // option back as it was.
    TIniFile(Settings).WriteBool("Options", "DeleteSourceWhenDone", true);
    TfrmOptions options(Settings, Factory, Platform);
    options.show();
    EXPECT_EQ(options.windowTitle(), "Options");
    auto* pages = Find<QTabWidget>(options, "PageControl1");
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), "General");
    EXPECT_EQ(pages->tabText(1), "Advanced");
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(Find<QCheckBox>(options, "chkDeleteSource")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(options, "chkOpenFolder")->isChecked());
    auto* simultaneous = Find<QSpinBox>(options, "spnSimultaneous");
    EXPECT_EQ(simultaneous->value(), DefaultSimultaneous()) << "one per core, as the CLI";

    // The embedded dialog shows in the page without buttons of its own.
    TfrmConvertOptions* general = options.GeneralPage();
    // The options dialog is on screen here, so isVisible speaks for the embedded page too. Not
    // being a window means it is drawn inside the tab.
    EXPECT_TRUE(general->isVisible());
    EXPECT_FALSE(general->isWindow());
    for (const char* name : {"btnOK", "btnCancel", "btnHelp"})
        EXPECT_FALSE(Find<QPushButton>(*general, name)->isVisible()) << name;

    // Everything up to the Apply click must be found in the file afterwards.
    Find<QComboBox>(*general, "cbxVideoFormat")->setCurrentIndex(10);
    Find<QComboBox>(*general, "cbxFrameSize")->setCurrentText("720 x 576");
    Find<QCheckBox>(*general, "chkOverwrite")->click();
    Find<QCheckBox>(options, "chkOpenFolder")->click();
    simultaneous->setValue(3);
    Find<QPushButton>(options, "btnApply")->click();
    EXPECT_TRUE(options.isVisible());

    // Changes made after Apply, which Cancel must drop: the file keeps 3 and not 5, "720 x 576"
    // and not "80 x 60", and the shutdown option stays off.
    Find<QCheckBox>(options, "chkShutdown")->click();
    simultaneous->setValue(5);
    Find<QComboBox>(*general, "cbxFrameSize")->setCurrentText("80 x 60");
    Find<QPushButton>(options, "btnCancel")->click();
    EXPECT_FALSE(options.isVisible());

    EXPECT_EQ(Read("Options", "OutputFormat"), "10");
    EXPECT_EQ(Read("Options", "OverwriteExistFile"), "1");
    EXPECT_EQ(Read("VideoFormat10", "FrameSize"), "720 x 576");
    EXPECT_EQ(Read("Options", "OpenFolderWhenDone"), "1");
    EXPECT_EQ(Read("Options", "DeleteSourceWhenDone"), "1");
    // The key is spelled this way in the settings file, and the test has to read exactly that key.
    EXPECT_EQ(Read("Options", "ShunDownWhenDone"), "0");
    EXPECT_EQ(Read("Options", "SimultaneousConversions"), "3");
    EXPECT_EQ(LoadOptions(Settings).SimultaneousConversions, 3);
    // Writes a count below the allowed range straight into the file, past the spin box, to show
    // that LoadOptions raises 0 to 1.
    TIniFile(Settings).WriteString("Options", "SimultaneousConversions", "0");
    EXPECT_EQ(LoadOptions(Settings).SimultaneousConversions, 1) << "at least one";
}

TEST_F(Dialogs, OptionsOkSavesAndCloses) {
    TfrmOptions options(Settings, Factory, Platform);
    options.show();
    Find<QCheckBox>(options, "ckbDelWhenCanceled")->click();
    Find<QPushButton>(options, "btnOK")->click();
    EXPECT_FALSE(options.isVisible());
    EXPECT_EQ(options.result(), QDialog::Accepted);
    EXPECT_EQ(Read("Options", "DelFileWhenCanceled"), "1");
}

TEST_F(Dialogs, OptionsReportAFailedWriteAndStayOpenOnOk) {
    // The folder is not created, so a file in it cannot be opened for writing, whatever rights the
    // user running the test has.
    const std::string unwritable = Dir.File("missing-folder/Tessaly.ini");
    TfrmOptions options(unwritable, Factory, Platform);
    std::vector<std::string> errors;
    // Collects the messages here, so that a failed write does not wait for someone to close a
    // message box.
    options.SetErrorReporter([&](const std::string& text) { errors.push_back(text); });
    options.show();

    Find<QPushButton>(options, "btnApply")->click();
    Find<QPushButton>(options, "btnOK")->click();
    // One message for Apply and one for OK, both with the full path. After a failed save, OK must
    // not close the dialog, or the user's changes would be lost.
    EXPECT_EQ(errors, std::vector<std::string>(2, "Unable to write to " + unwritable));
    EXPECT_TRUE(options.isVisible());
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

TEST_F(Dialogs, EscapeInTheEmbeddedPageClosesTheOptionsDialogNotThePage) {
    TfrmOptions options(Settings, Factory, Platform);
    options.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the embedded page, as if the focus were inside it. A QDialog rejects itself
    // on Escape by default, which would hide the page and leave an empty tab in an open options
    // dialog.
    QApplication::sendEvent(options.GeneralPage(), &escape);
    EXPECT_FALSE(options.isVisible());
    EXPECT_EQ(options.result(), QDialog::Rejected);
    // The surrounding dialog is closed by now, so isVisible would be false in any case; isHidden
    // tells whether the page itself was hidden.
    EXPECT_FALSE(options.GeneralPage()->isHidden());
}

// Stands in for the desktop: addresses are recorded in the order they are asked for, and nothing
// is really opened.
class Links : public ::testing::Test {
protected:
    void SetUp() override {
        SetUrlOpener([this](const QUrl& url) {
            Opened.push_back(url);
            // Read at the time of the call, so a test can set Opens to false after SetUp and play
            // a desktop that has no program for the link.
            return Opens;
        });
        SetOpenFailureNotice([this](const QString& text) { Notices.push_back(text); });
    }
    // The two callbacks capture this fixture but are held outside it. They must be cleared before
    // it is destroyed, or the next link opened would call into a dead object.
    void TearDown() override {
        SetUrlOpener(nullptr);
        SetOpenFailureNotice(nullptr);
    }

    bool Opens = true;
    std::vector<QUrl> Opened;
    std::vector<QString> Notices;
};

TEST_F(Links, OpenTheDocumentsBesideTheProgramAndTheTwoAddresses) {
    OpenHelp();
    OpenFaq();
    OpenLicense();
    OpenHomePage();
    OpenContactUs();
    // ASSERT, because the lines below index up to Opened[4] and must not run on a shorter list.
    ASSERT_EQ(Opened.size(), 5u);
    const QString folder = QString::fromStdString(ProgramFolder()) + "/";
    EXPECT_EQ(Opened[0], QUrl::fromLocalFile(folder + "Tessaly.html"));
    EXPECT_EQ(Opened[1], QUrl::fromLocalFile(folder + "faq.htm"));
    EXPECT_EQ(Opened[2], QUrl::fromLocalFile(folder + "License.txt"));
    // The first three are local files and must really lie in the program folder, not just have
    // well-formed addresses.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::filesystem::is_regular_file(Opened[i].toLocalFile().toStdString()))
            << Opened[i].toString().toStdString();
    EXPECT_EQ(Opened[3], QUrl("https://github.com/tessaly-app/tessaly"));
    EXPECT_EQ(Opened[4].scheme(), "https");
    EXPECT_EQ(Opened[4].host(), "github.com");
    EXPECT_EQ(Opened[4].path(), "/tessaly-app/tessaly/issues/new");
    // The title travels percent-encoded in the address; FullyDecoded turns it back into the text a
    // person reads.
    EXPECT_EQ(QUrlQuery(Opened[4]).queryItemValue("title", QUrl::FullyDecoded),
              "Question for Tessaly (web)");
    EXPECT_TRUE(Notices.empty()) << "nothing to say when the desktop opened them";
}

TEST_F(Links, WhenNothingOpensALinkTheUserIsToldWhereItIs) {
    Opens = false;
    const QString folder = QString::fromStdString(ProgramFolder()) + "/";
    // Plain function pointers are enough, as the link functions take no arguments. The expected
    // texts give the full path or address, with the encoding left in, so it can be copied in one
    // piece.
    const struct {
        void (*Open)();
        QString Text;
    } cases[] = {
        {OpenHelp, "No web browser is set up to open Tessaly.html. Open it yourself: " + folder +
                       "Tessaly.html"},
        {OpenFaq,
         "No web browser is set up to open faq.htm. Open it yourself: " + folder + "faq.htm"},
        {OpenLicense, "No text viewer is set up to open License.txt. Open it yourself: " + folder +
                          "License.txt"},
        {OpenHomePage, "No web browser is set up to open the home page. Open it yourself: "
                       "https://github.com/tessaly-app/tessaly"},
        {OpenContactUs,
         "No web browser is set up to open the project's issues page. Open it yourself: "
         "https://github.com/tessaly-app/tessaly/issues/"
         "new?title=Question%20for%20Tessaly%20(web)"},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that the size checks one notice per link. Opened is left to
        // grow, as the total is compared after the loop.
        Notices.clear();
        c.Open();
        ASSERT_EQ(Notices.size(), 1u) << c.Text.toStdString();
        EXPECT_EQ(Notices[0], c.Text);
    }
    EXPECT_EQ(Opened.size(), std::size(cases)) << "each link was offered to the desktop first";
}

TEST(ShippedFiles, FoundBesideTheProgramOrInTheInstalledDataFolder) {
    test::TTempDir dir;
    namespace fs = std::filesystem;
    // Creates the parent folders first, since an ofstream does not create them and would write
    // nothing.
    const auto write = [&](const std::string& name) {
        fs::create_directories(fs::path(dir.File(name)).parent_path());
        std::ofstream(dir.File(name)) << "<html></html>";
    };
    write("build/app/Tessaly.html");
    write("prefix/share/tessaly/Tessaly.html");
    // Two program folders without the file: one with an installed data folder beside it, the other
    // with nothing at all.
    fs::create_directories(dir.File("prefix/bin"));
    fs::create_directories(dir.File("bare/bin"));
    const struct {
        const char* Program;
        const char* Found;
    } cases[] = {
        {"build/app", "build/app/Tessaly.html"},             // the build tree
        {"prefix/bin", "prefix/share/tessaly/Tessaly.html"}, // installed
        {"bare/bin", "bare/share/tessaly/Tessaly.html"}, // nowhere: where it belongs, to be named
    };
    // The file beside the program is looked for first, then ../share/tessaly. The last case finds
    // neither and still gets the installed place, so that a message can name it. The result is
    // compared as a path text, so it must come back without any "..".
    for (const auto& c : cases)
        EXPECT_EQ(ShippedFile("Tessaly.html", dir.File(c.Program)), dir.File(c.Found)) << c.Program;
}

// A QLabel has no click() of its own, so the mouse press and release are sent to it by hand, at
// its centre.
void Click(QWidget* widget) {
    const QPointF centre = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // By the time of a release the button is up, so the set of buttons still held is empty, while
    // the button that caused the event is still the left one.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

TEST_F(Links, AboutShowsTheProductAndOpensItsLinks) {
    TfrmAbout about;
    about.show();
    EXPECT_EQ(about.windowTitle(), "About Velto Tessaly");
    EXPECT_EQ(Find<QLabel>(about, "lblSoftwareName")->text(), "Velto Tessaly (Ver 3.00)");
    // The licence as License.txt states it, with nothing that contradicts it.
    const QString rights = Find<QLabel>(about, "lblCopyright")->text();
    EXPECT_TRUE(rights.contains("MIT License")) << rights.toStdString();
    EXPECT_FALSE(rights.contains("All rights reserved")) << rights.toStdString();
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    auto* home = Find<QLabel>(about, "lblHomePage");
    auto* contact = Find<QLabel>(about, "lblContactUs");
    EXPECT_EQ(home->text(), "https://github.com/tessaly-app/tessaly");
    EXPECT_EQ(home->toolTip(), "Visit our HomePage");
    EXPECT_EQ(home->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(home->font().underline());
    EXPECT_EQ(contact->text(), "https://github.com/tessaly-app/tessaly/issues");
    EXPECT_EQ(contact->toolTip(), "Contact us");
    EXPECT_EQ(Find<QPushButton>(about, "btnLicense")->text(), "&License");
    auto* ok = Find<QPushButton>(about, "btnOK");
    EXPECT_TRUE(ok->isDefault());

    // The order of the three clicks gives the order in Opened that is checked below.
    Click(home);
    Click(contact);
    Find<QPushButton>(about, "btnLicense")->click();
    ASSERT_EQ(Opened.size(), 3u);
    EXPECT_EQ(Opened[0].toString(), "https://github.com/tessaly-app/tessaly");
    // The label shows the list of issues, but the click leads to the form for a new one.
    EXPECT_EQ(Opened[1].path(), "/tessaly-app/tessaly/issues/new");
    EXPECT_TRUE(Opened[2].toLocalFile().endsWith("/License.txt"));

    ok->click();
    EXPECT_FALSE(about.isVisible());
}

// Pictures of the dialogs for people to look at, in the build tree.
void Save(QWidget& widget, const std::string& name) {
    std::filesystem::create_directories(TESSALY_SCREENSHOT_DIR);
    const std::string path = std::string(TESSALY_SCREENSHOT_DIR "/") + name + ".png";
    // Removes the picture of an earlier run, so that the file checked below can only come from
    // this one.
    std::filesystem::remove(path);
    // grab draws the widget and its children into a pixmap, without the window frame or anything
    // lying over it.
    const QPixmap picture = widget.grab();
    // ASSERT ends this function only; the calling test carries on after a failed save.
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
    // A crude check against a picture that was hardly written at all.
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
    // Read back from the disk to show that it decodes. The widget's size is in logical units, so
    // it is multiplied by the pixel ratio: 400 x 300 at a ratio of 2 must give 800 x 600.
    const QImage image(QString::fromStdString(path));
    EXPECT_EQ(image.size(), widget.size() * widget.devicePixelRatio()) << path;
}

TEST_F(Dialogs, ScreenshotsOfTheDialogs) {
    auto dialog = NewDialog();
    dialog->show();
    Save(*dialog, "output-format");

    TfrmOptions options(Settings, Factory, Platform);
    options.show();
    Save(options, "options-general");
    // Saved page by page, as a picture holds only the tab that is in front.
    Find<QTabWidget>(options, "PageControl1")->setCurrentIndex(1);
    Save(options, "options-advanced");

    TfrmAbout about;
    about.show();
    Save(about, "about");
}

} // namespace
} // namespace tessaly
