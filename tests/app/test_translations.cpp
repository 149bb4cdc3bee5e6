// The window in the desktop's language: German from the environment (LC_ALL, as the test's
// CTest registration sets it), French asked for by name; English, the source, without one.
#include "app/formats/frm_About.h"
#include "app/formats/frm_Options.h"
#include "app/frm_Main.h"
#include "app/frm_Shutdown.h"
#include "support/QtEnvironment.h"
#include "support/TestMedia.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to sit in the
// namespace of QString itself, which these macros open when Qt is built with one. Failed
// comparisons then show the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tessaly {
namespace {

// Nothing reads this pointer; it exists so that its initialiser registers the environment during
// static initialisation, before the tests run.
[[maybe_unused]] const auto* const Environment =
    test::AddQtEnvironment<TApplication>("test_translations");

// A main window whose dialogs are answered from the members here. The callbacks capture this, so
// the object has to stay where it was built. Window is declared last and so destroyed first, while
// the messages, the queue and the folder that it can reach still exist.
struct TWindow {
    std::vector<QString> Messages;
    std::deque<QString> FilesToOpen;
    test::TTempDir Dir;
    std::unique_ptr<TfrmMain> Window;

    TWindow() {
        TMainPlatform p;
        p.ShowMessage = [this](QMessageBox::Icon, const QString& text) {
            Messages.push_back(text);
        };
        // Each call hands out one queued file. An empty queue answers false and leaves the list
        // untouched, like a cancelled dialog.
        p.OpenFile = [this](const QString&, const QString&, QStringList& files) {
            if (FilesToOpen.empty())
                return false;
            files = QStringList{FilesToOpen.front()};
            FilesToOpen.pop_front();
            return true;
        };
        p.Confirm = [](const QString&) { return false; };
        // Accepts each file without a dialog: its streams are copied, not encoded, into the
        // temporary folder.
        p.ChooseOutputFormat = [this](TAVProbe& probe, TInputOptions& in, TOutputOptions& out,
                                      TFormatChoice&) {
            in.FileName = probe.FileName();
            out.FileName = Dir.File("Ausgabe.mkv");
            out.VideoCodec = out.AudioCodec = "copy";
            return true;
        };
        // The window works on a copy in the temporary folder, so what it saves at that path leaves
        // the resource file alone.
        std::filesystem::copy_file(TESSALY_RESOURCES_DIR "/Tessaly.ini", Dir.File("Tessaly.ini"));
        Window = std::make_unique<TfrmMain>(p, Dir.File("Tessaly.ini"), "");
        Window->show();
    }
    // Looks up by object name and type together. A miss records a failure with the name, and null
    // is still returned.
    template <class T> T* Child(const char* name) {
        T* child = Window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString Header(int column) {
        return Child<QTreeView>("vt")->model()->headerData(column, Qt::Horizontal).toString();
    }
    // The name is queued before the click, because mouseClick returns only after the click has
    // been handled, and by then OpenFile must have had a file to give.
    void Add(const std::string& file) {
        FilesToOpen.push_back(QString::fromStdString(file));
        QTest::mouseClick(Child<QWidget>("btnAdd"), Qt::LeftButton);
    }
    // An Add of a file that is not there: the window says so.
    QString MissingFileMessage() {
        // With no message at all the result is an empty string, so the caller's comparison fails
        // instead of reading the back of an empty vector.
        Add(Dir.File("missing.avi"));
        return Messages.empty() ? QString() : Messages.back();
    }
};

// Pictures of the translated window and dialogs for people to look at, in the build tree.
void Save(QWidget& widget, const std::string& name) {
    widget.show();
    std::filesystem::create_directories(TESSALY_SCREENSHOT_DIR);
    const QString path = QString::fromStdString(TESSALY_SCREENSHOT_DIR "/" + name + ".png");
    EXPECT_TRUE(widget.grab().save(path, "PNG")) << path.toStdString();
}

class Translations : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }
    // Installed translations outlive a test, so the C locale is put in after each one; French
    // could otherwise still be in place when the English test starts.
    void TearDown() override { InstallTranslations(QLocale::c()); }
};

TEST_F(Translations, TheWindowFollowsTheDesktopsLanguage) {
    ASSERT_EQ(QLocale::system().language(), QLocale::German) << "LC_ALL=de_DE.UTF-8 is set";
    // Installed before the window is built, so that texts fetched during construction are already
    // German.
    ASSERT_TRUE(InstallTranslations(QLocale::system()));
    TWindow w;
    EXPECT_EQ(w.Header(0), "Eingabedatei");
    EXPECT_EQ(w.Header(2), "Quellgröße");
    EXPECT_EQ(w.Child<QAction>("actAdd")->text(), "Hinzufügen");
    EXPECT_EQ(w.Child<QAction>("actStart")->toolTip(), "Konvertierung starten");
    EXPECT_EQ(w.Child<QWidget>("btnStart")->accessibleDescription(),
              "Die Konvertierung der Dateien der Liste starten (F9)");
    EXPECT_EQ(w.Child<QLabel>("LabelFile")->text(), "Datei");
    EXPECT_EQ(w.Child<QMenu>("pmActions")->accessibleName(), "Aktionen");
    EXPECT_EQ(w.Child<QAction>("mniAbout")->text(), "Über " + QString::fromStdString(ProductName));
    const QString missing = QString::fromStdString(w.Dir.File("missing.avi"));
    // The frame is the window's, in German; the reason is the engine's, in English.
    EXPECT_EQ(w.MissingFileMessage(),
              missing + " kann nicht hinzugefügt werden:\nno such file or directory");
    // The longer captions fit as the English ones do, every column in sight.
    w.Add(test::MediaPath("mp4-h264-aac", "short", 320, 240, 25, 0.6));
    auto* list = w.Child<QTreeView>("vt");
    ASSERT_TRUE(list->isVisible());
    // Two conditions together: no column is narrower than its caption needs, and the widths added
    // up do not exceed the viewport, so no column is reached only by scrolling.
    int used = 0;
    for (int c = 0; c < list->model()->columnCount(); ++c) {
        EXPECT_GE(list->header()->sectionSize(c), list->header()->sectionSizeHint(c))
            << "cut: " << w.Header(c).toStdString();
        used += list->header()->sectionSize(c);
    }
    EXPECT_LE(used, list->viewport()->width());
    Save(*w.Window, "main_window_de");
    TfrmOptions options(w.Dir.File("Tessaly.ini"), TESSALY_RESOURCES_DIR "/Tessaly.ini",
                        TfrmConvertOptions::DesktopPlatform(nullptr));
    Save(options, "options-general_de");
    // Tabs count from 0, so this turns to the second page before the next picture.
    options.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
    Save(options, "options-advanced_de");
}

TEST_F(Translations, TheDialogsSpeakFrench) {
    ASSERT_TRUE(InstallTranslations(QLocale(QLocale::French, QLocale::France)));
    TWindow w;
    EXPECT_EQ(w.Header(4), "Progression");
    EXPECT_EQ(w.Child<QLabel>("LabelHelp")->text(), "Aide");
    // The 30 given here is the number the French sentence below has to contain.
    TfrmShutdown shutdown(nullptr, 30);
    EXPECT_EQ(shutdown.findChild<QLabel*>("lblCountdown")->text(),
              "Tous les fichiers sont convertis. L’ordinateur s’éteindra dans 30 secondes.");
    TfrmOptions options(w.Dir.File("Tessaly.ini"), TESSALY_RESOURCES_DIR "/Tessaly.ini",
                        TfrmConvertOptions::DesktopPlatform(nullptr));
    EXPECT_EQ(options.windowTitle(), "Options");
    EXPECT_EQ(options.findChild<QTabWidget*>("PageControl1")->tabText(1), "Avancé");
    Save(options, "options-general_fr");
}

// Without a translation for the language the source texts show: English stays as written.
TEST_F(Translations, EnglishIsTheSource) {
    // False reports that nothing was installed; the window is still built, to show that it works
    // without a translation.
    EXPECT_FALSE(InstallTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
    TWindow w;
    EXPECT_EQ(w.Header(0), "Input File");
    EXPECT_EQ(w.Child<QAction>("actStart")->toolTip(), "Start Converting");
}

} // namespace
} // namespace tessaly
