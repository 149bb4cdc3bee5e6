#include "AccessibleWalk.h"
#include "SourceFixtures.h"
#include "app/OffThread.h"
#include "app/QtBackends.h"
#include "app/QueueFile.h"
#include "app/SingleInstance.h"
#include "app/formats/frm_About.h"
#include "app/frm_Main.h"
#include "media/Thumbnail.h"
#include "presets/IniFile.h"
#include "presets/frm_ConvertOptionsLogic.h"
#include "support/QtEnvironment.h"
#include "support/TestMedia.h"
#include "tools/mkmedia/MediaWriter.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to live in the
// namespace of QString. The macros open Qt's own namespace when Qt was built with one and expand
// to nothing otherwise, which makes the overload visible in both builds.
QT_BEGIN_NAMESPACE
// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// How much longer the window's thread may work at a stretch in a sanitizer's build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int64_t SanitizerSlowdown = 10;
#else
constexpr int64_t SanitizerSlowdown = 1;
#endif

int64_t ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Ours, so exceptions reaching the loop are caught; while watched, it keeps the longest
// processor time the window's thread spent on one event, less the events handled inside it:
// how long the window stayed deaf to the user, whatever else the machine runs.
class TWatchedApplication : public TApplication {
public:
    using TApplication::TApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!Watching || QThread::currentThread() != thread())
            return TApplication::notify(receiver, event);
        const int64_t start = ThreadCpuNs();
        Inner.push_back(0);
        const bool handled = TApplication::notify(receiver, event);
        const int64_t spent = ThreadCpuNs() - start;
        Longest = std::max(Longest, spent - Inner.back());
        Inner.pop_back();
        if (!Inner.empty())
            Inner.back() += spent;
        return handled;
    }
    static void Watch() {
        Longest = 0;
        Watching = true;
    }
    // The longest in ms since Watch.
    static double Unwatch() {
        Watching = false;
        return double(Longest) / 1e6;
    }

private:
    static inline std::atomic<bool> Watching{false};
    static inline int64_t Longest = 0;
    std::vector<int64_t> Inner;
};

// One application object for the program.
[[maybe_unused]] const auto* const Environment =
    test::AddQtEnvironment<TWatchedApplication>("test_main_window");
// File sizes are checked with English separators.
[[maybe_unused]] const bool English =
    (QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)), true);

// The desktop as the window sees it: every dialog and after-run action only records.
struct TDesktop {
    std::vector<std::pair<QMessageBox::Icon, QString>> Messages;
    std::deque<QString> FilesToOpen;    // one file at each open dialog
    std::deque<QStringList> Selections; // or several, taken first
    QString OpenTitle, OpenFilter;
    std::vector<std::string> Chosen; // the probe's file at each output format dialog
    std::vector<int> Offered;        // and how many files it was offered for
    std::vector<std::string> Roots;  // and the folder holding all of that Add's files
    // Fills the records as the dialog would; returns false for Cancel.
    std::function<bool(const TAVProbe&, TInputOptions&, TOutputOptions&)> Chooser;
    // The user ticks "apply to all": the files that follow get their records from Chooser.
    bool ApplyToAll = false;
    int OptionsShown = 0, AboutShown = 0, PowerOffs = 0;
    std::vector<QString> Questions;
    bool Answer = true;
    // The texts of the waits shown while a source opened, and what the user does at each.
    std::vector<QString> Waiting;
    std::function<void(std::function<void()> cancel)> OnWaiting;
    std::vector<std::pair<QString, QString>> Texts;
    std::function<void()> OnOptions;
    std::vector<QString> Trashed, Folders;
    std::function<void()> OnMessage;

    TMainPlatform Platform() {
        TMainPlatform p;
        p.ShowMessage = [this](QMessageBox::Icon icon, const QString& text) {
            Messages.emplace_back(icon, text);
            // The box is open while this runs.
            if (OnMessage)
                OnMessage();
        };
        p.OpenFile = [this](const QString& title, const QString& filter, QStringList& files) {
            OpenTitle = title;
            OpenFilter = filter;
            if (!Selections.empty()) {
                files = Selections.front();
                Selections.pop_front();
                return true;
            }
            if (FilesToOpen.empty())
                return false;
            files = QStringList{FilesToOpen.front()};
            FilesToOpen.pop_front();
            return true;
        };
        p.ChooseOutputFormat = [this](TAVProbe& probe, TInputOptions& in, TOutputOptions& out,
                                      TFormatChoice& choice) {
            Chosen.push_back(probe.FileName());
            Offered.push_back(choice.Files);
            Roots.push_back(choice.TreeRoot);
            if (ApplyToAll)
                choice.Repeat = [this](const TAVProbe& next, TInputOptions& i, TOutputOptions& o) {
                    Chooser(next, i, o);
                };
            return Chooser(probe, in, out);
        };
        p.ShowOptions = [this] {
            ++OptionsShown;
            if (OnOptions)
                OnOptions();
        };
        p.ShowAbout = [this] { ++AboutShown; };
        p.ShowWaiting = [this](const QString& text, std::function<void()> cancel) {
            Waiting.push_back(text);
            if (OnWaiting)
                OnWaiting(std::move(cancel));
            return std::shared_ptr<void>();
        };
        p.ShowText = [this](const QString& title, const QString& text) {
            Texts.emplace_back(title, text);
        };
        p.Confirm = [this](const QString& text) {
            Questions.push_back(text);
            return Answer;
        };
        p.MoveToTrash = [this](const QString& path) {
            Trashed.push_back(path);
            return true;
        };
        p.OpenFolder = [this](const QString& folder) { Folders.push_back(folder); };
        p.PowerOff = [this] { ++PowerOffs; };
        return p;
    }
};

// Written out in full instead of derived from OpenDialogFilter, so that a change to the shipped
// filter shows up. It holds ten pairs of description and patterns, separated by '|'. The patterns
// "*mpg" and "*asf" lack a dot; they are compared as they stand.
const char* const PartFilter =
    "Video files "
    "(*.avi;*.mpeg;*.mpg;*.wmv;*.qt;*.mpm;*.mpv;*.mpa;*.mov;*.dvr-ms;*.mp3;*.ac3;*.aac;*.m4a)|*."
    "avi;"
    "*.mpeg;*.mpg;*.wmv;*.qt;*.mpm;*.mpv;*.mpa;*.mov;*.vob;*.mp4;*.3gp;*.3g2;*.mod;*.asf;*.dv;*."
    "flv;"
    "*.dvr-ms;*.mp3;*.ac3;*.aac;*.m4a|AVI files (*.avi)|*.avi|MPEG files "
    "(*.mpeg;*.mpg;*.mpm;*.mpv;*.mpa)|*.mpeg;*mpg;*.mpm;*.mpv;*.mpa;*.mod;*.vob|WMV files "
    "(*.wmv;*.asf;*.wma)|*.wmv;*asf;*.wma|Quick Time files (*.qt;*.mov)|*.qt;*.mov|MPEG-4 files "
    "(*.mp4;*.3gp;*.3g2)|*.mp4;*.3gp;*.3g2;*.m4v|VOB files (*.vob)|*.vob|Microsoft Recorded TV "
    "Show (*.dvr-ms)|*.dvr-ms|Audio files (*.mp3;*.ac3;*.aac;*.m4a)|*.mp3;*.ac3;*.aac;*.m4a|All "
    "files (*.*)|*.*";

// The same arguments at each call give the same path, which tests rely on when they compare a
// row's input with ShortClip(). Its file stem is "mp4-h264-aac-short", as the output names in the
// tests of removed rows show.
std::string ShortClip() {
    return test::MediaPath("mp4-h264-aac", "short", 320, 240, 25, 0.6);
}

// Used with RealTime where a test must act while a row is still converting: the clip then lasts
// long enough for a pause, a stop or a question to fall inside the run.
std::string TwoSecondClip() {
    return test::MediaPath("mp4-h264-aac");
}

class MainWindow : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The binding is shared by the process, so the
    // test that unloads the libraries has to bind them again at its end.
    static void SetUpTestSuite() { test::BindLibraries(); }

    void SetUp() override {
        // The shipped catalogue: an Add checks it has output formats to offer.
        Settings = Dir.File("Tessaly.ini");
        // With its default options copy_file throws when the target exists; here the temporary
        // folder is new, so the copy is the first file of that name. It has to be there before the
        // window is built on it.
        fs::copy_file(TESSALY_RESOURCES_DIR "/Tessaly.ini", Settings);
        // One file at a time, as the queue's own order shows best; tests of several at once
        // say so.
        SaveOptions(Settings, {false, false, false, false, 1});
        // Stands in for a user who accepts the dialog. It runs during the Add, so RealTime and
        // Tweak must be set before AddFile: changing them later has no effect on rows already in
        // the list.
        Desktop.Chooser = [this](const TAVProbe& probe, TInputOptions& in, TOutputOptions& out) {
            in.FileName = probe.FileName();
            // The counter makes each output name unique, even when one source is added several
            // times: three Adds of the short clip give "mp4-h264-aac-short_1.mkv", "_2" and "_3".
            // It isn't lowered when a row is removed, so the number tells which Add a row came
            // from.
            out.FileName = Dir.File(fs::path(in.FileName).stem().string() + "_" +
                                    std::to_string(++Outputs) + ".mkv");
            // Stream copy spares decoding and encoding, which keeps the runs short. A test that
            // needs the content decoded replaces both codecs through Tweak.
            out.VideoCodec = "copy";
            out.AudioCodec = "copy";
            // FFmpeg's "re" option reads the input at its native rate, so a clip takes about as
            // long to convert as it plays. Without it a copy could be over before the test clicks
            // Stop or Pause.
            if (RealTime)
                in.ExtOptions = "re=";
            // Runs last so that it can override anything set above, including the output name and
            // the input options.
            if (Tweak)
                Tweak(in, out);
            return true;
        };
        // Built without a queue path. Tests of the saved queue replace this window with one that
        // gets a path as its fourth argument.
        Window = std::make_unique<TfrmMain>(Desktop.Platform(), Settings, "");
        Window->Logic().Component().SetProgressInterval(101);
        Window->show();
        // Clicks and screenshots need a window that is really on screen, and showing it is
        // asynchronous on most platforms. A failure here ends SetUp and the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    // Destroys the window while the fixture is still whole, because the window's callbacks point
    // into Desktop and its files lie under Dir.
    void TearDown() override { Window.reset(); }

    TfrmMainLogic& Logic() { return Window->Logic(); }
    // Looks the widget or action up by object name. T may be a base class:
    // Child<QWidget>("btnAdd") finds the image button as well. A name that does not match is
    // reported together with the name.
    template <class T> T* Child(const char* name) {
        T* child = Window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QAction* Action(const char* name) { return Child<QAction>(name); }

    // The enabled list and run actions, in button order.
    std::string Enabled() {
        // name + 3 skips the "act" prefix, so "actAdd" becomes "Add", and the names are joined by
        // blanks into texts such as "Add Remove Clear Start". With every action off the result is
        // the empty string. The order is that of the array, not the order in which actions were
        // enabled.
        std::string on;
        for (const char* name :
             {"actAdd", "actRemove", "actClear", "actStart", "actStop", "actPause", "actResume"})
            if (Action(name)->isEnabled())
                on += (on.empty() ? "" : " ") + std::string(name + 3);
        return on;
    }

    // Sends a real mouse click to the button, so the test covers the button, its link to the
    // action and the enabled state at once. A disabled button ignores the click.
    void Click(const char* button) { QTest::mouseClick(Child<QWidget>(button), Qt::LeftButton); }

    // The name is queued first because the click asks for it at once. If Add stops before its open
    // dialog, the name stays in the queue and the next dialog would get it.
    void AddFile(const std::string& file) {
        Desktop.FilesToOpen.push_back(QString::fromStdString(file));
        Click("btnAdd");
    }

    // A damaged clip whose row fails mid-run: decoding errors end its task.
    void AddUndecodable(const std::string& file) {
        // Writes a damaged copy to the given path and leaves the shared clip as it is, since other
        // tests use that one.
        testmedia::FlipBytes(test::MediaPath("avi-mpeg4-mp3"), file, 3000, 7);
        // Real encoders replace "copy" because a stream copy would pass the damaged data on
        // without decoding it. FFmpeg's "xerror" then turns the first decoding error into the end
        // of the task.
        Tweak = [](TInputOptions&, TOutputOptions& out) {
            out.VideoCodec = "mpeg4";
            out.AudioCodec = "libmp3lame";
            out.ExtOptions = "xerror=";
        };
        AddFile(file);
        // Back to the default records for the rows that follow. This also drops a Tweak the caller
        // had set, so a test that wants its own sets it after this call.
        Tweak = nullptr;
    }

    TAvcRec Row(int row) { return Logic().Model().Row(row); }

    // No row waits for its source to be read.
    bool AllRead() {
        const auto& jobs = Logic().Model().AllJobs();
        return std::none_of(jobs.begin(), jobs.end(),
                            [](const TJob& job) { return job.AwaitingFacts; });
    }

    // Names of one short clip, linked (or copied where links cannot be made).
    QStringList ManyCopies(int count) {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const std::string file = Dir.File("clip" + std::to_string(i) + ".mp4");
            std::error_code error;
            fs::create_hard_link(ShortClip(), file, error);
            if (error)
                fs::copy_file(ShortClip(), file);
            files << QString::fromStdString(file);
        }
        return files;
    }

    bool WaitForRunEnd(int ms = 60000) {
        // Turns the event loop while it waits, which is what lets events raised on the engine's
        // threads reach the window. It returns false when the time runs out, so callers wrap it in
        // ASSERT_TRUE.
        return QTest::qWaitFor([this] { return Logic().RunEnded(); }, ms);
    }

    bool WaitForProgress(int row) {
        // Satisfied by the first progress text of any kind, "0%" included. A test that needs real
        // progress checks the text for more than that.
        return QTest::qWaitFor([&] { return !Row(row).Progress.isEmpty(); }, 20000);
    }

    // The log's lines that the window writes itself, and those of the engine.
    QStringList OwnLines() {
        // Engine lines start with '#', as in "#0.2: Stream mapping:", where 0 is the task and 2
        // the level. What is left are the window's own lines, the blank ones around each message
        // included.
        QStringList lines;
        for (const QString& line : Logic().Log())
            if (!line.startsWith('#'))
                lines << line;
        return lines;
    }

    // Members are destroyed in reverse order, so the folder goes last, after the window and the
    // callbacks that use files in it.
    test::TTempDir Dir;
    std::string Settings;
    TDesktop Desktop;
    std::unique_ptr<TfrmMain> Window;
    int Outputs = 0;
    bool RealTime = false;
    // A last change to the records of each file as it is added. Many tests capture locals by
    // reference in it, so it must not be called after those locals are gone.
    std::function<void(TInputOptions&, TOutputOptions&)> Tweak;
};

// Rows removed at once, few ranges or many: those left keep their order, tasks and lookups.
TEST(JobListModelRows, RemovedAtOnce) {
    // With 6 rows the ones removed are 4, 2, 1 and 0, which are few ranges; with 300 there are
    // about 150 ranges. Both sizes must give the same result whichever way the model removes them.
    for (const int count : {6, 300}) {
        SCOPED_TRACE(count);
        TJobListModel model;
        for (int i = 0; i < count; ++i) {
            TJob job;
            job.In.FileName = "clip" + std::to_string(i);
            job.Task = i;
            model.Append(std::move(job));
        }
        // Every other row, and the first three (a range of neighbours).
        std::vector<int> gone;
        // The list is built from the highest row down. Row 1 is the only odd row in it, which
        // makes rows 0 to 2 one range of neighbours while the others stand alone.
        for (int row = count - 1; row >= 0; --row)
            if (row % 2 == 0 || row < 3)
                gone.push_back(row);
        // Task numbers equal row numbers here, so one list serves both calls. TasksDeleted gets
        // the task numbers as they were before the removal and renumbers the tasks of the rows
        // that stay.
        model.TasksDeleted(gone);
        model.RemoveRows(gone);
        // All count / 2 even rows go, and row 1 with them, which leaves count / 2 - 1: 2 rows of
        // 6, or 149 of 300.
        ASSERT_EQ(model.rowCount(), count / 2 - 1);
        for (int r = 0; r < model.rowCount(); ++r) {
            // The first row left was row 3 and from there every second one stays: new row 0 was 3,
            // new row 1 was 5. Task r shows that the numbering closed up without gaps.
            const int was = 3 + 2 * r;
            EXPECT_EQ(model.Job(r).In.FileName, "clip" + std::to_string(was));
            EXPECT_EQ(model.Job(r).Task, r) << "renumbered as the component's list";
            EXPECT_EQ(model.RowOfTask(r), r);
        }
    }
}

TEST(MainWindowFormats, DurationsAndFileSizes) {
    // Zero and negative lengths, which stand for an unknown duration, give an empty text. Hours
    // don't wrap into days: 90061 s is 25 hours, 1 minute and 1 second.
    const std::pair<int, const char*> durations[] = {
        {-5, ""}, {0, ""}, {59, "0:00:59"}, {3725, "1:02:05"}, {90061, "25:01:01"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(FormatDuration(seconds), text) << seconds;
    // Below 1024 the count is shown in bytes without a blank, and negative values go the same way.
    // The unit is picked before rounding, so 1048575 bytes, just under 1 MB, shows as 1,024.00 KB.
    // GB is the largest unit here, with thousands separated by commas; 2000 GB needs 64-bit
    // arithmetic.
    const std::pair<int64_t, const char*> sizes[] = {
        {-7, "-7B"},
        {0, "0B"},
        {512, "512B"},
        {1023, "1023B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1,024.00 KB"},
        {1048576, "1.00 MB"},
        {1288490189, "1.20 GB"},
        {int64_t(2000) * 1073741824, "2,000.00 GB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(FormatFileSize(bytes), text) << bytes;
}

TEST(MainWindowFormats, ExceptionTextsGetAFullStopAfterLettersAndDigits) {
    // A full stop is added when the last character's code is greater than that of '.'. That covers
    // digits, letters and '/', but not the quote, '!', ')' or '-', whose codes are lower, nor '.'
    // itself. An empty message stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Unknown encoder 'x'", "Unknown encoder 'x'"}, // the quote sorts before '.'
        {"Disk full", "Disk full."},
        {"Error 42", "Error 42."},
        {"Stop!", "Stop!"},
        {"(see log)", "(see log)"},
        {"Done.", "Done."},
        {"", ""},
        {"a/", "a/."}, // '/' sorts right after '.'
        {"a-", "a-"},
    };
    for (const auto& [message, text] : cases)
        EXPECT_EQ(AppExceptionText(message), text) << message;
}

TEST(MainWindowFormats, ActionStatesFollowTheTable) {
    // From all on and from all off, so that every "unchanged" shows; R with and without rows.
    struct TCase {
        // The number of the state the window enters. The last two rows of the table use 9 and -1,
        // which match no state and leave all seven actions as they were.
        int State;
        // How many rows the list holds. States 3 and 8 are tried with and without rows: an emptied
        // list turns Remove, Clear and Start off.
        int Rows;
        // Seven digits in the order Add, Remove, Clear, Start, Stop, Pause, Resume. A digit that
        // is the same in both columns is set by the state; 1 here with 0 in the next column means
        // the state leaves that action alone. State 5 reads "1111011" and "0000000": only Stop is
        // set, to off.
        const char* FromOn;
        const char* FromOff;
    };
    const TCase cases[] = {
        {0, 1, "1000000", "1000000"},  {1, 1, "1111111", "0111000"}, {2, 1, "1000111", "1000000"},
        {3, 1, "1111111", "0111000"},  {3, 0, "1000111", "0000000"}, {4, 1, "0000110", "0000110"},
        {5, 1, "1111011", "0000000"},  {6, 1, "1111101", "0000001"}, {7, 1, "1111110", "0000010"},
        {8, 1, "1111000", "1111000"},  {8, 0, "1000000", "1000000"}, {9, 1, "1111111", "0000000"},
        {-1, 1, "1111111", "0000000"},
    };
    // Turns the array into digits, so that a failure prints two comparable strings.
    auto text = [](const TActionStates& states) {
        std::string s;
        for (bool on : states)
            s += on ? '1' : '0';
        return s;
    };
    // Everything on is the first starting point; the second is the value-initialised array, in
    // which everything is off.
    TActionStates on;
    on.fill(true);
    for (const TCase& c : cases) {
        EXPECT_EQ(text(NextActionStates(on, c.State, c.Rows)), c.FromOn) << c.State;
        EXPECT_EQ(text(NextActionStates({}, c.State, c.Rows)), c.FromOff) << c.State;
    }
    // Start needs a row still to convert; Remove and Clear any row.
    EXPECT_EQ(text(NextActionStates({}, asRunEnded, 3, 0)), "1110000");
    // The third argument counts the rows, the fourth those still to convert. With three rows and
    // none to convert Start stays off, while in the table above, where the fourth is left out,
    // state 3 with one row turns Start on.
    EXPECT_EQ(text(NextActionStates({}, asRowRemoved, 3, 0)), "0110000");
}

// The run's state follows its events only: a pause or a resume that does not fit is ignored, a
// start forgets the last run's stop, an end or a cleared list keeps it for the status line.
TEST(MainWindowFormats, RunStateFollowsTheRunsEvents) {
    struct TCase {
        TRunStatus From;
        TRunEvent Event;
        TRunStatus To;
    };
    const TCase cases[] = {
        {{rsIdle, false}, reRunStarted, {rsRunning, false}},
        {{rsEnded, true}, reRunStarted, {rsRunning, false}},
        {{rsRunning, false}, rePaused, {rsPaused, false}},
        {{rsIdle, false}, rePaused, {rsIdle, false}},
        {{rsEnded, false}, rePaused, {rsEnded, false}},
        {{rsPaused, false}, reResumed, {rsRunning, false}},
        {{rsRunning, false}, reResumed, {rsRunning, false}},
        {{rsIdle, false}, reResumed, {rsIdle, false}},
        {{rsPaused, false}, reStopRequested, {rsPaused, true}},
        {{rsRunning, false}, reRunEnded, {rsEnded, false}},
        {{rsPaused, true}, reRunEnded, {rsEnded, true}},
        {{rsEnded, true}, reListCleared, {rsIdle, true}},
    };
    for (const TCase& c : cases) {
        const TRunStatus to = NextRunStatus(c.From, c.Event);
        EXPECT_EQ(to.State, c.To.State) << c.From.State << " " << c.Event;
        EXPECT_EQ(to.StopRequested, c.To.StopRequested) << c.From.State << " " << c.Event;
    }
}

TEST(MainWindowFormats, OverallProgressAndTimeLeft) {
    struct TCase {
        // One length per row in milliseconds; a negative one is unknown. The lengths are the
        // weights of the rows in the overall figure.
        std::vector<int64_t> Durations;
        std::vector<double> Done;
        double Fraction;
    };
    // Each fraction is weighted by its row's length: for {1000, 3000} with {1, 0.5} it is (1000 +
    // 1500) / 4000 = 0.625. An unknown length counts as the average of the known ones: for {-1,
    // 2000, 4000} that is 3000, and 3000 / 9000 is a third. An empty list gives 0 instead of a
    // division by zero.
    const TCase cases[] = {
        {{}, {}, 0.0},
        {{1000, 3000}, {1, 0}, 0.25},
        {{1000, 3000}, {1, 0.5}, 0.625},
        {{-1, 2000, 4000}, {1, 0, 0}, 1.0 / 3}, // unknown weighs as an average row
        {{-1, -1}, {0.5, 0}, 0.25},             // none known: equal weights
        {{25200000, 25200000}, {1, 1}, 1.0},    // seven hours each
        {{1000}, {2.0}, 1.0},                   // fractions are capped
    };
    for (const TCase& c : cases)
        EXPECT_NEAR(OverallFraction(c.Durations, c.Done), c.Fraction, 1e-9);
    // The time left is elapsed * (1 - fraction) / fraction: 10000 ms at 0.25 gives 30000 ms, shown
    // as 0:00:30, and an hour at 0.1 gives nine more. At 0 there is nothing to extrapolate from
    // and at 1 nothing is left, so both give no text.
    const std::tuple<int64_t, double, const char*> left[] = {
        {10000, 0.25, ", time left: 0:00:30"},  {999, 0.5, ""}, {5000, 0.0, ""}, {5000, 1.0, ""},
        {3600000, 0.1, ", time left: 9:00:00"},
    };
    for (const auto& [elapsed, fraction, text] : left)
        EXPECT_EQ(TimeLeftText(elapsed, fraction), text) << elapsed << " " << fraction;
}

TEST(MainWindowFormats, OpenDialogFiltersKeepTheDescriptions) {
    // Takes the patterns from the part after '|', not from the description. That is why "*.vob"
    // appears in the result although its description doesn't name it, and why "*mpg" passes
    // unchanged. The description keeps its own brackets, and Qt's list of patterns follows in a
    // second pair.
    EXPECT_EQ(QtNameFilters("AVI files (*.avi)|*.avi|MPEG files (*.mpeg;*.mpg)|*.mpeg;*mpg;*.vob"),
              (QStringList{"AVI files (*.avi) (*.avi)",
                           "MPEG files (*.mpeg;*.mpg) (*.mpeg *mpg *.vob)"}));
    EXPECT_EQ(QtNameFilters(PartFilter).size(), 10);
}

// A press, a move and a release of the left button on a widget, as a user's drag.
void Drag(QWidget* widget, QPoint by) {
    // The global start point is taken once, before the press, because the handle may move with the
    // window's edge during the drag. The move and the release carry the same target, so the
    // release adds no further step.
    const QPointF at = widget->rect().center(), global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // A move has no button of its own, but the left one is still held, which only the second
    // button argument tells. Sent straight to the widget, the events don't depend on the real
    // mouse pointer.
    QMouseEvent move(QEvent::MouseMove, at + by, global + by, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, at + by, global + by, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

TEST_F(MainWindow, ResizesKeepsItsPlaceAndShowsNamesInFull) {
    const std::string name = "Evening news, channel four, recorded 2026-12-14 at 20.00.mp4";
    fs::copy_file(ShortClip(), Dir.File(name));
    AddFile(Dir.File(name));
    ASSERT_EQ(Logic().Model().rowCount(), 1);
    auto* list = Child<QTreeView>("vt");
    QHeaderView* columns = list->header();
    const auto rightOf = [&](int column) {
        return columns->sectionViewportPosition(column) + columns->sectionSize(column);
    };
    // At the first size every column is on show, the names cut short.
    EXPECT_LE(rightOf(TJobListModel::colStatus), list->viewport()->width());
    const int nameWidth = list->fontMetrics().horizontalAdvance(QString::fromStdString(name));
    EXPECT_LT(columns->sectionSize(TJobListModel::colInputFile), nameWidth);

    // The bottom right corner, dragged where the window manager cannot do it.
    TResizeHandle* corner = nullptr;
    for (TResizeHandle* handle : Window->findChildren<TResizeHandle*>())
        if (handle->Edges() == (Qt::BottomEdge | Qt::RightEdge))
            corner = handle;
    ASSERT_NE(corner, nullptr);
    Drag(corner, QPoint(1320 - Window->width(), 600 - Window->height()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->size() == QSize(1320, 600); }, 10000))
        << Window->width() << "x" << Window->height();
    EXPECT_GT(columns->sectionSize(TJobListModel::colInputFile), nameWidth) << "in full";
    EXPECT_LE(rightOf(TJobListModel::colStatus), list->viewport()->width());
    EXPECT_EQ(Child<QWidget>("imgTitle")->width(), 1320);
    Drag(corner, QPoint(-2000, -2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->size() == Window->minimumSize(); }, 10000));
    Drag(corner, QPoint(1320 - Window->width(), 600 - Window->height()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->size() == QSize(1320, 600); }, 10000));

    // Quitting keeps the size for the next start.
    Action("actExit")->trigger();
    Window.reset();
    TfrmMain next(Desktop.Platform(), Settings, "");
    EXPECT_EQ(next.size(), QSize(1320, 600));
}

TEST(MainWindowTheme, ADarkThemeStaysReadable) {
    test::TTempDir dir;
    const std::string settings = dir.File("Tessaly.ini");
    fs::copy_file(TESSALY_RESOURCES_DIR "/Tessaly.ini", settings);
    // The palette belongs to the application and not to a window, so it is kept here and put back
    // at the end; otherwise the windows of later tests would come up dark.
    const QPalette before = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor("#202326"));
    dark.setColor(QPalette::WindowText, QColor("#e6e6e6"));
    dark.setColor(QPalette::Base, QColor("#17191b"));
    dark.setColor(QPalette::Text, QColor("#f0f0f0"));
    dark.setColor(QPalette::Mid, QColor("#4a4f55"));
    QApplication::setPalette(dark);
    {
        // The inner block ends the window before the old palette returns, so the window is only
        // ever seen with the dark one.
        TDesktop desktop;
        TfrmMain window(desktop.Platform(), settings, "");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        // Maps a point of the named widget into the window and scales it by the pixel ratio, since
        // the grabbed image is counted in device pixels and the widget's coordinates are not.
        const auto at = [&](const char* name, QPoint offset) {
            auto* widget = window.findChild<QWidget*>(name);
            return shot.pixelColor(widget->mapTo(&window, offset) * shot.devicePixelRatio());
        };
        EXPECT_EQ(at("ListArea", QPoint(20, 20)), dark.color(QPalette::Base));
        EXPECT_EQ(shot.pixelColor(window.width() / 2, window.height() - 3),
                  dark.color(QPalette::Window));
        // The caption's brightest stroke stands out from the dark window.
        auto* file = window.findChild<QWidget*>("LabelFile");
        const QImage caption = file->grab().toImage();
        int lightest = 0;
        // Smooth glyph edges mix text and background, so no single pixel can be expected to have
        // the exact text colour. The brightest one is compared instead: the window colour is about
        // 34 in grey and the text colour 230, so a value above 180 can only come from light text.
        for (int y = 0; y < caption.height(); ++y)
            for (int x = 0; x < caption.width(); ++x)
                lightest = std::max(lightest, qGray(caption.pixel(x, y)));
        EXPECT_GT(lightest, 180) << "light text on the dark window";
    }
    QApplication::setPalette(before);
}

TEST(MainWindowFormats, OpenDialogFiltersAddWhatTheEngineReads) {
    // The original pairs first and unchanged, "All files" still last.
    const QString filter = OpenDialogFilter;
    const QString original = PartFilter;
    const QString allFiles = "All files (*.*)|*.*";
    ASSERT_TRUE(original.endsWith(allFiles));
    // Cutting the "All files" pair off the old filter leaves the nine pairs that must open the new
    // one. New types may be put in only between these and the last pair.
    EXPECT_TRUE(filter.startsWith(original.chopped(allFiles.size()))) << filter.toStdString();
    EXPECT_TRUE(filter.endsWith("|" + allFiles));

    const QStringList parts = filter.split('|');
    ASSERT_EQ(parts.size() % 2, 0);
    std::map<QString, QStringList> patterns; // by description
    // Descriptions and patterns alternate, hence the step of two and the check for an even count
    // before it; parts[i + 1] is in range only because of that check.
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        EXPECT_FALSE(parts[i + 1].isEmpty()) << parts[i].toStdString();
        // emplace reports false when the description is already in the map, so two entries with
        // the same description fail here instead of hiding one another.
        EXPECT_TRUE(patterns.emplace(parts[i], parts[i + 1].split(';')).second)
            << "twice: " << parts[i].toStdString();
    }
    ASSERT_EQ(patterns.count("All media files"), 1u);
    // The assertion above makes sure the key is there; operator[] would otherwise add an empty
    // list. References into a std::map stay valid while it is read below.
    const QStringList& media = patterns["All media files"];
    // Every type the other entries name, but for the original's misspelt "*mpg" and "*asf".
    for (const auto& [description, list] : patterns)
        for (const QString& pattern : list)
            EXPECT_TRUE(!pattern.startsWith("*.") || pattern == "*.*" || media.contains(pattern))
                << pattern.toStdString() << " of " << description.toStdString();
    for (const char* type : {"mkv", "mka", "webm", "ts", "m2ts", "mts", "flac", "opus", "ogg",
                             "wav", "m4a", "aac", "mp3", "mov", "3gp", "flv", "wmv", "asf"})
        EXPECT_TRUE(media.contains(QString("*.") + type)) << type;
    for (const char* description :
         {"Matroska files (*.mkv;*.mka)", "WebM files (*.webm)",
          "MPEG-TS/M2TS files (*.ts;*.m2ts;*.mts)", "FLAC files (*.flac)", "Opus files (*.opus)",
          "WAV files (*.wav)", "M4A/AAC files (*.m4a;*.aac)"})
        EXPECT_EQ(patterns.count(description), 1u) << description;
}

TEST_F(MainWindow, StartsWithOnlyAddEnabled) {
    EXPECT_EQ(Enabled(), "Add");
    EXPECT_TRUE(Window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Window->size(), QSize(900, 540)) << "the first start";
    EXPECT_EQ(Window->windowTitle(), "Velto Tessaly");
    EXPECT_EQ(Child<QLabel>("lblCaption")->text(), "Velto Tessaly");
    EXPECT_EQ(QCoreApplication::applicationName(), "Tessaly");
    EXPECT_FALSE(Child<QTreeView>("vt")->isVisible());
    EXPECT_FALSE(Child<QPlainTextEdit>("mmoLog")->isVisible());
    EXPECT_TRUE(Child<QPlainTextEdit>("mmoLog")->toPlainText().isEmpty());
    EXPECT_EQ(Child<QWidget>("imgTitle")->height(), 64);

    struct TAction {
        const char* Name;
        const char* Caption;
        const char* Hint;
        QKeySequence Shortcut;
    };
    const TAction actions[] = {
        {"actAdd", "Add", "Open video files to convert", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"actRemove", "Remove", "Remove selected files", QKeySequence(Qt::Key_Delete)},
        {"actClear", "Clear", "Clear all files from list", {}},
        {"actStart", "Start", "Start Converting", QKeySequence(Qt::Key_F9)},
        {"actStop", "Stop", "Stop", {}},
        {"actPause", "Pause", "Pause", {}},
        {"actResume", "Resume", "Resume", {}},
        {"actHelp", "Help", "", QKeySequence(Qt::Key_F1)},
        {"actFaq", "FAQ...", "", {}},
        {"actLicense", "License...", "", {}},
        {"actContactus", "Contact us...", "", {}},
        {"actHome", "Visit Homepage", "", {}},
        {"actAbout", "About", "", {}},
        {"actExit", "Exit", "", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const TAction& a : actions) {
        QAction* action = Action(a.Name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), a.Caption) << a.Name;
        if (*a.Hint) {
            EXPECT_EQ(action->toolTip(), a.Hint) << a.Name;
        }
        EXPECT_EQ(action->shortcut(), a.Shortcut) << a.Name;
    }

    auto captions = [](QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? "-" : action->text());
        return texts;
    };
    EXPECT_EQ(captions(Child<QMenu>("pmFile")),
              (QStringList{"Add", "Remove", "Clear", "-", "Move up", "Move down",
                           "Output settings...", "Show log...", "-", "Exit"}));
    EXPECT_EQ(captions(Child<QMenu>("pmActions")),
              (QStringList{"Start", "Stop", "Pause", "Resume", "-", "Retry failed", "Run again"}));
    EXPECT_EQ(captions(Child<QMenu>("pmHelp")),
              (QStringList{"Help", "FAQ...", "License...", "-", "Contact us...",
                           "Visit Velto Tessaly Homepage", "-", "About Velto Tessaly"}));
    EXPECT_TRUE(Child<QMenu>("pmFile")->toolTipsVisible());

    // The seven image buttons carry their actions; Start is the largest.
    const char* buttons[] = {"btnAdd",  "btnRemove", "btnClear", "btnStart",
                             "btnStop", "btnPause",  "btnResume"};
    for (const char* name : buttons) {
        auto* button = Child<TImageButton>(name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->defaultAction()->objectName(), QString("act") + (name + 3));
        EXPECT_TRUE(button->text().isEmpty());
        for (auto picture :
             {TImageButton::ipNormal, TImageButton::ipHover, TImageButton::ipDisabled})
            EXPECT_FALSE(button->Picture(picture).isNull()) << name;
        EXPECT_NE(button->Picture(TImageButton::ipNormal).toImage(),
                  button->Picture(TImageButton::ipDisabled).toImage());
        if (std::string(name) != "btnStart") {
            EXPECT_LT(button->width(), Child<QWidget>("btnStart")->width());
        }
    }
    EXPECT_EQ(Child<TImageButton>("btnAdd")->Shown(), TImageButton::ipNormal);
    EXPECT_EQ(Child<TImageButton>("btnStart")->Shown(), TImageButton::ipDisabled);
    EXPECT_NE(Child<TImageButton>("suiImageButton1"), nullptr);
    EXPECT_NE(Child<TImageButton>("suiImageButton2"), nullptr);

    // The job list's columns.
    auto* vt = Child<QTreeView>("vt");
    QAbstractItemModel* model = vt->model();
    // The seven texts of a row, then its status. The values' columns are as wide as their
    // captions and widest usual texts; the names share the rest.
    const char* titles[] = {"Input File", "Total Time",   "Source Size", "Output File",
                            "Progress",   "Current Time", "Output Size", "Status"};
    const bool centred[] = {false, true, false, false, false, true, false, false};
    ASSERT_EQ(model->columnCount(), 8);
    const QFontMetrics metrics(vt->font());
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), titles[c]);
        EXPECT_FALSE(model->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty());
        const bool name = c == TJobListModel::colInputFile || c == TJobListModel::colOutputFile;
        EXPECT_EQ(vt->header()->sectionResizeMode(c), c == TJobListModel::colOutputFile
                                                          ? QHeaderView::Stretch
                                                          : QHeaderView::Interactive)
            << c;
        if (!name) {
            EXPECT_GE(vt->header()->sectionSize(c), vt->header()->sectionSizeHint(c)) << c;
            EXPECT_GT(vt->header()->sectionSize(c),
                      metrics.horizontalAdvance(TJobListModel::WidestText(c)))
                << c;
        }
        const auto alignment =
            model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(bool(alignment & Qt::AlignHCenter), centred[c]) << c;
    }
    EXPECT_TRUE(vt->header()->sectionsMovable());
    EXPECT_EQ(vt->selectionMode(), QAbstractItemView::ExtendedSelection) << "several rows at once";
    EXPECT_EQ(vt->selectionBehavior(), QAbstractItemView::SelectRows);
    QString text = "kept";
    TJobListModel::GetText({"a", "b", "c", "d", "e", "f", "g"}, 8, text);
    EXPECT_EQ(text, "kept") << "other columns leave the text alone";
    TJobListModel::GetText({"a", "b", "c", "d", "e", "f", "g"}, 6, text);
    EXPECT_EQ(text, "g");
}

// A picture repaints the rows of its file and an engine event finds the row of its task, while
// rows are added, moved, changed and removed.
TEST(JobList, PicturesAndTasksFindTheirRows) {
    TJobListModel model;
    std::vector<int> repainted;
    // Only a change whose sole role is the decoration counts as a picture's repaint, so the text
    // changes made further down don't get into the list. The listener runs inside the model's
    // call, so the list is complete when the call returns.
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&, const QList<int>& roles) {
                         if (roles == QList<int>{Qt::DecorationRole})
                             repainted.push_back(from.row());
                     });
    // A row made of a file name and a task number; -1 means the row has no task.
    const auto job = [](const char* file, int task) {
        TJob made;
        made.In.FileName = file;
        made.Task = task;
        return made;
    };
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    // Returns the rows repainted when the picture of one file arrives. Several rows can hold the
    // same file, and a file in no row repaints nothing.
    const auto pictured = [&](const char* file) {
        repainted.clear();
        model.SetPicture(file, picture);
        return repainted;
    };
    // The rows of tasks 0 to 3 in one list, with -1 where no row has the task. Checked after each
    // change, since the model has to keep this lookup in step with adding, moving and removing.
    const auto tasks = [&] {
        std::vector<int> rows;
        for (int task = 0; task < 4; ++task)
            rows.push_back(model.RowOfTask(task));
        return rows;
    };
    using TRows = std::vector<int>;
    // Two rows share the file "a" but only one of them has a task, so the lookup by file and the
    // lookup by task can't be mistaken for one another.
    for (const TJob& added : {job("a", 0), job("b", 1), job("a", -1), job("c", 2)})
        model.Append(added);
    EXPECT_EQ(pictured("a"), (TRows{0, 2}));
    EXPECT_EQ(tasks(), (TRows{0, 1, 3, -1}));
    model.Move(0, 3); // b1 a a0 c2 -> b1 a c2 a0
    EXPECT_EQ(pictured("a"), (TRows{1, 3}));
    EXPECT_EQ(tasks(), (TRows{3, 0, 2, -1}));
    // Change hands the job out for editing and must bring the lookups up to date afterwards: here
    // the task number changes, and two lines below the file name does.
    model.Change(1, [](TJob& changed) { changed.Task = 3; });
    EXPECT_EQ(tasks(), (TRows{3, 0, 2, 1}));
    model.Change(2, [](TJob& changed) { changed.In.FileName = "a"; });
    EXPECT_EQ(pictured("a"), (TRows{1, 2, 3}));
    EXPECT_EQ(pictured("c"), TRows{});
    // Deleting task 1 takes it from its row and lowers the higher numbers by one, as the engine's
    // own list closes up: 3 becomes 2 and 2 becomes 1, while task 0 keeps its number. The rows
    // themselves stay.
    model.TaskDeleted(1); // b a3 a2 a0 -> b a2 a1 a0
    EXPECT_EQ(tasks(), (TRows{3, 2, 1, -1}));
    // The opposite case: the row goes, the tasks of the others keep their numbers and only their
    // rows move up.
    model.Remove(0);
    EXPECT_EQ(pictured("a"), (TRows{0, 1, 2}));
    EXPECT_EQ(pictured("b"), TRows{});
    EXPECT_EQ(tasks(), (TRows{2, 1, 0, -1}));
    model.Append(job("b", 3));
    EXPECT_EQ(pictured("b"), TRows{3});
    EXPECT_EQ(tasks(), (TRows{2, 1, 0, 3}));
    // Without an argument every row loses its task, as at the end of a run; the rows and their
    // pictures remain until Clear.
    model.TasksDeleted();
    EXPECT_EQ(tasks(), (TRows{-1, -1, -1, -1}));
    model.Clear();
    EXPECT_EQ(pictured("a"), TRows{});
}

// Decoded pictures are kept for the files shown last, a bounded few: a row shown again whose
// picture went asks for it again, and a row not shown asks for nothing.
TEST(JobList, PicturesInMemoryAreBoundedAndAskedForAsShown) {
    TJobListModel model;
    std::vector<std::string> wanted;
    model.PictureWanted = [&](const std::string& file) {
        wanted.push_back(file);
        model.PictureOnItsWay(file);
    };
    const int count = int(TJobListModel::PicturesKept) + 10;
    std::vector<TJob> jobs(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r)
        jobs[size_t(r)].In.FileName = "clip" + std::to_string(r);
    model.AppendRows(std::move(jobs));
    EXPECT_NE(model.Job(0).Key, model.Job(1).Key);
    EXPECT_EQ(model.RowOfKey(model.Job(count - 1).Key), count - 1);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    for (int r = 0; r < count; ++r) {
        model.index(r, 0).data(Qt::DecorationRole);
        model.SetPicture(model.Job(r).In.FileName, picture);
    }
    EXPECT_EQ(int(wanted.size()), count) << "each asked once";
    EXPECT_EQ(model.PicturesInMemory(), TJobListModel::PicturesKept);
    EXPECT_FALSE(model.PictureAsked("clip0")) << "the least recently shown went";
    EXPECT_TRUE(model.PictureMade(count - 1));
    wanted.clear();
    model.index(0, 0).data(Qt::DecorationRole);
    EXPECT_EQ(wanted, std::vector<std::string>{"clip0"});
    model.index(count - 1, 0).data(Qt::DecorationRole);
    EXPECT_EQ(wanted.size(), 1u) << "a picture in memory is shown as it is";
    // One on its way that will not come is asked for again.
    model.PicturesDropped();
    EXPECT_FALSE(model.PictureAsked("clip0"));
    EXPECT_TRUE(model.PictureMade(count - 1));
}

TEST_F(MainWindow, CaptionLabelsOpenTheirMenusAndOptions) {
    struct TCase {
        const char* Label;
        const char* Menu;
    };
    for (const TCase& c : {TCase{"LabelFile", "pmFile"}, TCase{"LabelAction", "pmActions"},
                           TCase{"LabelHelp", "pmHelp"}}) {
        auto* label = Child<QLabel>(c.Label);
        QTest::mouseClick(label, Qt::LeftButton);
        auto* menu = Child<QMenu>(c.Menu);
        // Waits instead of checking at once, since the menu need not be up when the click returns.
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000)) << c.Menu;
        // The menu hangs two pixels below its caption, at the caption's left edge.
        EXPECT_EQ(menu->pos(), label->mapToGlobal(QPoint(0, label->height() + 2))) << c.Menu;
        menu->close();
    }
    // Options has no menu: the click goes straight to the dialog callback.
    QTest::mouseClick(Child<QLabel>("LabelOptions"), Qt::LeftButton);
    EXPECT_EQ(Desktop.OptionsShown, 1);
    Action("mniAbout")->trigger();
    EXPECT_EQ(Desktop.AboutShown, 1);
}

TEST_F(MainWindow, AddingTwoFilesFillsRowsColumnsAndLog) {
    const std::string avi = test::MediaPath("avi-mpeg4-mp3");
    const std::string wav = test::MediaPath("wav-s16-mono");
    AddFile(avi);
    EXPECT_EQ(Desktop.OpenTitle, "Please select video files to convert");
    EXPECT_EQ(Desktop.OpenFilter, OpenDialogFilter);
    AddFile(wav);
    // Engine lines raised during the Adds may still wait in the event queue; this applies them
    // before the log is compared.
    QCoreApplication::processEvents();

    ASSERT_EQ(Logic().Model().rowCount(), 2);
    EXPECT_EQ(Logic().Component().TaskCount(), 2);
    // Matches the window's text only for files from 1 KB to below 1000 KB: a smaller one is shown
    // in bytes, and a larger one gets a comma or another unit.
    auto kilobytes = [](const std::string& file) {
        return QString::asprintf("%.2f KB", double(fs::file_size(file)) / 1024);
    };
    const std::string files[] = {avi, wav};
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Row(r).InputFile.toStdString(), fs::path(files[r]).filename().string());
        EXPECT_EQ(Row(r).TotalTime, "0:00:02");
        EXPECT_EQ(Row(r).FileSize, kilobytes(files[r]));
        // The default Chooser numbers its outputs from 1, so row r carries r + 1.
        EXPECT_EQ(Row(r).OutputFile.toStdString(),
                  fs::path(files[r]).stem().string() + "_" + std::to_string(r + 1) + ".mkv");
        EXPECT_TRUE(Row(r).Progress.isEmpty());
        EXPECT_TRUE(Row(r).CurrentTime.isEmpty());
        EXPECT_TRUE(Row(r).OutputSize.isEmpty());
        // The folder is kept with its closing '/', so a file name can be appended directly.
        EXPECT_EQ(Logic().OutputFolders()[size_t(r)], Dir.Path().string() + "/");
        EXPECT_EQ(
            Logic().OutputFiles()[size_t(r)].FileName,
            Dir.File(fs::path(files[r]).stem().string() + "_" + std::to_string(r + 1) + ".mkv"));
        EXPECT_FALSE(Logic().OutputFiles()[size_t(r)].Done);
    }
    // Each Add writes three lines, a blank one before and after the message, which makes six for
    // two files.
    EXPECT_EQ(OwnLines(), (QStringList{"", "***File has been added to convert list.", "", "",
                                       "***File has been added to convert list.", ""}));
    // The engine's lines of opening the files belong to no task yet.
    const QRegularExpression engineLine(R"(^#-1\.[0-4]: )");
    // Counted so that the loop can't pass without having matched anything: a log with no engine
    // line would otherwise satisfy it.
    int engineLines = 0;
    for (const QString& line : Logic().Log())
        if (line.startsWith('#')) {
            EXPECT_TRUE(engineLine.match(line).hasMatch()) << line.toStdString();
            ++engineLines;
        }
    EXPECT_GT(engineLines, 0);
    EXPECT_EQ(Child<QPlainTextEdit>("mmoLog")->toPlainText(), Logic().Log().join('\n'));
    EXPECT_EQ(Enabled(), "Add Remove Clear Start");
    EXPECT_TRUE(Child<QTreeView>("vt")->isVisible());

    // The same file again is another row and another task.
    AddFile(avi);
    EXPECT_EQ(Logic().Model().rowCount(), 3);
    EXPECT_EQ(Logic().Component().TaskCount(), 3);

    // Clear takes rows, tasks, log and folders together and hides the empty list, which brings the
    // window back to where it started.
    Click("btnClear");
    EXPECT_EQ(Logic().Model().rowCount(), 0);
    EXPECT_EQ(Logic().Component().TaskCount(), 0);
    EXPECT_TRUE(Logic().Log().isEmpty());
    EXPECT_TRUE(Logic().OutputFolders().empty());
    EXPECT_FALSE(Child<QTreeView>("vt")->isVisible());
    EXPECT_EQ(Enabled(), "Add");
}

// Each failed Add is logged as before and shown, naming the file and the engine's text.
TEST_F(MainWindow, FailedAddsAreShownNamingTheFileAndLogged) {
    // Gives an empty text when nothing was shown, so a missing message fails as a readable
    // difference and not by reading past an empty vector.
    auto lastMessage = [&] {
        return Desktop.Messages.empty() ? std::string()
                                        : Desktop.Messages.back().second.toStdString();
    };
    // A file the probe cannot read: no row, the list stays hidden.
    const std::string missing = Dir.File("missing.avi");
    AddFile(missing);
    EXPECT_EQ(OwnLines(), (QStringList{"",
                                       "***File load error: " + QString::fromStdString(missing) +
                                           ": no such file or directory",
                                       ""}));
    EXPECT_FALSE(Child<QTreeView>("vt")->isVisible());
    ASSERT_EQ(Desktop.Messages.size(), 1u);
    EXPECT_EQ(Desktop.Messages[0].first, QMessageBox::Warning);
    // The engine's text begins with the path in the log line. The box names the file itself, so
    // that part is cut there.
    EXPECT_EQ(lastMessage(), "Cannot add " + missing + ":\nno such file or directory")
        << "the file named once";
    // A pipe as a source is refused before anything waits on it.
    const std::string fifo = Dir.File("source.mkv");
    // Opening a pipe for reading blocks until someone writes to it, so the check on the kind of
    // file has to come before the open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    AddFile(fifo);
    EXPECT_EQ(lastMessage(), "Cannot add " + fifo + ":\nnot a regular file");
    EXPECT_EQ(Logic().Model().rowCount(), 0);

    // Cancel in the output format dialog: nothing added, nothing said, but the list shows.
    Desktop.Chooser = [](const TAVProbe&, TInputOptions&, TOutputOptions&) { return false; };
    // The Chooser is asked only after the probe could read the file, so a Cancel comes with the
    // probe open; the check below makes sure it was closed again.
    AddFile(ShortClip());
    EXPECT_EQ(Logic().Model().rowCount(), 0);
    EXPECT_TRUE(Child<QTreeView>("vt")->isVisible());
    EXPECT_EQ(Logic().Component().Probe().FormatContext(), nullptr) << "the probe is closed";
    EXPECT_EQ(Desktop.Messages.size(), 2u);

    // The component refuses the input, then the output.
    struct TCase {
        // Fills the records so that the component rejects them after the dialog was accepted.
        std::function<void(TInputOptions&, TOutputOptions&)> Spoil;
        // How the log line must begin. It tells apart an input that doesn't open from an output
        // that can't be made.
        const char* Prefix;
        // How the message box must begin. It names the file chosen in the open dialog, or the
        // input the records name when that is the one that fails.
        std::string Shown;
    };
    // A missing output folder is made, but not under a plain file; a folder or a pipe is no
    // output (a pipe nobody reads would hold the window).
    std::ofstream(Dir.File("plain.txt")) << "x";
    const std::string underFile = Dir.File("plain.txt/sub/out.mkv"), folder = Dir.File("adir");
    const std::string pipe = Dir.File("pipe.mkv");
    fs::create_directory(folder);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const TCase cases[] = {
        {[&](TInputOptions& in, TOutputOptions&) { in.FileName = missing; },
         "***File open error: ", "Cannot add " + missing + ":\n"},
        {[&](TInputOptions& in, TOutputOptions& out) {
             in.FileName = ShortClip();
             out.FileName = underFile;
         },
         "***Cannot do convert, error: ", "Cannot add " + ShortClip() + ":\n"},
        {[&](TInputOptions& in, TOutputOptions& out) {
             in.FileName = ShortClip();
             out.FileName = folder;
         },
         "***Cannot do convert, error: ", "Cannot add " + ShortClip() + ":\n"},
        {[&](TInputOptions& in, TOutputOptions& out) {
             in.FileName = ShortClip();
             out.FileName = pipe;
         },
         "***Cannot do convert, error: ", "Cannot add " + ShortClip() + ":\n"},
    };
    for (const TCase& c : cases) {
        // Empties the log along with the rows, so OwnLines() holds just the three lines of the Add
        // that follows.
        Logic().Clear();
        Desktop.Chooser = [&](const TAVProbe&, TInputOptions& in, TOutputOptions& out) {
            c.Spoil(in, out);
            return true;
        };
        AddFile(ShortClip());
        const QStringList lines = OwnLines();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[1].startsWith(c.Prefix)) << lines[1].toStdString();
        EXPECT_GT(lines[1].size(), int(strlen(c.Prefix)));
        // The log line's text, the file named once.
        std::string said = lines[1].mid(int(strlen(c.Prefix))).toStdString();
        // In the first case the log text repeats the path in front of the reason, while the box
        // leaves it out. Cutting "path: " here lets one comparison serve all cases.
        if (said.rfind(missing + ": ", 0) == 0)
            said.erase(0, missing.size() + 2);
        EXPECT_EQ(lastMessage(), c.Shown + said);
        EXPECT_EQ(Logic().Model().rowCount(), 0);
        EXPECT_EQ(Logic().Component().TaskCount(), 0) << "the half-made task is removed";
        EXPECT_EQ(Enabled(), "Add");
    }

    // A settings file with no output formats: missing, or damaged.
    const std::string damaged = test::FileBytes(Settings).substr(0, 40);
    for (const bool present : {false, true}) {
        // Removed in both passes: the first leaves it missing, the second writes the cut text in
        // its place.
        fs::remove(Settings);
        if (present)
            std::ofstream(Settings, std::ios::binary) << damaged;
        // Chosen keeps growing over the whole test, so the count before the Add is what the count
        // after it is compared with.
        const size_t chosen = Desktop.Chosen.size();
        AddFile(ShortClip());
        EXPECT_EQ(Desktop.Chosen.size(), chosen) << "no dialog without formats";
        EXPECT_NE(
            lastMessage().find("Cannot add " + ShortClip() + ":\nthe settings file " + Settings),
            std::string::npos)
            << lastMessage();
        EXPECT_EQ(Logic().Model().rowCount(), 0);
    }
}

// Libraries that cannot be bound are said once the window shows, with what to install, and
// again at each Add.
TEST(MainWindowWithoutLibraries, SaysSoAtStartAndAtAdd) {
    // The libraries belong to the process. They have to be unloaded before the window is built and
    // bound again at the end, or every later test that opens a file would fail.
    UnloadLibraries();
    test::TTempDir dir;
    const std::string folder = dir.File("LibAV");
    // The folder exists but is empty, so a search for the libraries in it finds nothing, and its
    // path must still appear in the message.
    fs::create_directory(folder);
    TDesktop desktop;
    // This name must still be queued at the end. That proves the open dialog was not even asked
    // for.
    desktop.FilesToOpen.push_back("never.avi");
    {
        TfrmMain window(desktop.Platform(), dir.File("Tessaly.ini"), folder);
        window.show();
        // The message comes through the event loop after the window is up, so there is nothing to
        // check directly after show().
        ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.Messages.empty(); }, 5000));
        ASSERT_EQ(desktop.Messages.size(), 1u);
        EXPECT_EQ(desktop.Messages[0].first, QMessageBox::Critical);
        const QString text = desktop.Messages[0].second;
        EXPECT_TRUE(text.startsWith("The media libraries could not be loaded:\n"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("apt-get install libavcodec59")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString(folder))) << text.toStdString();
        window.Logic().Add();
        EXPECT_EQ(desktop.Messages.size(), 2u);
        EXPECT_EQ(desktop.FilesToOpen.size(), 1u) << "no open dialog without libraries";
    }
    test::BindLibraries();
}

TEST_F(MainWindow, RemovingRows) {
    AddFile(ShortClip());
    auto* vt = Child<QTreeView>("vt");
    Click("btnRemove");
    EXPECT_EQ(Logic().Model().rowCount(), 1) << "nothing selected, nothing removed";
    // Making an index current also selects its row, which is what Remove works on.
    vt->setCurrentIndex(Logic().Model().index(0, 0));
    Click("btnRemove");
    EXPECT_EQ(Logic().Model().rowCount(), 0);
    EXPECT_EQ(Logic().Component().TaskCount(), 0);
    EXPECT_TRUE(Logic().OutputFiles().empty());
    EXPECT_EQ(Enabled(), "Add") << "removing the only row";

    // Removing row 1 of three: the former row 2 becomes row 1 with task 1.
    for (int i = 0; i < 3; ++i)
        AddFile(ShortClip());
    vt->setCurrentIndex(Logic().Model().index(0, 0));
    Click("btnRemove");
    ASSERT_EQ(Logic().Model().rowCount(), 2);
    // The Adds so far were numbered 1 to 4: the single row removed first had 1 and the next three
    // had 2, 3 and 4. With 2 removed, row 0 holds number 3.
    EXPECT_EQ(Row(0).OutputFile.toStdString(), "mp4-h264-aac-short_3.mkv");
    EXPECT_EQ(Logic().Component().GetTask(0).OutputOptions.FileName,
              Dir.File("mp4-h264-aac-short_3.mkv"));
    EXPECT_EQ(Enabled(), "Add Remove Clear Start");
    // Reports progress for task 0 from another thread, as the engine does: 300 of 600 ms is 50%.
    // It has to land in the new row 0, whose task number was 1 until the row before it was
    // removed.
    std::thread([&] { Logic().CCAVCProgress(0, 1, 25, 300, 2, 500, 4096, 600); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(Row(0).Progress, "50%");
    EXPECT_TRUE(Row(1).Progress.isEmpty());

    // Several at once, neighbours and not, in any order: the rows left keep their own tasks.
    for (int i = 0; i < 3; ++i)
        AddFile(ShortClip());
    // The rows hold outputs 3 to 7 at this point. Taking out rows 3, 0 and 1 leaves those with 5
    // and 7. The double 1 must count once, or a row too many would go.
    Logic().RemoveRows({3, 0, 1, 1});
    ASSERT_EQ(Logic().Model().rowCount(), 2);
    ASSERT_EQ(Logic().Component().TaskCount(), 2);
    const char* const left[] = {"mp4-h264-aac-short_5.mkv", "mp4-h264-aac-short_7.mkv"};
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(Row(r).OutputFile.toStdString(), left[r]);
        EXPECT_EQ(Logic().Component().GetTask(Logic().Model().Job(r).Task).OutputOptions.FileName,
                  Dir.File(left[r]));
    }
}

TEST_F(MainWindow, SecondFileCannotBeDecodedTheRunGoesOn) {
    const std::string broken = Dir.File("broken.avi");
    AddFile(ShortClip());
    AddUndecodable(broken);
    AddFile(ShortClip());
    // One row at a time, as SetUp saved it, so the broken file fails between two good ones and the
    // third row shows that the run went on.
    Click("btnStart");
    EXPECT_EQ(Enabled(), "Stop Pause");
    ASSERT_TRUE(WaitForRunEnd());

    EXPECT_EQ(Row(0).Progress, "100%");
    EXPECT_NE(Row(1).Progress, "100%");
    EXPECT_EQ(Row(2).Progress, "100%");
    ASSERT_EQ(Desktop.Messages.size(), 1u);
    EXPECT_EQ(Desktop.Messages[0].first, QMessageBox::Warning);
    const QString shown = Desktop.Messages[0].second;
    const QString named = QString::fromStdString(broken) + " was not converted:\n";
    ASSERT_TRUE(shown.startsWith(named)) << shown.toStdString() << ": the box names the file";
    const QString error = shown.mid(named.size());
    EXPECT_TRUE(error.startsWith("Error while decoding stream")) << error.toStdString();
    // Task 1, level 0. The same sentence appears in the box, the common log, the row's own log and
    // the tip of its status, so it is cut out once and looked for in each.
    EXPECT_TRUE(Logic().Log().contains("#1.0: " + error)) << "the failure is a log line too";
    EXPECT_TRUE(Logic().Model().Job(1).Log.contains("#1.0: " + error)) << "and the row's own";
    const TJobStatus statuses[] = {TJobStatus::Done, TJobStatus::Failed, TJobStatus::Done};
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(Logic().Model().Job(r).Status, statuses[r]) << r;
    const QModelIndex failed = Logic().Model().index(1, TJobListModel::colStatus);
    EXPECT_EQ(failed.data().toString(), "Failed");
    EXPECT_EQ(failed.data(Qt::ToolTipRole).toString(), "Failed: " + error) << "the reason on hover";
    EXPECT_TRUE(Logic().Log().contains("#0.2: Stream mapping:"));
    EXPECT_TRUE(Logic().OutputFiles()[0].Done);
    EXPECT_FALSE(Logic().OutputFiles()[1].Done);
    EXPECT_TRUE(Logic().OutputFiles()[2].Done);
    // The tasks are gone but the rows keep their outcome. This is why later checks read Job(row)
    // and not the component.
    EXPECT_EQ(Logic().Component().TaskCount(), 0) << "the tasks go at the end of the run";
    EXPECT_EQ(Logic().Model().rowCount(), 3) << "the rows stay";
    EXPECT_EQ(Child<QLabel>("lblStatus")->text(), "Done: 2 of 3 files converted");
    EXPECT_EQ(Enabled(), "Add Remove Clear") << "the rows stay; nothing is left to run";
    Click("btnClear");
    EXPECT_EQ(Enabled(), "Add");
}

// During a run, rows it has not started can change places, and start in their new order; a
// row under way stays where it is.
TEST_F(MainWindow, RowsNotStartedMoveDuringARun) {
    RealTime = true;
    for (int i = 0; i < 3; ++i)
        AddFile(TwoSecondClip());
    // The output name is unique to the row, so it tells where the third row went after the move.
    const std::string third = Logic().Model().Job(2).Out.FileName;
    Click("btnStart");
    ASSERT_TRUE(WaitForProgress(0));
    // The arguments are a row and a step: the first call asks for the converting row to go down,
    // the next for row 1 to go up onto it. Both are refused, for they would move the converting
    // row.
    EXPECT_FALSE(Logic().CanMoveRow(0, 1)) << "converting";
    EXPECT_FALSE(Logic().CanMoveRow(1, -1)) << "onto the converting row";
    ASSERT_TRUE(Logic().CanMoveRow(2, -1));
    Logic().MoveRow(2, -1);
    EXPECT_EQ(Logic().Model().Job(1).Out.FileName, third);
    auto status = [&](int row) { return Logic().Model().Job(row).Status; };
    // As soon as the new row 1 leaves the queue, row 2 must still be in it. One row runs at a
    // time, so this shows that the run follows the new order and not the order of adding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status(1) != TJobStatus::Queued; }, 20000));
    EXPECT_EQ(status(2), TJobStatus::Queued) << "the moved row starts first";
    Click("btnStop");
    ASSERT_TRUE(WaitForRunEnd());
}

// A long queue never has every source open: a row's task is made (its source opened, its name
// decided) when the rows before it are running, as many waiting as run at once. A stop ends
// the rows never made as it ends those not started.
TEST_F(MainWindow, ALongQueueOpensOnlyItsNextRows) {
    constexpr int Rows = 10;
    for (int i = 0; i < Rows; ++i)
        AddFile(ShortClip());
    auto open = [&] {
        TEngineComponent& component = Logic().Component();
        int count = 0;
        for (int i = 0; i < component.TaskCount(); ++i)
            count += component.GetTask(i).Session().RunState() != TCustomFFmpeg::TRunState::Ended;
        return count;
    };
    int most = 0;
    Click("btnStart");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            most = std::max(most, open());
            return Logic().RunEnded();
        },
        120000));
    EXPECT_LE(most, 2) << "the running row and the next";
    EXPECT_GE(most, 1);
    std::vector<std::string> outputs;
    for (int r = 0; r < Rows; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Logic().Model().Job(r).Status, TJobStatus::Done);
        outputs.push_back(Logic().Model().Job(r).Out.FileName);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(outputs.back(), "")) << probe.LastErrorText();
        EXPECT_EQ(probe.VideoStreamCount(), 1);
    }

    Action("actRunAgain")->trigger();
    Click("btnStop");
    ASSERT_TRUE(WaitForRunEnd());
    for (int r = 2; r < Rows; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Logic().Model().Job(r).Status, TJobStatus::Skipped);
        EXPECT_EQ(Logic().Model().Job(r).Out.FileName, outputs[size_t(r)]) << "never decided again";
    }
}

// A row that cannot be made when its turn comes (its source gone) is said in a message that
// may wait all night: the rows after it are converted meanwhile.
TEST_F(MainWindow, AFailedRowsMessageHoldsNoRowBack) {
    constexpr int Rows = 4;
    std::vector<std::string> sources;
    for (int i = 0; i < Rows; ++i) {
        sources.push_back(Dir.File("row" + std::to_string(i) + ".mp4"));
        fs::copy_file(ShortClip(), sources.back());
        AddFile(sources.back());
    }
    fs::remove(sources[2]);
    auto status = [&](int row) { return Logic().Model().Job(row).Status; };
    bool waited = false;
    Desktop.OnMessage = [&] {
        waited = true;
        EXPECT_TRUE(QTest::qWaitFor([&] { return Logic().RunEnded(); }, 60000))
            << "the run goes on while the message waits";
    };
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    Desktop.OnMessage = nullptr;
    EXPECT_TRUE(waited);
    EXPECT_EQ(status(2), TJobStatus::Failed);
    for (int r : {0, 1, 3})
        EXPECT_EQ(status(r), TJobStatus::Done) << r;
}

// A stop that comes while the next row's source opens ends the run: the task made meanwhile
// stays out of it.
TEST_F(MainWindow, AStopWhileTheNextRowOpensEndsTheRun) {
    std::vector<std::string> sources;
    for (int i = 0; i < 4; ++i) {
        sources.push_back(Dir.File("row" + std::to_string(i) + ".mp4"));
        fs::copy_file(ShortClip(), sources.back());
        AddFile(sources.back());
    }
    auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    Logic().BeforeOpen = [released, third = sources[2]](const std::string& file) {
        if (file == third)
            released.wait();
    };
    bool stopped = false;
    Desktop.OnWaiting = [&](std::function<void()>) {
        stopped = true;
        Logic().Stop();
        release->set_value();
    };
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(stopped);
    EXPECT_EQ(Logic().Model().Job(3).Status, TJobStatus::Skipped);
}

// A row's output name is decided when it starts: Run again over a Done row writes beside its
// output unless overwriting is on, and a stop leaves the earlier file as it was either way.
TEST_F(MainWindow, RunAgainNeverLosesAnEarlierOutput) {
    RealTime = true;
    AddFile(TwoSecondClip());
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    // The finished output's name and content, kept to show after each pass that neither
    // overwriting nor a new name has touched it.
    const std::string first = Logic().Model().Job(0).Out.FileName;
    const std::string bytes = test::FileBytes(first);
    ASSERT_FALSE(bytes.empty());
    for (const bool overwrite : {true, false}) {
        SCOPED_TRACE(overwrite ? "overwriting" : "not overwriting");
        // Written to the settings file while the window lives: the option is looked up when the
        // row starts, so no restart is needed.
        TIniFile(Settings).WriteInteger("Options", "OverwriteExistFile", overwrite ? 1 : 0);
        Action("actRunAgain")->trigger();
        // The name is settled at the row's start, so it can be read only once the row is under
        // way.
        ASSERT_TRUE(WaitForProgress(0));
        const std::string used = Logic().Model().Job(0).Out.FileName;
        if (overwrite) {
            EXPECT_EQ(used, first);
        } else {
            EXPECT_EQ(fs::path(used).parent_path(), fs::path(first).parent_path());
            // Without overwriting, "NAME.mkv" gives way to "NAME_(new_1).mkv" in the same folder.
            EXPECT_EQ(fs::path(used).filename().string(),
                      fs::path(first).stem().string() + "_(new_1).mkv");
            EXPECT_EQ(Row(0).OutputFile.toStdString(), fs::path(used).filename().string())
                << "the row shows the name it uses";
        }
        Click("btnStop");
        ASSERT_TRUE(WaitForRunEnd());
        // Stopped in both passes. Even when the row was to overwrite, the old bytes must remain,
        // as the earlier file may be replaced only by a finished one.
        EXPECT_EQ(test::FileBytes(first), bytes);
        if (!overwrite) {
            EXPECT_FALSE(fs::exists(used));
        }
    }
}

// A source that ends early (a download cut short) converts to what there is, and its row says
// so: Done with warnings, with the reason on hover; the output is kept at its name.
TEST_F(MainWindow, ATruncatedSourceEndsDoneWithWarnings) {
    const std::string whole = test::MediaPath("mkv-late-audio", "6s", 0, 0, 0, 6.0);
    const std::string cut = Dir.File("cut.mkv");
    {
        const std::string bytes = test::FileBytes(whole);
        // Half of the bytes are left, yet the full length of six seconds is still known, as the
        // tip's "of 0:00:06" shows. That difference is what lets the row tell a short source from
        // a finished one.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    AddFile(cut);
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    const TJob& job = Logic().Model().Job(0);
    EXPECT_EQ(job.Status, TJobStatus::DoneWithWarnings);
    const QModelIndex status = Logic().Model().index(0, TJobListModel::colStatus);
    EXPECT_EQ(status.data().toString(), "Done with warnings");
    const QString hover = status.data(Qt::ToolTipRole).toString();
    // The exact second depends on where the cut falls, so only the part before the last digit is
    // compared, and the ending separately.
    EXPECT_TRUE(hover.startsWith("Done with warnings: converted 0:00:0")) << hover.toStdString();
    EXPECT_TRUE(hover.endsWith(" of 0:00:06: the source ends early")) << hover.toStdString();
    EXPECT_TRUE(fs::exists(job.Out.FileName));
    // A warning is told in the row alone; a box is kept for rows that failed.
    EXPECT_TRUE(Desktop.Messages.empty());
}

// After a run the rows stay: what failed is run again alone, the list is reordered, run again,
// trimmed several rows at once, and a row's output changed before it runs.
TEST_F(MainWindow, TheQueueLivesBetweenRuns) {
    const std::string flaky = Dir.File("flaky.avi");
    AddFile(ShortClip());
    AddUndecodable(flaky);
    AddFile(ShortClip());
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    auto status = [&](int row) { return Logic().Model().Job(row).Status; };
    ASSERT_EQ(status(1), TJobStatus::Failed);
    EXPECT_EQ(Enabled(), "Add Remove Clear");
    EXPECT_TRUE(Action("actRetry")->isEnabled());
    EXPECT_TRUE(Action("actRunAgain")->isEnabled());

    // The file is mended: Retry converts it alone.
    fs::copy_file(test::MediaPath("avi-mpeg4-mp3"), flaky, fs::copy_options::overwrite_existing);
    const QString firstTime = Row(0).CurrentTime;
    Action("actRetry")->trigger();
    EXPECT_EQ(Enabled(), "Stop Pause");
    ASSERT_TRUE(WaitForRunEnd());
    // The counts are of this run's rows: the two already done are not converted again and not
    // counted.
    EXPECT_EQ(Child<QLabel>("lblStatus")->text(), "Done: 1 of 1 files converted");
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(status(r), TJobStatus::Done) << r;
    EXPECT_FALSE(Action("actRetry")->isEnabled());

    // Reorder: the last row up, then one step beyond the top is refused.
    auto* vt = Child<QTreeView>("vt");
    const QString last = Row(2).OutputFile;
    vt->setCurrentIndex(Logic().Model().index(2, 0));
    // The selection goes with the row, so two triggers take it from row 2 to row 0. Move up is
    // then off, and a further step can't be asked for.
    Action("actMoveUp")->trigger();
    Action("actMoveUp")->trigger();
    EXPECT_EQ(Row(0).OutputFile, last);
    EXPECT_FALSE(Action("actMoveUp")->isEnabled()) << "the top row";
    EXPECT_TRUE(Action("actMoveDown")->isEnabled());

    // Run again: every row, in the new order.
    Action("actRunAgain")->trigger();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Child<QLabel>("lblStatus")->text(), "Done: 3 of 3 files converted");
    EXPECT_TRUE(Logic().Log().contains("#0.2: Stream mapping:"));

    // The row's log on a double click.
    vt->setCurrentIndex(Logic().Model().index(1, 0));
    // The signal is raised directly, so the test needs no mouse position over the row. The text
    // shown is the row's own log, titled with its input's name.
    emit vt->doubleClicked(Logic().Model().index(1, 0));
    ASSERT_EQ(Desktop.Texts.size(), 1u);
    EXPECT_EQ(Desktop.Texts[0].first, Row(1).InputFile);
    EXPECT_TRUE(Desktop.Texts[0].second.contains("Stream mapping:"));

    // A row's output is changed before it runs again: queued, with its new name.
    const size_t dialogs = Desktop.Chosen.size();
    Action("actEdit")->trigger();
    ASSERT_EQ(Desktop.Chosen.size(), dialogs + 1);
    EXPECT_EQ(status(1), TJobStatus::Queued);
    EXPECT_TRUE(Row(1).OutputFile.endsWith(QString("_%1.mkv").arg(Outputs)));
    EXPECT_EQ(Enabled(), "Add Remove Clear Start");

    // Two rows removed at once.
    vt->selectionModel()->select(Logic().Model().index(0, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The first call clears the old selection and takes row 0, this one adds row 2. The row left
    // over is row 1, the one just edited, which is why a queued row is expected at the end.
    vt->selectionModel()->select(Logic().Model().index(2, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Asked first: no keeps them.
    Desktop.Answer = false;
    Click("btnRemove");
    ASSERT_EQ(Desktop.Questions.size(), 1u);
    EXPECT_EQ(Desktop.Questions.back(), "Remove 2 files from the list?");
    EXPECT_EQ(Logic().Model().rowCount(), 3);
    Desktop.Answer = true;
    Click("btnRemove");
    ASSERT_EQ(Logic().Model().rowCount(), 1);
    EXPECT_EQ(status(0), TJobStatus::Queued);
}

// "Simultaneous conversions" 2: two rows convert at once, each with its own progress, the
// overall line over both; Pause, Resume and Stop act on both.
TEST_F(MainWindow, TwoRowsConvertAtOnce) {
    // Replaces the options saved in SetUp. They take effect although the window is already open,
    // because the run looks them up.
    SaveOptions(Settings, {false, false, false, false, 2});
    RealTime = true;
    for (int i = 0; i < 3; ++i)
        AddFile(TwoSecondClip());
    Click("btnStart");
    auto status = [&](int row) { return Logic().Model().Job(row).Status; };
    // Both rows must be past "0%" at the same moment; with rows run one after the other that can't
    // happen.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return status(0) == TJobStatus::Converting && status(1) == TJobStatus::Converting &&
                   Row(0).Progress != "0%" && Row(1).Progress != "0%";
        },
        20000));
    EXPECT_EQ(status(2), TJobStatus::Queued);
    EXPECT_TRUE(Row(2).Progress.isEmpty());
    // Read together with the rows' own texts while no events are handled in between, so the
    // figures belong to one moment. The clips are equally long and the third has not started, so
    // the whole is a third of the sum, with 1 allowed for rounding: 40% and 42% give at most 28.
    const int overall = Logic().OverallPercent();
    EXPECT_GT(overall, 0);
    EXPECT_LE(overall,
              (Row(0).Progress.chopped(1).toInt() + Row(1).Progress.chopped(1).toInt()) / 3 + 1);

    Click("btnPause");
    EXPECT_EQ(Enabled(), "Stop Resume");
    Click("btnResume");
    Click("btnStop");
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(status(0), TJobStatus::Stopped);
    EXPECT_EQ(status(1), TJobStatus::Stopped);
    // Stopped is for rows that were under way, Skipped for those the run had not reached.
    EXPECT_EQ(status(2), TJobStatus::Skipped);
    EXPECT_EQ(Child<QLabel>("lblStatus")->text(), "Stopped: 0 of 3 files converted");

    // Run again to the end: all three done, two at a time.
    Action("actRunAgain")->trigger();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Child<QLabel>("lblStatus")->text(), "Done: 3 of 3 files converted");
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(Row(r).Progress, "100%") << r;
    EXPECT_EQ(Logic().OverallPercent(), 100);
}

// The queue is saved as it changes and read by the next window: rows, order, settings and
// statuses. A run cut short (the program killed mid-run) goes on from the rows not done.
// The overall progress is of this run's rows: rows restored Done from the last session are no
// part of it.
TEST_F(MainWindow, OverallProgressCountsThisRunsRowsOnly) {
    const std::string queue = Dir.File("queue.json");
    Window = std::make_unique<TfrmMain>(Desktop.Platform(), Settings, "", queue);
    AddFile(ShortClip());
    AddFile(ShortClip());
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    AddFile(ShortClip());
    // The old window has to be gone before the next one opens the same queue: while it lives the
    // queue counts as in use and the second window would not take it over.
    Window.reset();
    Window = std::make_unique<TfrmMain>(Desktop.Platform(), Settings, "", queue);
    ASSERT_EQ(Logic().Model().rowCount(), 3);
    EXPECT_EQ(Logic().Model().Job(0).Status, TJobStatus::Done);
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Logic().Model().Job(2).Status, TJobStatus::Done);
    // Two rows came back as done and one was left to run. If the restored rows were counted, the
    // label would speak of three files.
    EXPECT_EQ(Logic().OverallPercent(), 100);
    EXPECT_EQ(Child<QLabel>("lblStatus")->text(), "Done: 1 of 1 files converted");
}

// Temporary files a crashed run left beside the queue's outputs go at the next start; a file
// that only looks like one stays.
TEST_F(MainWindow, TheNextStartRemovesACrashedRunsLeftovers) {
    const std::string queue = Dir.File("queue.json");
    Window = std::make_unique<TfrmMain>(Desktop.Platform(), Settings, "", queue);
    AddFile(ShortClip());
    const std::string output = Logic().Model().Job(0).Out.FileName;
    Window.reset();
    const fs::path folder = fs::path(output).parent_path();
    // The form of an unfinished output: a dot, the output's full name, a short mark and the
    // ending. The other file has the ending but neither the dot nor the name of an output in the
    // queue, so it must stay.
    const std::string leftover =
        (folder / ("." + fs::path(output).filename().string() + ".k3x9q2.tessaly-part")).string();
    const std::string lookalike = (folder / "notes.tessaly-part").string();
    std::ofstream(leftover) << "cut short by kill -9";
    std::ofstream(lookalike) << "the user's";
    Window = std::make_unique<TfrmMain>(Desktop.Platform(), Settings, "", queue);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(lookalike));
    EXPECT_TRUE(Logic().Log().contains("***Unfinished files of an earlier run removed: 1."));
}

// Two windows of one queue (the program started twice): the second says so and never writes
// the queue, so the first one's list is kept whole.
TEST_F(MainWindow, ASecondWindowOfTheSameQueueDoesNotWriteIt) {
    const std::string queue = Dir.File("queue.json");
    Window = std::make_unique<TfrmMain>(Desktop.Platform(), Settings, "", queue);
    AddFile(ShortClip());
    Logic().QueueStore().WaitForWrites();
    const std::string kept = test::FileBytes(queue);
    TfrmMain second(Desktop.Platform(), Settings, "", queue);
    ASSERT_FALSE(Desktop.Messages.empty());
    EXPECT_EQ(Desktop.Messages.back().second.toStdString(),
              "The queue " + queue +
                  " is in use by another Tessaly window: this window's list is not kept.");
    EXPECT_EQ(second.Logic().Model().rowCount(), 0);
    second.Logic().Clear();
    EXPECT_EQ(test::FileBytes(queue), kept);
    AddFile(ShortClip());
    Logic().QueueStore().WaitForWrites();
    EXPECT_NE(test::FileBytes(queue), kept) << "the first window goes on keeping its queue";
}

// A later start of the program hands its files to the window that runs and ends; with no
// window running, nobody takes them and it opens its own.
TEST_F(MainWindow, ALaterStartHandsItsFilesToTheRunningWindow) {
    const QString name = QString::fromStdString(Dir.File("instance"));
    int calls = 0;
    // The callback runs in this thread's event loop and only passes the files on; AddFilesLater
    // queues them, so the answer to the later start need not wait for the Add.
    TInstanceServer server(name, [&](const QStringList& files) {
        ++calls;
        Window->AddFilesLater(files);
    });
    ASSERT_TRUE(server.Listening());
    std::atomic<bool> taken{false};
    // The later start waits for the window's answer: on a thread of its own here.
    std::thread later(
        [&] { taken = HandOverToRunningWindow(name, {QString::fromStdString(ShortClip())}); });
    // The server can take the files only while this loop turns, and the other thread waits for its
    // answer. Joining that thread first would leave both waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 20000));
    later.join();
    EXPECT_TRUE(taken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logic().Model().rowCount() == 1; }, 20000));
    EXPECT_EQ(Logic().Model().Job(0).In.FileName, ShortClip());
    // No server listens under this name, so the call has to come back with false and the program
    // opens a window itself.
    EXPECT_FALSE(HandOverToRunningWindow(QString::fromStdString(Dir.File("nobody")), {}));
    EXPECT_NE(InstanceServerName(Dir.File("a/queue.json")),
              InstanceServerName(Dir.File("b/queue.json")))
        << "a window per queue";
}

// The rows' pictures are kept between sessions: at the next start a restored queue takes them
// from the cache. The sources are overwritten meanwhile with as many zeros and their times put
// back, so that a picture can only come from there.
TEST_F(MainWindow, ARestoredQueueTakesItsPicturesFromTheCache) {
    constexpr int Rows = 50;
    const std::string cache = Dir.File("cache/Tessaly/thumbnails");
    UseThumbnailCache({cache});
    struct TNoCacheAfter {
        ~TNoCacheAfter() { UseThumbnailCache({}); }
    } noCacheAfter;
    std::vector<TJob> jobs(Rows);
    for (int r = 0; r < Rows; ++r) {
        jobs[size_t(r)].In.FileName = Dir.File("clip" + std::to_string(r) + ".mp4");
        jobs[size_t(r)].Out.FileName = Dir.File("clip" + std::to_string(r) + ".mkv");
        fs::copy_file(ShortClip(), jobs[size_t(r)].In.FileName);
    }
    const std::string queue = Dir.File("state/Tessaly/queue.json");
    std::string error;
    ASSERT_TRUE(SaveQueue(queue, jobs, error)) << error;
    auto start = [&] {
        Window.reset();
        Window = std::make_unique<TfrmMain>(Desktop.Platform(), Settings, "", queue);
        Window->show();
        return QTest::qWaitForWindowExposed(Window.get()) &&
               QTest::qWaitFor(
                   [&] {
                       // A row's picture is asked for when the row is shown: each row is
                       // looked at as the view would.
                       bool made = true;
                       for (int r = 0; r < Rows; ++r) {
                           Logic().Model().index(r, 0).data(Qt::DecorationRole);
                           made = made && Logic().Model().PictureMade(r);
                       }
                       return made;
                   },
                   120000);
    };
    ASSERT_TRUE(start());
    ASSERT_EQ(Logic().Model().rowCount(), Rows);
    std::vector<QImage> made;
    for (int r = 0; r < Rows; ++r) {
        made.push_back(Logic().Model().Picture(r));
        EXPECT_FALSE(made.back().isNull()) << r;
    }
    // Files any reader takes for PNG pictures.
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(cache)) {
        EXPECT_FALSE(QImage(QString::fromStdString(entry.path().string()), "PNG").isNull())
            << entry.path();
        ++kept;
    }
    EXPECT_EQ(kept, Rows);

    for (const TJob& job : jobs) {
        const std::string& source = job.In.FileName;
        const auto time = fs::last_write_time(source);
        const std::string zeros(size_t(fs::file_size(source)), '\0');
        std::ofstream(source, std::ios::binary | std::ios::trunc) << zeros;
        fs::last_write_time(source, time);
    }
    ASSERT_TRUE(start());
    ASSERT_EQ(Logic().Model().rowCount(), Rows);
    for (int r = 0; r < Rows; ++r)
        EXPECT_EQ(Logic().Model().Picture(r), made[size_t(r)]) << r;

    // A source changed since has no picture kept: it is made again (none from zeros).
    const auto later = fs::last_write_time(jobs[0].In.FileName) + std::chrono::seconds(1);
    fs::last_write_time(jobs[0].In.FileName, later);
    ASSERT_TRUE(start());
    EXPECT_TRUE(Logic().Model().Picture(0).isNull());
    EXPECT_EQ(Logic().Model().Picture(1), made[1]);
}

TEST_F(MainWindow, TheQueueIsKeptAcrossARestart) {
    const std::string queue = Dir.File("config/Tessaly/queue.json");
    auto restart = [&](const std::string& file) {
        Window.reset();
        Window = std::make_unique<TfrmMain>(Desktop.Platform(), Settings, "", file);
        Window->Logic().Component().SetProgressInterval(101);
        Window->show();
        return QTest::qWaitForWindowExposed(Window.get());
    };
    ASSERT_TRUE(restart(queue));
    EXPECT_EQ(Logic().Model().rowCount(), 0) << "no queue yet";
    AddFile(ShortClip());
    AddUndecodable(Dir.File("broken.avi"));
    Tweak = [](TInputOptions&, TOutputOptions& out) { out.Title = "kept"; };
    AddFile(ShortClip());
    Tweak = nullptr;
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    Child<QTreeView>("vt")->setCurrentIndex(Logic().Model().index(2, 0));
    Action("actMoveUp")->trigger();
    std::vector<TJob> before = Logic().Model().AllJobs();

    ASSERT_TRUE(restart(queue));
    ASSERT_EQ(Logic().Model().rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        const TJob& job = Logic().Model().Job(r);
        EXPECT_EQ(job.Status, before[size_t(r)].Status) << r;
        EXPECT_EQ(job.Reason, before[size_t(r)].Reason) << r;
        EXPECT_EQ(job.Out.FileName, before[size_t(r)].Out.FileName) << r;
        EXPECT_EQ(job.Out.VideoCodec, before[size_t(r)].Out.VideoCodec) << r;
        EXPECT_EQ(job.In.ExtOptions, before[size_t(r)].In.ExtOptions) << r;
        EXPECT_EQ(Row(r).Progress, TJobListModel::Texts(before[size_t(r)]).Progress) << r;
    }
    EXPECT_EQ(Logic().Model().Job(1).Out.Title, "kept") << "the moved row's settings";
    EXPECT_EQ(Logic().Model().Job(2).Status, TJobStatus::Failed);
    EXPECT_TRUE(Child<QTreeView>("vt")->isVisible());
    EXPECT_EQ(Enabled(), "Add Remove Clear");
    EXPECT_TRUE(Action("actRetry")->isEnabled());
    // Without a picture cache (none here) they are made again for the restored rows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Logic().Model().PictureMade(0) && Logic().Model().PictureMade(1); }, 60000));
    EXPECT_FALSE(Logic().Model().Picture(0).isNull());
    EXPECT_FALSE(Logic().Model().Picture(1).isNull());

    // Killed mid-run: the file as it was while the first row converted.
    Click("btnClear");
    RealTime = true;
    for (int i = 0; i < 3; ++i)
        AddFile(TwoSecondClip());
    Click("btnStart");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Logic().Model().Job(0).Status == TJobStatus::Converting; }, 20000));
    const std::string crashed = Dir.File("crashed.json");
    // Written on the store's thread.
    Logic().QueueStore().WaitForWrites();
    fs::copy_file(queue, crashed);
    ASSERT_TRUE(restart(crashed));
    ASSERT_EQ(Logic().Model().rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(Logic().Model().Job(r).Status, TJobStatus::Queued) << r;
    EXPECT_TRUE(OwnLines().contains("***The last run was cut short: Start goes on from " +
                                    Row(0).InputFile + "."))
        << OwnLines().join('|').toStdString();
    EXPECT_EQ(Enabled(), "Add Remove Clear Start");
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Child<QLabel>("lblStatus")->text(), "Done: 3 of 3 files converted");

    // A damaged queue file is said, and the window starts empty.
    Logic().QueueStore().WaitForWrites();
    std::ofstream(crashed, std::ios::binary | std::ios::trunc) << "{\"rows\": [";
    ASSERT_TRUE(restart(crashed));
    EXPECT_EQ(Logic().Model().rowCount(), 0);
    ASSERT_FALSE(Desktop.Messages.empty());
    EXPECT_TRUE(Desktop.Messages.back().second.startsWith(
        "The queue of the last session cannot be read:\n"))
        << Desktop.Messages.back().second.toStdString();
}

// Quitting mid-run (after saying yes) leaves nothing looking finished: the output's name is
// untouched, and what was converted goes when "Delete target file when canceled" is on, else
// it stays beside it as NAME.partial.EXT with its row Stopped; rows the run never reached stay
// queued for the next start.
TEST_F(MainWindow, QuittingMidRunSettlesTheRows) {
    for (const bool deleteCut : {true, false}) {
        SCOPED_TRACE(deleteCut ? "deleting" : "keeping");
        // A folder for each pass, so the rows saved by the first are not restored in the second.
        const std::string queue = Dir.File(deleteCut ? "a/queue.json" : "b/queue.json");
        SaveOptions(Settings, {deleteCut, false, false, false, 1});
        Window = std::make_unique<TfrmMain>(Desktop.Platform(), Settings, "", queue);
        Window->Logic().Component().SetProgressInterval(101);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        RealTime = true;
        AddFile(TwoSecondClip());
        AddFile(TwoSecondClip());
        Click("btnStart");
        ASSERT_TRUE(WaitForProgress(0));
        const std::string cut = Logic().Model().Job(0).Out.FileName;
        Desktop.Answer = true;
        // The exit asks first, and the yes set above lets it go on: it stops the run and hides the
        // window.
        Action("actExit")->trigger();
        EXPECT_FALSE(Window->isVisible());
        Window.reset();
        EXPECT_FALSE(fs::exists(cut));
        // The converted part survives under the partial name exactly when the delete option is
        // off. The final name stays free in both passes.
        EXPECT_EQ(fs::exists(test::PartialOutput(cut)), !deleteCut);
        EXPECT_EQ(test::TemporaryOutputs(fs::path(cut).parent_path().string()),
                  std::vector<std::string>{});

        // Reads what the quit saved: the row cut short is stopped, while the one that never began
        // is queued and would run at the next Start.
        Window = std::make_unique<TfrmMain>(Desktop.Platform(), Settings, "", queue);
        ASSERT_EQ(Logic().Model().rowCount(), 2);
        EXPECT_EQ(Logic().Model().Job(0).Status, TJobStatus::Stopped);
        EXPECT_EQ(Logic().Model().Job(1).Status, TJobStatus::Queued);
    }
}

// A queue store over rows the test sets, recording what it says and on which thread.
struct TQueueStoreTest {
    explicit TQueueStoreTest(const std::string& file) {
        Store.emplace(
            file, [this]() -> const std::vector<TJob>& { return Jobs; },
            [this](const QString& line, const QString& box) {
                Told.emplace_back(line, box);
                ToldHere = ToldHere && std::this_thread::get_id() == Here;
            });
        Store->BeforeWrite = [this](const std::vector<TJob>& jobs) {
            std::unique_lock lock(Lock);
            Written.push_back(jobs.size());
            // The first write is held until the test lets it go.
            if (jobs.size() == 1 && Hold) {
                Held = true;
                Changed.notify_all();
                Changed.wait(lock, [this] { return !Hold; });
            }
        };
    }
    void SetRows(size_t count) {
        Jobs.resize(count);
        for (size_t r = 0; r < count; ++r) {
            Jobs[r].In.FileName = "/v/clip" + std::to_string(r) + ".mp4";
            Jobs[r].Out.FileName = "/v/clip" + std::to_string(r) + ".mkv";
        }
    }
    std::vector<size_t> WrittenSoFar() {
        std::lock_guard lock(Lock);
        return Written;
    }

    const std::thread::id Here = std::this_thread::get_id();
    std::vector<TJob> Jobs;
    std::vector<std::pair<QString, QString>> Told;
    bool ToldHere = true;
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<size_t> Written; // the rows of each write, in order
    bool Hold = false, Held = false;
    // It may go before the rest.
    std::optional<TQueueStore> Store;
};

size_t RowsOnDisk(const std::string& file) {
    std::vector<TJob> jobs;
    std::string error;
    EXPECT_TRUE(LoadQueue(file, jobs, error)) << error;
    return jobs.size();
}

// Saves are written on the store's own thread in the order asked for: each write is of a newer
// state than the one before, and the last one asked for is what the file holds.
TEST(QueueStore, SavesInARowEndWithTheLastOnDisk) {
    test::TTempDir dir;
    const std::string file = dir.File("state/queue.json");
    TQueueStoreTest store(file);
    for (size_t rows = 1; rows <= 40; ++rows) {
        store.SetRows(rows);
        store.Store->SaveNow();
    }
    store.Store->WaitForWrites();
    const std::vector<size_t> written = store.WrittenSoFar();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), 40u);
    EXPECT_TRUE(std::adjacent_find(written.begin(), written.end(), std::greater_equal<>()) ==
                written.end())
        << "an older state after a newer one";
    EXPECT_EQ(RowsOnDisk(file), 40u);
    EXPECT_TRUE(store.Told.empty());
}

// A write that fails is said on the window's thread, in a message box the first time only,
// until a save works again. The queue's name is taken by a folder: no one can write it, root
// neither.
TEST(QueueStore, AFailedWriteIsSaidOnceUntilASaveWorksAgain) {
    test::TTempDir dir;
    const std::string file = dir.File("queue.json");
    TQueueStoreTest store(file);
    store.SetRows(2);
    store.Store->SaveNow();
    store.Store->WaitForWrites();
    ASSERT_TRUE(store.Told.empty());
    fs::remove(file);
    fs::create_directory(file);
    for (int i = 0; i < 2; ++i) {
        store.Store->SaveNow();
        store.Store->WaitForWrites();
    }
    // Told through the window's event loop when nobody waits for it.
    store.Store->SaveNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.Told.size() == 3; }, 20000));
    const QString line = "***Unable to write to " + QString::fromStdString(file) + ": ";
    for (const auto& [told, box] : store.Told)
        EXPECT_TRUE(told.startsWith(line)) << told.toStdString();
    EXPECT_EQ(store.Told[0].second,
              "The queue cannot be kept for the next start:\n" + store.Told[0].first.mid(3));
    EXPECT_EQ(store.Told[1].second, "");
    EXPECT_EQ(store.Told[2].second, "");
    EXPECT_TRUE(store.ToldHere);

    fs::remove(file);
    store.Store->SaveNow();
    store.Store->WaitForWrites();
    EXPECT_EQ(RowsOnDisk(file), 2u);
    EXPECT_EQ(store.Told.size(), 3u);
    fs::remove(file);
    fs::create_directory(file);
    store.Store->SaveNow();
    store.Store->WaitForWrites();
    ASSERT_EQ(store.Told.size(), 4u);
    EXPECT_FALSE(store.Told[3].second.isEmpty()) << "said again after a save that worked";
}

// The window's last save, made while an earlier write is under way, waits for it and is
// written before the wait ends; a save asked for meanwhile and not begun gives way to it. A
// save asked for just before the store goes is written too.
TEST(QueueStore, TheLastSaveWaitsForAWriteUnderWay) {
    test::TTempDir dir;
    const std::string file = dir.File("queue.json");
    for (const bool goes : {false, true}) {
        SCOPED_TRACE(goes ? "the store goes" : "waited for");
        fs::remove(file);
        {
            TQueueStoreTest store(file);
            store.Hold = true;
            store.SetRows(1);
            store.Store->SaveNow();
            {
                std::unique_lock lock(store.Lock);
                store.Changed.wait(lock, [&] { return store.Held; });
            }
            store.SetRows(2);
            store.Store->SaveNow();
            store.SetRows(3);
            store.Store->StopTelling();
            store.Store->SaveNow();
            std::thread release([&store] {
                std::lock_guard lock(store.Lock);
                store.Hold = false;
                store.Changed.notify_all();
            });
            if (goes)
                store.Store.reset();
            else
                store.Store->WaitForWrites();
            EXPECT_EQ(store.WrittenSoFar(), (std::vector<size_t>{1, 3}));
            EXPECT_EQ(RowsOnDisk(file), 3u);
            release.join();
        }
    }
}

// A source that does not open at once (a hung network share) never holds the window: it waits
// with a Cancel, which ends the Add, or gives up after the time limit with a message; files
// handed over meanwhile are added after. At Start, a Cancel leaves that row for a later run.
TEST_F(MainWindow, ASourceThatHangsHoldsNeitherTheWindowNorTheOthers) {
    const std::string slow = Dir.File("slow.mp4"), ok = Dir.File("ok.mp4"),
                      later = Dir.File("later.mp4");
    for (const std::string& file : {slow, ok, later})
        fs::copy_file(ShortClip(), file);
    // The slow file's opens wait until the test ends.
    auto release = std::make_shared<std::promise<void>>();
    // Every blocked open waits on this one future, and setting the promise at the end frees them
    // all together.
    const std::shared_future<void> released = release->get_future().share();
    auto hang = std::make_shared<std::atomic<bool>>(true);
    // Everything is captured by value: an open that was given up on goes on waiting in the
    // background, after the Add has returned, and may still use these.
    Logic().BeforeOpen = [released, slow, hang](const std::string& file) {
        if (file == slow && *hang)
            released.wait();
    };
    const QString slowName = QString::fromStdString(slow);
    auto files = [](std::initializer_list<std::string> names) {
        QStringList list;
        for (const std::string& name : names)
            list << QString::fromStdString(name);
        return list;
    };

    bool ticked = false;
    // A zero timer fires as soon as the event loop turns. Finding it fired inside the wait proves
    // that the window went on handling events while the file hung.
    QTimer::singleShot(0, Window.get(), [&] { ticked = true; });
    Desktop.OnWaiting = [&](std::function<void()> cancel) {
        EXPECT_TRUE(ticked) << "the window's events wait for the file";
        // Another start of the program hands a file over meanwhile.
        Logic().AddFiles(files({later}));
        cancel();
    };
    Desktop.Selections.push_back(files({slow, ok}));
    Click("btnAdd");
    // One wait only: the files that open at once show none, and "ok" was not reached because the
    // Cancel ended the whole Add.
    EXPECT_EQ(Desktop.Waiting, std::vector<QString>{"Opening " + slowName + "..."});
    EXPECT_TRUE(Logic().Log().contains("***Opening cancelled: " + slowName));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logic().Model().rowCount() == 1; }, 20000));
    EXPECT_EQ(Desktop.Chosen, std::vector<std::string>{later}) << "the Add ended at the Cancel";
    EXPECT_TRUE(Desktop.Messages.empty());

    // Nobody cancels now, so the limit of 1000 ms ends the wait; the message gives it as 1 s.
    // Unlike a Cancel, this drops only the slow file and the next one is still added.
    Logic().OpenTimeLimitMs = 1000;
    Desktop.OnWaiting = nullptr;
    Desktop.Selections.push_back(files({slow, ok}));
    Click("btnAdd");
    ASSERT_EQ(Desktop.Messages.size(), 1u);
    EXPECT_EQ(Desktop.Messages[0].second,
              "Cannot add " + slowName +
                  ":\nno answer from the file in 1 s (its disk or network share may be slow or "
                  "gone)");
    ASSERT_EQ(Logic().Model().rowCount(), 2) << "the files after it are added";
    EXPECT_EQ(Logic().Model().Job(1).In.FileName, ok);

    *hang = false;
    Desktop.Selections.push_back(files({slow}));
    Click("btnAdd");
    ASSERT_EQ(Logic().Model().rowCount(), 3);
    *hang = true;
    // Long enough that the Cancel, not the limit, ends the wait at the start of the run.
    Logic().OpenTimeLimitMs = 60000;
    Desktop.OnWaiting = [](std::function<void()> cancel) { cancel(); };
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Logic().Model().Job(0).Status, TJobStatus::Done);
    EXPECT_EQ(Logic().Model().Job(1).Status, TJobStatus::Done);
    EXPECT_EQ(Logic().Model().Job(2).Status, TJobStatus::Queued) << "left for a later run";
    // The row left out by the Cancel is not counted among the files of this run.
    EXPECT_EQ(Child<QLabel>("lblStatus")->text(), "Done: 2 of 2 files converted");

    *hang = false;
    // Frees the opens given up on. The wait after it makes sure none is still running when the
    // test's files and window go.
    release->set_value();
    EXPECT_TRUE(QTest::qWaitFor([] { return WorkStillRunning() == 0; }, 20000));
}

// A file that went away between Add and Start: its row fails with a message naming it, and the
// others convert.
TEST_F(MainWindow, AFileGoneBeforeStartFailsItsRowAlone) {
    const std::string gone = Dir.File("gone.mp4");
    fs::copy_file(ShortClip(), gone);
    AddFile(gone);
    AddFile(ShortClip());
    // The Add has already read the file, so the row is there with its texts and only the start of
    // the run finds the source missing.
    fs::remove(gone);
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Logic().Model().Job(0).Status, TJobStatus::Failed);
    EXPECT_EQ(Logic().Model().Job(1).Status, TJobStatus::Done);
    ASSERT_EQ(Desktop.Messages.size(), 1u);
    EXPECT_TRUE(Desktop.Messages[0].second.startsWith(QString::fromStdString(gone) +
                                                      " was not converted:\n"))
        << Desktop.Messages[0].second.toStdString();
    EXPECT_EQ(Child<QLabel>("lblStatus")->text(), "Done: 1 of 2 files converted");
}

TEST_F(MainWindow, StopDuringTheFirstOfThree) {
    RealTime = true;
    for (int i = 0; i < 3; ++i)
        AddFile(TwoSecondClip());
    Click("btnStart");
    ASSERT_TRUE(WaitForProgress(0));
    EXPECT_TRUE(Child<QLabel>("lblStatus")->text().startsWith("Overall progress: "));
    EXPECT_TRUE(Child<QProgressBar>("pbOverall")->isVisible());
    Click("btnStop");
    // The click has been taken but the engine has not stopped yet. Stop is off so that it isn't
    // pressed twice, and Add stays off until the run has really ended.
    EXPECT_EQ(Enabled(), "Pause") << "Stop off, Pause and Resume as they were";
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_FALSE(Row(0).Progress.isEmpty());
    EXPECT_NE(Row(0).Progress, "100%");
    // Rows the run did not reach show no texts at all, not even "0%".
    for (int r : {1, 2}) {
        EXPECT_TRUE(Row(r).Progress.isEmpty()) << r;
        EXPECT_TRUE(Row(r).CurrentTime.isEmpty()) << r;
        EXPECT_TRUE(Row(r).OutputSize.isEmpty()) << r;
    }
    EXPECT_TRUE(Desktop.Messages.empty());
    EXPECT_EQ(Child<QLabel>("lblStatus")->text(), "Stopped: 0 of 3 files converted");
    EXPECT_EQ(Logic().Model().Job(0).Status, TJobStatus::Stopped);
    EXPECT_EQ(Logic().Model().Job(1).Status, TJobStatus::Skipped);
    EXPECT_EQ(Logic().Model().Job(2).Status, TJobStatus::Skipped);
    EXPECT_EQ(Enabled(), "Add Remove Clear") << "nothing queued: Retry queues them again";
}

TEST_F(MainWindow, PauseThenStopEndsTheRun) {
    RealTime = true;
    AddFile(TwoSecondClip());
    AddFile(TwoSecondClip());
    Click("btnStart");
    ASSERT_TRUE(WaitForProgress(0));
    Click("btnPause");
    EXPECT_EQ(Enabled(), "Stop Resume");
    EXPECT_TRUE(Child<QLabel>("lblStatus")->text().startsWith("Paused, overall progress: "));
    const QModelIndex status = Logic().Model().index(0, TJobListModel::colStatus);
    EXPECT_EQ(status.data().toString(), "Paused");
    Click("btnResume");
    EXPECT_EQ(Enabled(), "Stop Pause");
    EXPECT_EQ(status.data().toString(), "Converting");
    Click("btnPause");
    // Gives the worker time to come to rest in the pause, so the Stop meets a sleeping thread and
    // not one still at work.
    QTest::qWait(300);
    Click("btnStop");
    ASSERT_TRUE(WaitForRunEnd(20000)) << "a paused worker wakes to stop";
    EXPECT_NE(Row(0).Progress, "100%");
    EXPECT_TRUE(Row(1).Progress.isEmpty());
    EXPECT_EQ(Logic().Model().Job(0).Status, TJobStatus::Stopped);
}

TEST_F(MainWindow, InputWithoutDurationShowsZeroThenHundred) {
    // A raw H.264 stream declares no duration.
    const std::string raw = Dir.File("raw.h264");
    {
        // Builds the raw stream with an engine of its own, away from the window's list. The block
        // ends before the file is added, so it is complete and closed by then.
        TEngineComponent component;
        ASSERT_EQ(component.CreateTask(TwoSecondClip(), nullptr), 0);
        TOutputOptions out;
        out.VideoCodec = "copy";
        out.DisableAudio = true;
        // MP4 stores H.264 with length fields, while a raw stream needs start codes. This FFmpeg
        // bitstream filter converts one to the other; without it the file could not be read.
        out.ExtOptions = "vbsf=h264_mp4toannexb";
        ASSERT_TRUE(component.AssignTaskOutput(0, raw, &out)) << component.LastErrorText();
        component.RunTasks(0);
    }
    // Encoded, so that the output has times of its own to report.
    Tweak = [](TInputOptions&, TOutputOptions& out) {
        out.VideoCodec = "mpeg4";
        out.AudioCodec.clear();
    };
    AddFile(raw);
    ASSERT_EQ(Logic().Model().rowCount(), 1);
    EXPECT_TRUE(Row(0).TotalTime.isEmpty());
    QStringList seen;
    // Notes the text at each progress signal. Without a length no share can be worked out, so it
    // must stay at "0%" until the row's end sets "100%".
    QObject::connect(&Logic(), &TfrmMainLogic::RowProgressed,
                     [&](int row) { seen << Row(row).Progress; });
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    ASSERT_FALSE(seen.isEmpty());
    for (const QString& progress : seen)
        EXPECT_EQ(progress, "0%");
    EXPECT_EQ(Row(0).Progress, "100%");
    EXPECT_FALSE(Row(0).OutputSize.isEmpty());
    EXPECT_FALSE(Row(0).CurrentTime.isEmpty());
}

TEST_F(MainWindow, PercentagesAreAppliedOnTheWindowsThread) {
    AddFile(ShortClip());
    struct TCase {
        int Current, Total;
        const char* Progress;
        const char* Time;
    };
    // Seven hours is 25,200,000 ms: times 100 it no longer fits 32 bits.
    const TCase cases[] = {
        {21600000, 25200000, "85%", "6:00:00"},
        {25199999, 25200000, "99%", "6:59:59"},
        {25200000, 25200000, "100%", "7:00:00"},
        {26000000, 25200000, "100%", "7:13:20"},
        {1500, -1, "0%", "0:00:01"},
        {1500, 0, "0%", "0:00:01"},
        {999, 2000, "49%", ""},
    };
    for (const TCase& c : cases) {
        std::thread([&] {
            Logic().CCAVCProgress(0, 10, 25, c.Current, 2.0f, 800.0f, 2048, c.Total);
        }).join();
        EXPECT_NE(Row(0).Progress, c.Progress) << "not before the window's thread applies it";
        QCoreApplication::processEvents();
        EXPECT_EQ(Row(0).Progress, c.Progress) << c.Current;
        EXPECT_EQ(Row(0).CurrentTime, c.Time) << c.Current;
        EXPECT_EQ(Row(0).OutputSize, "2.00 KB");
        Logic().Model().Change(0, [](TJob& job) { job.ClearFigures(); });
    }
    EXPECT_EQ(Child<QTreeView>("vt")->currentIndex().row(), 0) << "the row is selected";

    // Events from several threads, applied in the order raised.
    std::mutex componentLock;
    auto raise = [&](std::function<void()> event) {
        std::thread([&] {
            std::lock_guard guard(componentLock);
            event();
        }).join();
    };
    raise([&] { Logic().CCAVCLog(0, llInfo, "first"); });
    raise([&] { Logic().CCAVCLog(-1, llError, "second"); });
    raise([&] { Logic().CCAVCTerminate(0, true, false, ""); });
    raise([&] { Logic().CCAVCLog(0, llDebug, "third"); });
    raise([&] { Logic().CCAVCTerminate(-1, true, false, ""); });
    EXPECT_EQ(Enabled(), "Add Remove Clear Start");
    QCoreApplication::processEvents();
    const QStringList tail = Logic().Log().mid(Logic().Log().size() - 3);
    EXPECT_EQ(tail, (QStringList{"#0.2: first", "#-1.1: second", "#0.3: third"}));
    EXPECT_EQ(Row(0).Progress, "100%");
    EXPECT_TRUE(Logic().OutputFiles()[0].Done);
    EXPECT_EQ(Enabled(), "Add Remove Clear");
    EXPECT_EQ(Logic().Component().TaskCount(), 0);
}

// Alt+F4 and the window's own close are refused: the program goes on minimised, a run is
// stopped, and the window keeps showing what the engine does.
// The window's own close (Alt+F4) minimises when nothing runs; during a run it asks as Exit
// does: no leaves the run going, yes stops it and quits.
TEST_F(MainWindow, CloseAsksDuringARunAndMinimisesOtherwise) {
    AddFile(ShortClip());
    // close() returns false when the close event was refused; the window is then minimised and
    // still attached to the engine.
    EXPECT_FALSE(Window->close()) << "refused while idle";
    EXPECT_TRUE(Window->isMinimized());
    EXPECT_FALSE(Logic().Detached());
    Window->showNormal();
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd()) << "the run's end reaches the window";
    EXPECT_EQ(Row(0).Progress, "100%");

    Click("btnClear");
    RealTime = true;
    for (int i = 0; i < 3; ++i)
        AddFile(TwoSecondClip());
    Click("btnStart");
    ASSERT_TRUE(WaitForProgress(0));
    Desktop.Answer = false;
    EXPECT_FALSE(Window->close());
    ASSERT_EQ(Desktop.Questions.size(), 1u);
    EXPECT_EQ(Desktop.Questions[0], "Files are being converted. Stop converting and quit?");
    EXPECT_FALSE(Window->isMinimized());
    EXPECT_FALSE(Logic().Detached());
    EXPECT_EQ(Enabled(), "Stop Pause") << "the run goes on";
    // The run was not disturbed by the refused close: all three rows reach their end.
    ASSERT_TRUE(WaitForRunEnd()) << "and reaches its end";
    EXPECT_EQ(Row(2).Progress, "100%");
    EXPECT_TRUE(Logic().StatusText().startsWith("Done")) << Logic().StatusText().toStdString();

    Action("actRunAgain")->trigger();
    ASSERT_TRUE(WaitForProgress(0));
    Desktop.Answer = true;
    EXPECT_TRUE(Window->close());
    EXPECT_EQ(Desktop.Questions.size(), 2u);
    EXPECT_TRUE(Window->QuitRequested());
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(Logic().Detached());
}

// A close that ends the program detaches the window first: what was queued is dropped.
TEST_F(MainWindow, QuitDropsEventsQueuedBeforeIt) {
    AddFile(ShortClip());
    std::thread([&] { Logic().CCAVCLog(0, llInfo, "queued before the close"); }).join();
    // Counted while the line is still in the event queue. The exit comes before the events are
    // handled, and the log must not grow afterwards.
    const qsizetype lines = Logic().Log().size();
    Action("actExit")->trigger();
    EXPECT_FALSE(Window->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(Logic().Log().size(), lines);
}

TEST_F(MainWindow, TitleButtonsMinimiseAndQuit) {
    Click("suiImageButton1");
    EXPECT_TRUE(Window->isMinimized());
    EXPECT_FALSE(Window->QuitRequested());
    Window->showNormal();
    Click("suiImageButton2");
    EXPECT_TRUE(Window->QuitRequested());
    EXPECT_FALSE(Window->isVisible());
}

TEST_F(MainWindow, SessionEndQuitsWithoutACloseQuery) {
    // Runs once the loop below has started. exec() returns only if the session's end makes the
    // application quit, so the test would hang rather than pass without it.
    QTimer::singleShot(0, Window.get(), [this] { Window->SessionEnding(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(Window->QuitRequested());
    // A normal exit detaches the window and hides it. This way out does neither, so the two checks
    // tell them apart.
    EXPECT_FALSE(Logic().Detached()) << "no close query ran";
    EXPECT_TRUE(Window->isVisible());
}

// An object whose events throw, for the application's own catch.
class TThrower : public QObject {
public:
    bool event(QEvent* e) override {
        // Throws for one event type only and leaves the rest to QObject, so creating and
        // destroying the object causes no exception.
        if (e->type() == QEvent::User)
            throw FFMpegException("Invalid value for option");
        return QObject::event(e);
    }
};

TEST_F(MainWindow, ExceptionsAreShownWithTheirIcon) {
    // Engine exceptions get the warning icon, any others the critical one. The texts go through
    // the full-stop rule: the first gains a dot, the second keeps its '!'.
    Window->ShowAppException(FFMpegException("Unknown encoder x"));
    Window->ShowAppException(std::runtime_error("Out of memory!"));
    // Thrown by a handler the window runs.
    Desktop.OnOptions = [] { throw std::runtime_error("Settings file is broken"); };
    QTest::mouseClick(Child<QLabel>("LabelOptions"), Qt::LeftButton);
    // And one that reaches the application's event dispatch.
    TThrower thrower;
    QEvent user(QEvent::User);
    // Sent directly, so it passes through the application's dispatch, which has to catch the
    // exception before it reaches this test.
    QCoreApplication::sendEvent(&thrower, &user);
    const std::vector<std::pair<QMessageBox::Icon, QString>> expected = {
        {QMessageBox::Warning, "Unknown encoder x."},
        {QMessageBox::Critical, "Out of memory!"},
        {QMessageBox::Critical, "Settings file is broken."},
        {QMessageBox::Warning, "Invalid value for option."},
    };
    EXPECT_EQ(Desktop.Messages, expected);
    EXPECT_TRUE(Window->isVisible()) << "the program goes on";
}

TEST_F(MainWindow, F9OnlyWhileStartIsEnabledAndF1Always) {
    std::vector<QUrl> opened;
    // Takes the place of the system's opener for the whole process, so no browser or viewer
    // starts. It refers to a local list and is therefore taken back at the end.
    SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // Shortcuts work only in the active window, and becoming active is up to the window manager,
    // hence the wait.
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    QTest::keyClick(Window.get(), Qt::Key_F9);
    EXPECT_EQ(Enabled(), "Add") << "F9 does nothing while Start is off";
    QTest::keyClick(Window.get(), Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("/Tessaly.html"));

    AddFile(ShortClip());
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    QTest::keyClick(Window.get(), Qt::Key_F9);
    EXPECT_EQ(Enabled(), "Stop Pause") << "F9 started the run";
    QTest::keyClick(Window.get(), Qt::Key_F1);
    EXPECT_EQ(opened.size(), 2u) << "F1 during a run too";
    ASSERT_TRUE(WaitForRunEnd());
    QTest::keyClick(Window.get(), Qt::Key_F9);
    EXPECT_EQ(Enabled(), "Add Remove Clear") << "F9 with nothing left to run";
    SetUrlOpener(nullptr);
}

TEST_F(MainWindow, KeyboardReachesTheButtonsMenusAndShortcuts) {
    auto* file = Child<TMenuLabel>("LabelFile");
    // The style is applied when the widget is polished, so the font is certain to be the final one
    // only after this call.
    file->ensurePolished();
    EXPECT_TRUE(file->font().bold()) << "the caption labels' style applies";
    AddFile(ShortClip());
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));

    // Tab goes round the list and the enabled buttons, never to the title bar's buttons.
    Child<QWidget>("vt")->setFocus();
    std::set<std::string> reached;
    // More steps than there are stops, so the focus goes round at least once. Collecting names in
    // a set makes the starting point and repeated visits irrelevant.
    for (int i = 0; i < 20; ++i) {
        reached.insert(QApplication::focusWidget()->objectName().toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (const char* name : {"vt", "btnAdd", "btnRemove", "btnClear", "btnStart"})
        EXPECT_EQ(reached.count(name), 1u) << name;
    for (const char* name : {"suiImageButton1", "suiImageButton2", "btnStop"})
        EXPECT_EQ(reached.count(name), 0u) << name;

    // A focused image button shows it.
    auto* start = Child<TImageButton>("btnStart");
    start->setFocus();
    // The same button is grabbed with and without the focus. Only a difference between the
    // pictures shows that the focus can be seen.
    const QImage focused = start->grab().toImage();
    Child<QWidget>("vt")->setFocus();
    EXPECT_NE(start->grab().toImage(), focused);

    // Alt alone, then arrows: the captions and their menus.
    QTest::keyPress(Window.get(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(Window.get(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), file);
    QTest::keyClick(file, Qt::Key_Right);
    auto* actions = Child<TMenuLabel>("LabelAction");
    EXPECT_EQ(QApplication::focusWidget(), actions);
    QTest::keyClick(actions, Qt::Key_Down);
    auto* pmActions = Child<QMenu>("pmActions");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pmActions->isVisible(); }, 5000));
    // In an open menu the left arrow closes it and opens the menu of the caption to the left, so
    // File follows on Action.
    QTest::keyClick(pmActions, Qt::Key_Left);
    EXPECT_FALSE(pmActions->isVisible());
    auto* pmFile = Child<QMenu>("pmFile");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pmFile->isVisible(); }, 5000))
        << "the neighbour opens";
    pmFile->close();
    EXPECT_EQ(Desktop.OptionsShown, 0);
    // Alt and a caption's first letter.
    QTest::keyClick(Window.get(), Qt::Key_H, Qt::AltModifier);
    auto* pmHelp = Child<QMenu>("pmHelp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pmHelp->isVisible(); }, 5000));
    pmHelp->close();
    // The popup had the keyboard; the window has to be active again before its shortcuts can be
    // tried.
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));

    // Ctrl+O adds, Delete removes the selected row.
    QTest::keyClick(Window.get(), Qt::Key_O, Qt::ControlModifier);
    // No file is queued, so the dialog ends as a Cancel. The recorded title is enough to show that
    // it was opened.
    EXPECT_EQ(Desktop.OpenTitle.toStdString(), OpenDialogTitle);
    Child<QTreeView>("vt")->setCurrentIndex(Logic().Model().index(0, 0));
    QTest::keyClick(Window.get(), Qt::Key_Delete);
    EXPECT_EQ(Logic().Model().rowCount(), 0);

    // Ctrl+Q during a run asks first: no keeps it going, yes stops and quits.
    RealTime = true;
    AddFile(TwoSecondClip());
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Click("btnStart");
    Desktop.Answer = false;
    QTest::keyClick(Window.get(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(Desktop.Questions.size(), 1u);
    EXPECT_EQ(Desktop.Questions[0], "Files are being converted. Stop converting and quit?");
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Enabled(), "Stop Pause");
    Desktop.Answer = true;
    QTest::keyClick(Window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(Window->QuitRequested());
}

TEST_F(MainWindow, AfterRunSettingsOfACompletedRun) {
    SaveOptions(Settings, {true, true, true, true, 1});
    std::vector<std::string> sources;
    for (int i = 0; i < 4; ++i) {
        sources.push_back(Dir.File("source" + std::to_string(i) + ".mp4"));
        fs::copy_file(ShortClip(), sources.back());
    }
    testmedia::FlipBytes(test::MediaPath("avi-mpeg4-mp3"), Dir.File("broken.avi"), 3000, 7);
    // The second source is replaced by the damaged file. The Tweak below tells the files apart by
    // their names, so the list must be complete before the Adds.
    sources[1] = Dir.File("broken.avi");
    for (const std::string& source : sources) {
        Tweak = [&](TInputOptions& in, TOutputOptions& out) {
            if (in.FileName == sources[1]) {
                out.VideoCodec = "mpeg4";
                out.AudioCodec = "libmp3lame";
                out.ExtOptions = "xerror=";
            }
            // Not one picture decodes (the size limit): its sound alone is no conversion.
            if (in.FileName == sources[3]) {
                out.VideoCodec = "mpeg4";
                out.AudioCodec = "libmp3lame";
                in.ExtOptions = "max_pixels=1000";
            }
        };
        AddFile(source);
    }
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    // Only the sources converted without an error go, and only to the trash.
    EXPECT_EQ(Desktop.Trashed, (std::vector<QString>{QString::fromStdString(sources[0]),
                                                     QString::fromStdString(sources[2])}));
    EXPECT_EQ(Logic().Model().Job(3).Status, TJobStatus::Failed);
    EXPECT_TRUE(Logic().Model().Job(3).Reason.contains("no picture of stream #0.0 could be "
                                                       "decoded"))
        << Logic().Model().Job(3).Reason.toStdString();
    // Two rows succeeded in the same folder, but it is opened once.
    EXPECT_EQ(Desktop.Folders,
              std::vector<QString>{QString::fromStdString(Dir.Path().string() + "/")});
    // A completed run leads to the power-off even though two of its rows failed.
    EXPECT_EQ(Desktop.PowerOffs, 1);
    EXPECT_TRUE(fs::exists(Logic().OutputFiles()[0].FileName)) << "finished targets stay";
    EXPECT_TRUE(Logic().Log().contains("***Source moved to the trash: " +
                                       QString::fromStdString(sources[0])));
}

TEST_F(MainWindow, AfterRunSettingsOfAStoppedRun) {
    SaveOptions(Settings, {true, true, false, true, 1});
    RealTime = true;
    // The second row overwrites a file that is there already; the run never reaches it.
    const std::string existing = Dir.File("existing.mkv");
    std::ofstream(existing, std::ios::binary) << "an older conversion";
    for (int i = 0; i < 3; ++i) {
        // Only the second row gets the existing file as its output; the others keep the names the
        // Chooser gave them.
        Tweak = [&](TInputOptions&, TOutputOptions& out) {
            if (i == 1)
                out.FileName = existing;
        };
        AddFile(TwoSecondClip());
    }
    Click("btnStart");
    ASSERT_TRUE(WaitForProgress(0));
    Click("btnStop");
    ASSERT_TRUE(WaitForRunEnd());
    const auto outputs = Logic().OutputFiles();
    EXPECT_FALSE(fs::exists(outputs[0].FileName)) << "the stopped target goes";
    EXPECT_EQ(test::FileBytes(existing), "an older conversion") << "untouched by the run";
    EXPECT_FALSE(fs::exists(outputs[2].FileName)) << "the name it took goes";
    // None of the actions after a run may follow a Stop: no source goes to the trash, no folder is
    // opened and the computer stays on.
    EXPECT_TRUE(Desktop.Trashed.empty());
    EXPECT_EQ(Desktop.PowerOffs, 0) << "not after Stop";
    EXPECT_TRUE(Desktop.Folders.empty());
}

TEST(MainWindowPowerOff, CountsDownThirtySecondsAndCanBeCancelled) {
    int powerOffs = 0;
    {
        // The dialog isn't opened here, and the ticks are called by hand. Each stands for one
        // second, which spares the test half a minute.
        TfrmShutdown dialog([&] { ++powerOffs; }, 30);
        auto* label = dialog.findChild<QLabel*>("lblCountdown");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().contains("30 seconds"));
        EXPECT_EQ(dialog.Timer()->interval(), 1000);
        // 29 of 30 ticks leave one second, and nothing may have happened yet. The next tick must
        // call the power-off exactly once, and one more must not repeat it.
        for (int i = 0; i < 29; ++i)
            dialog.Tick();
        EXPECT_EQ(powerOffs, 0);
        EXPECT_TRUE(label->text().contains("1 seconds"));
        dialog.Tick();
        EXPECT_EQ(powerOffs, 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        dialog.Tick();
        EXPECT_EQ(powerOffs, 1);
    }
    {
        TfrmShutdown dialog([&] { ++powerOffs; }, 30);
        dialog.open();
        QTest::mouseClick(dialog.findChild<QWidget*>("btnCancel"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // More ticks than the countdown has. After a Cancel none may count, so the total stays at
        // the one call of the first block.
        for (int i = 0; i < 40; ++i)
            dialog.Tick();
        EXPECT_EQ(powerOffs, 1) << "cancelled";
    }
    {
        // The real timer.
        TfrmShutdown dialog([&] { ++powerOffs; }, 1);
        dialog.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return powerOffs == 2; }, 5000));
    }
}

TEST_F(MainWindow, DroppedFilesGoThroughTheAddSteps) {
    const std::string first = ShortClip(), second = test::MediaPath("wav-u8");
    auto* area = Child<QWidget>("ListArea");
    QMimeData mime;
    // The web address is no local file and must be passed over: the dialogs below are shown for
    // two files only.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(first)),
                  QUrl::fromLocalFile(QString::fromStdString(second)),
                  QUrl("https://example.org/x")});
    // The drop is sent whether or not the drag was accepted. During a run the test thus shows both
    // that the drag is refused and that a drop sent all the same adds nothing.
    auto drop = [&] {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(area, &enter);
        QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &dropped);
        return enter.isAccepted();
    };
    EXPECT_TRUE(drop());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logic().Model().rowCount() == 2; }, 5000));
    EXPECT_EQ(Desktop.Chosen, (std::vector<std::string>{first, second}));
    EXPECT_EQ(Desktop.Offered, (std::vector<int>{2, 1})) << "each dialog offers the rest";
    EXPECT_TRUE(Desktop.OpenTitle.isEmpty()) << "no open dialog";
    EXPECT_EQ(Enabled(), "Add Remove Clear Start");

    RealTime = true;
    Click("btnStart");
    EXPECT_FALSE(drop()) << "not while a run holds the list";
    QTest::qWait(100);
    EXPECT_EQ(Logic().Model().rowCount(), 2);
    Click("btnStop");
    ASSERT_TRUE(WaitForRunEnd());
}

// A dropped folder adds the media files under it, in name order; with the source folders kept,
// each output goes to its own folder under the output folder, made when missing.
TEST_F(MainWindow, ADroppedFolderKeepsItsTreeUnderTheOutputFolder) {
    const std::string source = Dir.File("holiday"), out = Dir.File("out") + "/";
    // Made in the order b, a, so the expected order a, b can't come from the time of making. The
    // capital extension checks that letters' case doesn't matter for media types.
    for (const char* name : {"b/c/take.MKV", "a/take.mkv"}) {
        fs::create_directories((fs::path(source) / name).parent_path());
        fs::copy_file(ShortClip(), fs::path(source) / name);
    }
    std::ofstream(source + "/a/notes.txt") << "not media";
    Desktop.ApplyToAll = true;
    Tweak = [&](TInputOptions& in, TOutputOptions& o) {
        // Repeats the source's folder under the output folder: for "holiday/b/c/take.MKV" with the
        // root "holiday" the result is the folder "b/c" under out. The last root also holds for
        // the second file, which gets no dialog of its own.
        o.FileName = MirroredFolder(out, Desktop.Roots.back(), in.FileName) + "take.mkv";
    };
    Logic().AddFiles({QString::fromStdString(source)});
    EXPECT_EQ(Desktop.Chosen, (std::vector<std::string>{source + "/a/take.mkv"}));
    EXPECT_EQ(Desktop.Offered, (std::vector<int>{2})) << "the text file is not offered";
    EXPECT_EQ(Desktop.Roots, (std::vector<std::string>{source}));
    ASSERT_EQ(Logic().Model().rowCount(), 2);
    EXPECT_EQ(Logic().Model().Job(1).In.FileName, source + "/b/c/take.MKV");

    // Whatever the Add made there is gone as well, so the files found after the run need folders
    // made at the rows' start.
    fs::remove_all(out); // gone since the Add: made again when the rows start
    Click("btnStart");
    ASSERT_TRUE(WaitForRunEnd());
    for (const char* name : {"a/take.mkv", "b/c/take.mkv"})
        EXPECT_TRUE(fs::is_regular_file(out + name)) << name;
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(Logic().Model().Job(r).Status, TJobStatus::Done);
}

// Several files chosen at once: one dialog for all of them when its choice is applied to all,
// else one each; a Cancel leaves out the files still to come.
TEST_F(MainWindow, SeveralFilesAtOnceAskOnceWhenAppliedToAll) {
    const std::vector<std::string> files = {ShortClip(), test::MediaPath("wav-u8"),
                                            test::MediaPath("avi-mpeg4-mp3")};
    QStringList selection;
    for (const std::string& file : files)
        selection << QString::fromStdString(file);
    struct TCase {
        const char* Name;
        bool ApplyToAll;
        int CancelAt; // the dialog answered with Cancel, 1-based; 0: none
        std::vector<int> Offered;
        int Rows;
    };
    const TCase cases[] = {
        {"applied to all", true, 0, {3}, 3},
        {"one by one", false, 0, {3, 2, 1}, 3},
        {"cancelled at the second", false, 2, {3, 2}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Click("btnClear");
        Desktop.Chosen.clear();
        Desktop.Offered.clear();
        Desktop.ApplyToAll = c.ApplyToAll;
        Tweak = nullptr;
        const int cancelAt = c.CancelAt;
        int asked = 0;
        auto chooser = Desktop.Chooser;
        Desktop.Chooser = [&](const TAVProbe& probe, TInputOptions& in, TOutputOptions& out) {
            return ++asked != cancelAt && chooser(probe, in, out);
        };
        Desktop.Selections.push_back(selection);
        Click("btnAdd");
        Desktop.Chooser = chooser;

        EXPECT_EQ(Desktop.Offered, c.Offered);
        ASSERT_EQ(Logic().Model().rowCount(), c.Rows);
        // The files after the dialog are rows at once; their records come as they are read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return AllRead(); }, 30000));
        std::set<std::string> outputs;
        for (int r = 0; r < c.Rows; ++r) {
            EXPECT_EQ(Logic().Model().Job(r).In.FileName, files[size_t(r)]);
            outputs.insert(Logic().Model().Job(r).Out.FileName);
        }
        EXPECT_EQ(int(outputs.size()), c.Rows) << "each file its own output";
        // Read in the background, a row's source is opened for its task at the start.
        EXPECT_EQ(Logic().Component().TaskCount(), c.ApplyToAll ? 1 : c.Rows);
    }
}

// Each row shows its source's picture, made off the window's thread; sound alone shows none,
// a cover stands for its sound; rows stay one height.
TEST_F(MainWindow, RowsShowTheirSourcesPictures) {
    const std::vector<std::string> files = {test::AnamorphicClip(), test::SoundAlone(),
                                            test::SoundWithCover()};
    QStringList selection;
    for (const std::string& file : files)
        selection << QString::fromStdString(file);
    Desktop.ApplyToAll = true;
    Desktop.Selections.push_back(selection);
    Click("btnAdd");
    ASSERT_EQ(Logic().Model().rowCount(), 3);
    TJobListModel& model = Logic().Model();
    // "Made" includes the finding that there is no picture, so the sound file also gets there
    // while its picture stays null.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.PictureMade(0) && model.PictureMade(1) && model.PictureMade(2); },
        60000));
    EXPECT_FALSE(model.Picture(0).isNull()) << "video";
    EXPECT_TRUE(model.Picture(1).isNull()) << "sound alone";
    EXPECT_FALSE(model.Picture(2).isNull()) << "the cover";
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        // Every row gives an image of the full box, the sound file too, so names line up and rows
        // have one height.
        const QVariant shown = model.index(r, 0).data(Qt::DecorationRole);
        ASSERT_EQ(shown.typeId(), QMetaType::QImage);
        EXPECT_EQ(shown.value<QImage>().deviceIndependentSize().toSize(),
                  TJobListModel::PictureBox);
        EXPECT_FALSE(model.index(r, 1).data(Qt::DecorationRole).isValid()) << "the name's only";
    }
    // The picture keeps the source's shape inside the box: 429x180 on screen is wider than
    // the box, so blank rows above and below; the square cover leaves blank columns.
    const QImage wide = model.Picture(0), square = model.Picture(2);
    // Full alpha marks a pixel of the source's picture; the blank margins are transparent.
    const auto opaque = [](const QImage& image, int x, int y) {
        return qAlpha(image.pixel(x, y)) == 255;
    };
    const int w = wide.width(), h = wide.height();
    // The wide picture fills the box from side to side and leaves the top row blank. The square
    // one does the reverse, with blank columns and a filled top row.
    EXPECT_FALSE(opaque(wide, w / 2, 0));
    EXPECT_TRUE(opaque(wide, w / 2, h / 2));
    EXPECT_TRUE(opaque(wide, 0, h / 2));
    EXPECT_FALSE(opaque(square, 0, square.height() / 2));
    EXPECT_TRUE(opaque(square, square.width() / 2, 0));

    auto* list = Child<QTreeView>("vt");
    const int height = list->visualRect(model.index(0, 0)).height();
    EXPECT_GE(height, TJobListModel::PictureBox.height());
    EXPECT_LE(height, 2 * TJobListModel::PictureBox.height());
    for (int r = 1; r < 3; ++r)
        EXPECT_EQ(list->visualRect(model.index(r, 0)).height(), height) << r;
}

// A thousand files handed over at once: every row is there with its name and size before any
// source is read, the facts and the shown rows' pictures come in the background, and the
// window's thread never works long at a stretch meanwhile.
TEST_F(MainWindow, AThousandFilesAreRowsAtOnceAndTheWindowStaysResponsive) {
    constexpr int Files = 1000;
    const QStringList files = ManyCopies(Files);
    // The sources after the first wait to be read until the rows are looked at.
    auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    Logic().BeforeOpen = [released, first = files[0].toStdString()](const std::string& file) {
        if (file != first)
            released.wait();
    };
    Desktop.ApplyToAll = true;
    TWatchedApplication::Watch();
    Window->AddFilesLater(files);
    TJobListModel& model = Logic().Model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == Files; }, 60000));
    EXPECT_EQ(Desktop.Offered, std::vector<int>{Files}) << "one dialog";
    for (int r = 1; r < Files; ++r) {
        SCOPED_TRACE(r);
        ASSERT_TRUE(model.Job(r).AwaitingFacts);
        EXPECT_EQ(Row(r).InputFile, "clip" + QString::number(r) + ".mp4");
        EXPECT_EQ(Row(r).FileSize, Row(0).FileSize);
        EXPECT_TRUE(Row(r).OutputFile.isEmpty());
        EXPECT_EQ(model.Job(r).DurationMs, -1);
    }
    release->set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllRead(); }, 240000));
    ASSERT_EQ(model.rowCount(), Files);
    std::set<std::string> outputs;
    for (int r = 0; r < Files; ++r) {
        EXPECT_EQ(model.Job(r).DurationMs, model.Job(0).DurationMs) << r;
        outputs.insert(model.Job(r).Out.FileName);
    }
    EXPECT_EQ(int(outputs.size()), Files);
    EXPECT_EQ(Logic().Log().count("***File has been added to convert list."), Files);
    // The rows on screen have their pictures; those far below were never asked for.
    auto* list = Child<QTreeView>("vt");
    const int shown = list->indexAt(QPoint(1, 1)).row();
    ASSERT_GE(shown, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.PictureMade(shown); }, 60000));
    EXPECT_FALSE(model.PictureAsked(model.Job(Files - 1).In.FileName));
    EXPECT_LE(model.PicturesInMemory(), TJobListModel::PicturesKept);
    const double longest = TWatchedApplication::Unwatch();
    EXPECT_LT(longest, 100.0 * SanitizerSlowdown) << "ms of the window's thread at a stretch";
}

// Sources read in the background that cannot be added fail alone and later, each said as a
// failed Add is, naming the file; the rows of the others stay.
TEST_F(MainWindow, SourcesReadInTheBackgroundFailAsAnAddDoes) {
    // The slow file alone in its folder, as a share of its own.
    fs::create_directory(Dir.File("share"));
    const std::string text = Dir.File("notes.mp4"), fifo = Dir.File("pipe.mp4"),
                      missing = Dir.File("missing.mp4"), slow = Dir.File("share/slow.mp4");
    std::ofstream(text) << "not media";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::copy_file(ShortClip(), slow);
    const QStringList others = ManyCopies(2);
    auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    Logic().BeforeOpen = [released, slow](const std::string& file) {
        if (file == slow)
            released.wait();
    };
    Logic().OpenTimeLimitMs = 1000;
    Desktop.ApplyToAll = true;
    QStringList files{others[0]};
    for (const std::string& file : {text, fifo, missing, slow})
        files << QString::fromStdString(file);
    Logic().AddFiles(files << others[1]);
    ASSERT_EQ(Logic().Model().rowCount(), 6) << "rows at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logic().Model().rowCount() == 2; }, 60000));
    EXPECT_EQ(Logic().Model().Job(1).In.FileName, others[1].toStdString());
    QStringList said;
    for (const auto& [icon, message] : Desktop.Messages) {
        EXPECT_EQ(icon, QMessageBox::Warning);
        said << message;
    }
    const QString all = said.join("\n\n");
    const std::pair<std::string, QString> cases[] = {
        {text, ""},
        {fifo, "not a regular file"},
        {missing, "no such file or directory"},
        {slow, "no answer from the file in 1 s (its disk or network share may be slow or gone)"},
    };
    for (const auto& [file, reason] : cases)
        EXPECT_TRUE(all.contains("Cannot add " + QString::fromStdString(file) + ":\n" + reason))
            << file << " in " << all.toStdString();
    EXPECT_TRUE(Logic().Log().contains("***File load error: " + QString::fromStdString(slow) +
                                       ": " + cases[3].second));
    release->set_value();
    EXPECT_TRUE(QTest::qWaitFor([] { return WorkStillRunning() == 0; }, 20000));
}

// On a share that gives no answer, the files read when the time is up are given up, and the
// others of that folder wait, failing untried once it has had twice the time: one stuck
// thread a reader, not one a file. Other folders' files are read.
TEST_F(MainWindow, ADeadShareHoldsOneStuckReadAReader) {
    const int threads = Logic().ReaderThreads();
    const fs::path share = Dir.File("share");
    fs::create_directory(share);
    QStringList files = ManyCopies(1);
    for (int i = 0; i < 3 * threads; ++i) {
        const std::string file = (share / ("clip" + std::to_string(i) + ".mp4")).string();
        fs::copy_file(ShortClip(), file);
        files << QString::fromStdString(file);
    }
    files << QString::fromStdString(Dir.File("after.mp4"));
    fs::copy_file(ShortClip(), Dir.File("after.mp4"));
    struct TShare {
        std::mutex Lock;
        std::condition_variable Changed;
        int Tried = 0;
        bool Back = false;
    };
    auto dead = std::make_shared<TShare>();
    Logic().BeforeOpen = [dead, share = share.string()](const std::string& file) {
        if (file.rfind(share + "/", 0) != 0)
            return;
        std::unique_lock lock(dead->Lock);
        ++dead->Tried;
        dead->Changed.wait(lock, [&] { return dead->Back; });
    };
    Logic().OpenTimeLimitMs = 1000;
    Desktop.ApplyToAll = true;
    Logic().AddFiles(files);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Logic().Model().rowCount() == 2 && AllRead(); }, 60000));
    EXPECT_EQ(Logic().Model().Job(1).In.FileName, Dir.File("after.mp4"));
    {
        std::lock_guard lock(dead->Lock);
        EXPECT_LE(dead->Tried, threads) << "no file of the share tried after the first";
        EXPECT_GE(dead->Tried, 1);
    }
    QStringList said;
    for (const auto& message : Desktop.Messages)
        said << message.second;
    const QString all = said.join("\n\n");
    EXPECT_TRUE(all.contains(files[files.size() - 2] +
                             ":\nnot read: another file in its folder gave no answer in 1 s (its "
                             "disk or network share may be slow or gone)"))
        << all.toStdString();
    EXPECT_TRUE(all.contains(files[1] + ":\nno answer from the file in 1 s")) << all.toStdString();
    {
        std::lock_guard lock(dead->Lock);
        dead->Back = true;
        dead->Changed.notify_all();
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return WorkStillRunning() == 0; }, 20000));
}

// The work of rows that go is dropped: removed rows' sources are never read, and a window
// closed with sources still to read goes at once, its readers ending unheard.
TEST_F(MainWindow, RowsThatGoAndAClosedWindowDropTheirReads) {
    const int threads = Logic().ReaderThreads();
    const int count = 4 * threads + 8;
    const QStringList files = ManyCopies(count);
    struct TGate {
        std::mutex Lock;
        std::condition_variable Changed;
        std::set<std::string> Read;
        bool Open = false;
    };
    auto gate = std::make_shared<TGate>();
    auto hold = [gate](const std::string& first) {
        return [gate, first](const std::string& file) {
            if (file == first)
                return;
            std::unique_lock lock(gate->Lock);
            gate->Read.insert(file);
            gate->Changed.wait(lock, [&] { return gate->Open; });
        };
    };
    auto read = [gate] {
        std::lock_guard lock(gate->Lock);
        return gate->Read;
    };
    auto open = [gate](bool opened) {
        std::lock_guard lock(gate->Lock);
        gate->Open = opened;
        gate->Changed.notify_all();
    };
    Logic().BeforeOpen = hold(files[0].toStdString());
    Desktop.ApplyToAll = true;
    Logic().AddFiles(files);
    ASSERT_EQ(Logic().Model().rowCount(), count);
    // Each reader holds a source; the second half goes before any of it is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(read().size()) == threads; }, 20000));
    std::vector<int> second;
    for (int r = count / 2; r < count; ++r)
        second.push_back(r);
    Logic().RemoveRows(second);
    open(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllRead(); }, 60000));
    EXPECT_EQ(Logic().Model().rowCount(), count / 2);
    std::set<std::string> firstHalf;
    for (int r = 1; r < count / 2; ++r)
        firstHalf.insert(files[r].toStdString());
    EXPECT_EQ(read(), firstHalf) << "the removed rows' sources are not read";

    // Closed while every reader holds a source and more wait.
    open(false);
    {
        std::lock_guard lock(gate->Lock);
        gate->Read.clear();
    }
    Logic().AddFiles(files);
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(read().size()) == threads; }, 20000));
    Window.reset();
    open(true);
    EXPECT_TRUE(QTest::qWaitFor([] { return WorkStillRunning() == 0; }, 20000));
    EXPECT_EQ(int(read().size()), threads) << "nothing more read after the close";
}

TEST_F(MainWindow, FilesFromTheCommandLineAreAddedOnceTheWindowIsUp) {
    const std::string first = ShortClip(), second = test::MediaPath("wav-u8");
    // Returns before anything is added, which the row count straight after shows; the Add runs
    // when the event loop turns.
    Window->AddFilesLater({QString::fromStdString(first), QString::fromStdString(second)});
    EXPECT_EQ(Logic().Model().rowCount(), 0) << "queued, not added in the call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logic().Model().rowCount() == 2; }, 30000));
    EXPECT_EQ(Desktop.Chosen, (std::vector<std::string>{first, second}));
    EXPECT_TRUE(Desktop.OpenTitle.isEmpty()) << "no open dialog";
}

// Runs check on the next modal dialog once it shows, from inside its own loop.
void OnModal(std::function<void(QWidget*)> check) {
    // Call this before the call that opens the dialog: that one blocks in a loop of its own, and
    // the timer fires inside it. While no modal dialog is up the timer is set again, which starts
    // afresh from the loop and does not nest.
    QTimer::singleShot(20, [check] {
        if (QWidget* modal = QApplication::activeModalWidget())
            check(modal);
        else
            OnModal(check);
    });
}

TEST_F(MainWindow, DesktopDialogsAreTheProgramsOwn) {
    // Never PowerOff here: only the dialogs and the message box.
    const TMainPlatform desktop = TfrmMain::DesktopPlatform(Window.get());
    QStringList files;
    QStringList shownFilters;
    QString shownTitle;
    bool several = false, qtsOwn = true;
    OnModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "not the file dialog";
            modal->close();
            return;
        }
        shownTitle = dialog->windowTitle();
        several = dialog->fileMode() == QFileDialog::ExistingFiles;
        qtsOwn = dialog->testOption(QFileDialog::DontUseNativeDialog);
        // The name of the type box inside Qt's own file dialog, which is built here even though a
        // native chooser is allowed.
        if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
            for (int i = 0; i < types->count(); ++i)
                shownFilters << types->itemText(i);
        dialog->reject();
    });
    EXPECT_FALSE(desktop.OpenFile(OpenDialogTitle, OpenDialogFilter, files));
    EXPECT_EQ(shownTitle, "Please select video files to convert");
    EXPECT_TRUE(several) << "several files at once";
    EXPECT_FALSE(qtsOwn) << "the desktop's chooser where it has one";
    // Without a desktop chooser here, Qt's own shows the descriptions as written.
    ASSERT_EQ(shownFilters.size(), QtNameFilters(OpenDialogFilter).size());
    EXPECT_EQ(shownFilters[0], "Video files "
                               "(*.avi;*.mpeg;*.mpg;*.wmv;*.qt;*.mpm;*.mpv;*.mpa;*.mov;*.dvr-ms;*."
                               "mp3;*.ac3;*.aac;*.m4a)");
    // The nine pairs of the old filter before "All files" take the places 0 to 8, so the first
    // added entry is number 9.
    EXPECT_EQ(shownFilters[9], "All media files");
    EXPECT_EQ(shownFilters[10], "Matroska files (*.mkv;*.mka)");
    EXPECT_EQ(shownFilters.back(), "All files (*.*)");

    TAVProbe& probe = Logic().Component().Probe();
    // The format dialog works from the opened source, so the probe must be loaded before it is
    // called.
    ASSERT_TRUE(probe.LoadFile(ShortClip(), ""));
    QString dialogName;
    bool offersAll = true;
    OnModal([&](QWidget* modal) {
        dialogName = modal->objectName();
        offersAll = modal->findChild<QCheckBox*>("chkApplyToAll") != nullptr;
        static_cast<QDialog*>(modal)->reject();
    });
    TInputOptions in;
    TOutputOptions out;
    TFormatChoice one;
    EXPECT_FALSE(desktop.ChooseOutputFormat(probe, in, out, one)) << "cancelled";
    EXPECT_EQ(dialogName, "frmConvertOptions");
    EXPECT_FALSE(offersAll) << "one file";
    EXPECT_FALSE(one.Repeat);

    // Three files: ticking "apply to all" answers for the two that follow.
    QString allText;
    OnModal([&](QWidget* modal) {
        if (auto* all = modal->findChild<QCheckBox*>("chkApplyToAll")) {
            allText = all->text();
            all->setChecked(true);
        }
        static_cast<QDialog*>(modal)->accept();
    });
    // Three files, with no folder root and no Repeat yet. Repeat is filled only when the box is
    // ticked and the dialog accepted.
    TFormatChoice three{3, {}, {}};
    ASSERT_TRUE(desktop.ChooseOutputFormat(probe, in, out, three));
    EXPECT_EQ(allText, "A&pply to all 3 files");
    ASSERT_TRUE(three.Repeat);
    // Another file is loaded for Repeat, so the checks below can show that names come from the new
    // source while container, codecs and frame size come from the first choice.
    probe.Close();
    const std::string next = TwoSecondClip();
    ASSERT_TRUE(probe.LoadFile(next, ""));
    TInputOptions nextIn;
    TOutputOptions nextOut;
    three.Repeat(probe, nextIn, nextOut);
    probe.Close();
    EXPECT_EQ(in.FileName, ShortClip());
    EXPECT_EQ(nextIn.FileName, next);
    EXPECT_EQ(fs::path(out.FileName).stem().string(),
              fs::path(ShortClip()).stem().string() + "_(new)");
    EXPECT_EQ(fs::path(nextOut.FileName).stem().string(),
              fs::path(next).stem().string() + "_(new)");
    EXPECT_EQ(fs::path(nextOut.FileName).extension(), fs::path(out.FileName).extension());
    EXPECT_EQ(nextOut.VideoCodec, out.VideoCodec);
    EXPECT_EQ(nextOut.AudioCodec, out.AudioCodec);
    EXPECT_EQ(nextOut.FrameSize, out.FrameSize);

    // A message said while a dialog is open (a failed Add over the output-format dialog)
    // belongs to that dialog: in front of it, and answerable.
    QWidget* boxParent = nullptr;
    QDialog open(Window.get());
    OnModal([&](QWidget* modal) {
        // Called from inside the loop of the open dialog. The box must be a child of that dialog,
        // or the dialog would block it and lie in front of it.
        desktop.ShowMessage(QMessageBox::Warning, "Cannot add x.mp4:\nUnknown format");
        // The box isn't handed back by the call, so it is looked for among the visible top-level
        // windows and closed before the dialog goes.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) {
                boxParent = b->parentWidget();
                b->close();
            }
        static_cast<QDialog*>(modal)->reject();
    });
    open.exec();
    EXPECT_EQ(boxParent, &open);

    // The quit question's default is No: Enter keeps the run.
    QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
    OnModal([&](QWidget* modal) {
        // The default button is read before Return is pressed, since the key ends the box. The
        // check then covers both the button and what Return does.
        if (auto* question = qobject_cast<QMessageBox*>(modal))
            byDefault = question->standardButton(question->defaultButton());
        QTest::keyClick(modal, Qt::Key_Return);
    });
    EXPECT_FALSE(desktop.Confirm("Files are being converted. Stop converting and quit?"));
    EXPECT_EQ(byDefault, QMessageBox::No);

    desktop.ShowMessage(QMessageBox::Warning, "Unsupported codec for output stream #0.0");
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isModal()) << "the run goes on meanwhile";
    EXPECT_EQ(box->windowTitle(), "Tessaly");
    EXPECT_EQ(box->text(), "Unsupported codec for output stream #0.0");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->close();
}

TEST(MainWindowBackends, DispatcherRunsTasksOnTheWindowsThread) {
    test::BindLibraries();
    test::TTempDir dir;
    // Work given to a dispatcher built on this object runs on the thread that owns it, here the
    // test's own.
    TThreadMailbox context;
    std::vector<int> ends;
    TEngineComponent component;
    component.SetOnTerminate(
        [&](int index, bool, bool, const std::string&) { ends.push_back(index); });
    // Set before the run, for it decides where the tasks are run: in this thread's event loop and
    // not inside RunTasks.
    component.SetMainThreadDispatcher(QtMainThreadDispatcher(&context));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(component.CreateTask(ShortClip(), nullptr), i);
        TOutputOptions out;
        out.VideoCodec = out.AudioCodec = "copy";
        ASSERT_TRUE(component.AssignTaskOutput(i, dir.File(std::to_string(i) + ".mkv"), &out));
    }
    component.RunTasks(0);
    EXPECT_TRUE(ends.empty()) << "the first start waits for a timer";
    // Three ends for two tasks: one each, in order, and then -1 for the run as a whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends.size() == 3; }, 20000));
    EXPECT_EQ(ends, (std::vector<int>{0, 1, -1}));
    EXPECT_EQ(component.GetTask(1).ThreadID.load(), std::this_thread::get_id());

    // From another thread the work still runs here, after the delay; never once context is gone.
    std::atomic<bool> ran{false};
    std::thread::id where;
    TMainThreadDispatcher dispatch = QtMainThreadDispatcher(&context);
    // The thread only hands the work over and ends. The work needs this thread's event loop and 50
    // ms, so it can't have run when the join returns.
    std::thread([&] {
        dispatch(std::chrono::milliseconds(50), [&] {
            where = std::this_thread::get_id();
            ran = true;
        });
    }).join();
    EXPECT_FALSE(ran.load());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 2000));
    EXPECT_EQ(where, std::this_thread::get_id());
    bool late = false;
    {
        // Destroyed at the end of the block, well before the 10 ms are over. The wait after it is
        // long enough for the call to show, had it not been dropped.
        TThreadMailbox gone;
        TMainThreadDispatcher orphan = QtMainThreadDispatcher(&gone);
        orphan(std::chrono::milliseconds(10), [&] { late = true; });
    }
    QTest::qWait(100);
    EXPECT_FALSE(late);
}

TBitmap24 Filled(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    TBitmap24 bitmap(width, height);
    bitmap.FillRect(0, 0, width, height, r, g, b);
    return bitmap;
}

TEST(MainWindowBackends, PreviewWindowStaysOnTopAndCanBeDraggedAndClosed) {
    // The backend serves the whole process and is taken away again at the end of the test.
    SetPreviewBackend(std::make_shared<TQtPreviewBackend>());
    auto previewer = std::make_unique<TPreviewer>();
    // From a worker: the window work runs here while the worker waits.
    auto fromWorker = [&](std::function<bool()> call) {
        std::atomic<int> result{-1};
        std::thread worker([&] { result = call() ? 1 : 0; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.load() >= 0; }, 5000));
        worker.join();
        return result.load() == 1;
    };
    const TBitmap24 red = Filled(64, 48, 255, 0, 0);
    // The last argument is a time in microseconds: 3723045678 is 1 h 2 min 3.045678 s, and the
    // title cuts it to "01:02:03.045".
    EXPECT_TRUE(fromWorker([&] { return previewer->ShowFrame(red, 1, 3723045678); }));
    TPreviewForm* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TPreviewForm*>(w))
            form = f;
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "01:02:03.045");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    // The low bits of the flags hold the window's type as one value, so the mask is needed before
    // comparing; testing single bits would also match other types.
    EXPECT_EQ(form->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form->size(), QSize(64, 48));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Centred before the frame is known: off by the frame's margins at most.
    const QMargins frame = QMargins(form->geometry().left() - form->frameGeometry().left(),
                                    form->geometry().top() - form->frameGeometry().top(), 0, 0);
    EXPECT_LE((form->geometry().center() - centre).manhattanLength(), frame.left() + frame.top());
    EXPECT_EQ(form->Picture().pixelColor(5, 5), QColor(255, 0, 0));

    // A later picture of another size is drawn without resizing; the main thread calls directly.
    const TBitmap24 blue = Filled(32, 32, 0, 0, 255);
    // The smallest 64-bit number marks a frame without a time. Called on the window's own thread
    // this must work directly, as waiting for that thread would never end.
    EXPECT_TRUE(previewer->ShowFrame(blue, 2, INT64_MIN));
    EXPECT_EQ(form->windowTitle(), "N/A");
    EXPECT_EQ(form->size(), QSize(64, 48));
    EXPECT_EQ(form->Picture().size(), QSize(32, 32));
    QImage shown = form->grab().toImage();
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(0, 0, 255));

    // Dragged by a point of the picture.
    const QPoint before = form->pos();
    QTest::mousePress(form, Qt::LeftButton, {}, QPoint(10, 10));
    // Pressed at (10, 10) and moved to (30, 40), so the window has to follow by (20, 30). The
    // event is built by hand because it must carry the held left button.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 40), form->mapToGlobal(QPointF(30, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form, &move);
    QTest::mouseRelease(form, Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_EQ(form->pos(), before + QPoint(20, 30));

    form->close();
    // Once the user has closed the window, ShowFrame answers false, which tells the worker to stop
    // sending frames.
    EXPECT_FALSE(fromWorker([&] { return previewer->ShowFrame(red, 3, 0); }));
    // Turns null when the window is destroyed, which a plain pointer could not show.
    QPointer<TPreviewForm> watched(form);
    std::atomic<bool> released{false};
    // Released from a worker as well: the window may only be destroyed on its own thread, so this
    // one has to turn its loop until the release is through.
    std::thread worker([&] {
        previewer.reset();
        released = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return released.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(watched.isNull()) << "the window goes with the previewer";
    SetPreviewBackend(nullptr);
}

// Writes the window mid-run as a PNG for people to look at; run by its own CTest test.
// For people to look at: the queue mid-run, two rows converting at once after one failed, then
// the window of the next start with the queue it restored.
// The window as the screen shows it, under X, or as it draws itself.
void SaveScreenshot(TfrmMain& window, const QString& file) {
    QTest::qWait(200);
    QPixmap shot;
    if (QGuiApplication::platformName() == "xcb")
        shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull())
        shot = window.grab();
    fs::create_directories(fs::path(file.toStdString()).parent_path());
    EXPECT_TRUE(shot.save(file, "PNG"));
    EXPECT_EQ(QImage(file).size(), window.size() * shot.devicePixelRatio());
}

TEST(MainWindowScreenshot, ThreeRowsMidRun) {
    const QString target = qEnvironmentVariable("TESSALY_SCREENSHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "run as main_window_screenshot";
    test::BindLibraries();
    test::TTempDir dir;
    TDesktop desktop;
    int count = 0;
    desktop.Chooser = [&](const TAVProbe& probe, TInputOptions& in, TOutputOptions& out) {
        in.FileName = probe.FileName();
        out.FileName = dir.File("clip_(new)_" + std::to_string(++count) + ".mkv");
        out.VideoCodec = out.AudioCodec = "copy";
        in.ExtOptions = "re=";
        if (count == 1) {
            // Damaged: it fails at once.
            out.VideoCodec = "mpeg4";
            out.AudioCodec = "libmp3lame";
            out.ExtOptions = "xerror=";
            in.ExtOptions.clear();
        }
        return true;
    };
    const std::string settings = dir.File("Tessaly.ini");
    fs::copy_file(TESSALY_RESOURCES_DIR "/Tessaly.ini", settings);
    SaveOptions(settings, {false, false, false, false, 2});
    const std::string queue = dir.File("queue.json");
    const std::string broken = dir.File("damaged_recording.avi");
    testmedia::FlipBytes(test::MediaPath("avi-mpeg4-mp3"), broken, 3000, 7);
    const auto save = SaveScreenshot;
    {
        TfrmMain window(desktop.Platform(), settings, "", queue);
        window.Logic().Component().SetProgressInterval(101);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const std::string clips[] = {
            broken,
            test::MediaPath("mp4-h264-aac", "screenshot", 640, 360, 25, 6.0),
            test::MediaPath("mp4-h264-aac", "screenshot", 640, 360, 25, 6.0),
            test::MediaPath("mpeg2-ps"),
        };
        for (const std::string& clip : clips) {
            desktop.FilesToOpen.push_back(QString::fromStdString(clip));
            window.findChild<QAction*>("actAdd")->trigger();
        }
        ASSERT_EQ(window.Logic().Model().rowCount(), 4);
        window.findChild<QAction*>("actStart")->trigger();
        const TJobListModel& rows = window.Logic().Model();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return rows.Job(0).Status == TJobStatus::Failed &&
                       rows.Row(1).Progress.chopped(1).toInt() >= 30 &&
                       rows.Job(2).Status == TJobStatus::Converting;
            },
            30000));
        save(window, target);
        // Quit mid-run: the next start shows what was left.
    }
    TfrmMain window(desktop.Platform(), settings, "", queue);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.Logic().Model().rowCount(), 4);
    QString restored = target;
    restored.replace(".png", "_restored.png");
    save(window, restored);
    // Made wide, the names show in full.
    window.resize(1180, 560);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(1180, 560); }, 10000));
    QString wide = target;
    wide.replace(".png", "_wide.png");
    save(window, wide);
}

// A screen reader finds a name and a description for every control, the list's header cells
// and cells included, and reads a row's progress as a value.
TEST_F(MainWindow, ScreenReadersFindEveryControlNamedAndTheProgressAsAValue) {
    AddFile(test::MediaPath("mp4-h264-aac"));
    AddFile(test::MediaPath("wav-s16-mono"));
    ASSERT_EQ(Logic().Model().Count(), 2);
    for (const std::string& missing : test::Unnamed(Window.get(), test::DescribedRoles))
        ADD_FAILURE() << missing;
    // The image buttons show no caption but are named after their actions; the title bar's too.
    for (const auto& [button, name] : {std::pair{"btnAdd", "Add"},
                                       {"btnStart", "Start"},
                                       {"suiImageButton1", "Minimise"},
                                       {"suiImageButton2", "Close"}}) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(Child<QWidget>(button));
        ASSERT_NE(shown, nullptr) << button;
        EXPECT_EQ(shown->text(QAccessible::Name), name);
        EXPECT_FALSE(shown->text(QAccessible::Description).isEmpty()) << button;
    }
    for (QMenu* menu : Window->findChildren<QMenu*>())
        for (const std::string& missing : test::Unnamed(menu))
            ADD_FAILURE() << missing;
    // Tab goes from the list along the image buttons, in their order on screen.
    std::vector<std::string> order;
    QWidget* at = Child<QWidget>("vt");
    do {
        if (at->isVisible() && (at->focusPolicy() & Qt::TabFocus))
            order.push_back(at->objectName().toStdString());
        at = at->nextInFocusChain();
    } while (at != Child<QWidget>("vt") && order.size() < 40);
    EXPECT_EQ(order, (std::vector<std::string>{"vt", "btnAdd", "btnRemove", "btnClear", "btnStart",
                                               "btnStop", "btnPause", "btnResume"}));
    TfrmShutdown countdown(nullptr, 30, Window.get());
    countdown.show();
    for (const std::string& missing : test::Unnamed(&countdown, test::DescribedRoles))
        ADD_FAILURE() << "power off: " << missing;

    // The list is a table: the captions first, then a row's cells; progress is a value.
    auto* vt = Child<QTreeView>("vt");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(vt);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::Table);
    ASSERT_NE(list->tableInterface(), nullptr);
    EXPECT_EQ(list->tableInterface()->rowCount(), 2);
    EXPECT_EQ(list->childCount(), 3 * TJobListModel::colCount);
    QAccessibleInterface* header = list->child(TJobListModel::colOutputSize);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(header->text(QAccessible::Name), "Output Size");
    QAccessibleInterface* progress = list->tableInterface()->cellAt(1, TJobListModel::colProgress);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(list->indexOfChild(progress),
              2 * TJobListModel::colCount + TJobListModel::colProgress);
    ASSERT_NE(progress->valueInterface(), nullptr);
    EXPECT_FALSE(progress->valueInterface()->currentValue().isValid()) << "not started";
    EXPECT_EQ(progress->text(QAccessible::Name), "not started");
    EXPECT_EQ(progress->valueInterface()->maximumValue().toInt(), 100);
    Logic().Model().Change(1, [](TJob& job) { job.Percent = 45; });
    EXPECT_EQ(progress->valueInterface()->currentValue().toInt(), 45);
    EXPECT_EQ(progress->text(QAccessible::Name), "45 percent");
    EXPECT_EQ(progress->tableCellInterface()->columnHeaderCells().value(0),
              list->child(TJobListModel::colProgress));
    EXPECT_EQ(list->tableInterface()->cellAt(1, TJobListModel::colInputFile)->valueInterface(),
              nullptr)
        << "only progress is a value";
    // A row gone: its cells are made afresh for the row that takes its place.
    Logic().Model().Remove(0);
    QAccessibleInterface* moved = list->tableInterface()->cellAt(0, TJobListModel::colProgress);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->valueInterface()->currentValue().toInt(), 45);
    EXPECT_EQ(list->tableInterface()->cellAt(1, TJobListModel::colProgress), nullptr);
}

// At the first start the names of a row read whole beside its figures, no caption is cut and
// no two columns share one; the picture of it is kept for people to look at.
TEST(MainWindowScreenshot, FirstStartShowsTheNamesWhole) {
    test::BindLibraries();
    test::TTempDir dir;
    TDesktop desktop;
    // A file name of the length cameras and people give.
    const std::string typical = "Holiday in Lisbon.mp4";
    desktop.Chooser = [&](const TAVProbe& probe, TInputOptions& in, TOutputOptions& out) {
        in.FileName = probe.FileName();
        out.FileName = dir.File(fs::path(in.FileName).stem().string() + ".mkv");
        return true;
    };
    const std::string settings = dir.File("Tessaly.ini");
    fs::copy_file(TESSALY_RESOURCES_DIR "/Tessaly.ini", settings);
    const std::string source = dir.File(typical);
    fs::copy_file(test::MediaPath("mp4-h264-aac"), source);
    TfrmMain window(desktop.Platform(), settings, "");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    desktop.FilesToOpen.push_back(QString::fromStdString(source));
    window.findChild<QAction*>("actAdd")->trigger();
    ASSERT_EQ(window.Logic().Model().rowCount(), 1);
    EXPECT_EQ(window.size(), QSize(TfrmMain::DefaultWidth, TfrmMain::DefaultHeight));
    auto* vt = window.findChild<QTreeView*>("vt");
    ASSERT_TRUE(vt->isVisible());
    QCoreApplication::processEvents();

    QHeaderView* header = vt->header();
    std::set<QString> captions;
    int used = 0;
    for (int c = 0; c < TJobListModel::colCount; ++c) {
        const QString caption = vt->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_TRUE(captions.insert(caption).second) << "twice: " << caption.toStdString();
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
            << "cut: " << caption.toStdString();
        used += header->sectionSize(c);
    }
    EXPECT_LE(used, vt->viewport()->width()) << "every column shows";
    const TJobListModel& model = window.Logic().Model();
    const QFontMetrics metrics(vt->font());
    const int margins =
        2 * (vt->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, vt) + 1);
    const auto room = [&](int column) {
        int width = header->sectionSize(column) - margins;
        if (column == TJobListModel::colInputFile)
            width -= TJobListModel::PictureBox.width() +
                     vt->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, vt) + 1;
        return width;
    };
    for (const int column : {TJobListModel::colInputFile, TJobListModel::colOutputFile}) {
        const QModelIndex cell = model.index(0, column);
        const QString name = cell.data().toString();
        EXPECT_EQ(name.toStdString(),
                  column == TJobListModel::colInputFile ? typical : "Holiday in Lisbon.mkv");
        EXPECT_GE(room(column), metrics.horizontalAdvance(name)) << "cut short: " << column;
        EXPECT_LE(std::abs(room(column) - room(TJobListModel::colOutputFile)), 2)
            << "the two names share the room";
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString().toStdString(),
                  column == TJobListModel::colInputFile ? source
                                                        : dir.File("Holiday in Lisbon.mkv"))
            << "the whole path on hover";
    }
    EXPECT_EQ(vt->textElideMode(), Qt::ElideMiddle) << "a longer one keeps both ends";

    const QString target = qEnvironmentVariable("TESSALY_SCREENSHOT");
    if (target.isEmpty())
        return;
    QString file = target;
    SaveScreenshot(window, file.replace(".png", "_first_start.png"));
}

} // namespace
} // namespace tessaly
