// What a run tells the desktop: through a recorder in place of the session, and through the real
// D-Bus session against fake services on a private bus that the tests start.
#include "app/DesktopSession.h"
#include "app/frm_Main.h"
#include "presets/XdgPaths.h"
#include "presets/frm_ConvertOptionsLogic.h"
#include "support/QtEnvironment.h"
#include "support/TestMedia.h"
#include "tools/mkmedia/MediaWriter.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include <poll.h>
#include <unistd.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// The window tests need a widget application; the bus tests only its event loop.
[[maybe_unused]] const auto* const Environment =
    test::AddQtEnvironment<QApplication>("test_desktop_session");

// The three numbers are converted, failed and stopped, in that order. The converted count is
// printed even at zero, the other two only when they are not zero, and one file alone takes the
// singular.
TEST(RunSummary, CountsOnlyWhatHappened) {
    const std::pair<TRunSummary, const char*> cases[] = {
        {{0, 0, 0}, "0 files converted"},
        {{1, 0, 0}, "1 file converted"},
        {{3, 1, 0}, "3 files converted, 1 failed"},
        {{2, 0, 1}, "2 files converted, 1 stopped"},
        {{0, 2, 3}, "0 files converted, 2 failed, 3 stopped"},
    };
    for (const auto& [summary, text] : cases)
        EXPECT_EQ(RunSummaryText(summary).toStdString(), text);
}

// The trash of a home whose data folder does not exist yet, as on a fresh account: it is made,
// for the user alone, and nothing lands in the current folder; where it cannot be made, the
// file stays.
TEST(Trash, IsMadeWhereMissingOrTheFileStays) {
    struct TCase {
        const char* Name;
        const char* DataHome; // under the home
        bool Moved;
        const char* Variable = nullptr; // XDG_DATA_HOME when not the data home itself
    };
    const TCase cases[] = {
        {"missing data folder", "data/share", true},
        {"no trash folder yet", "existing", true},
        {"a file in the way", "blocked/share", false},
        // The rules' default: the variable is taken out of the environment at start.
        {"relative variable", ".local/share", true, "relative/share"},
        {"empty variable", ".local/share", true, ""},
    };
    // The environment and the current folder belong to the whole process, so both are saved here
    // and put back in each round before its results are checked.
    const QByteArray home = qgetenv("HOME"), data = qgetenv("XDG_DATA_HOME");
    const fs::path current = fs::current_path();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TTempDir dir;
        // Home and work are siblings, so a trash path wrongly taken as relative would show up in
        // work and not in the home.
        const fs::path user = dir.Path() / "home", work = dir.Path() / "work";
        const fs::path dataHome = user / c.DataHome;
        fs::create_directories(user / "existing");
        fs::create_directory(work);
        // A plain file where a folder is needed: nothing can be created below "blocked", so
        // "blocked/share" fails whatever the permissions are.
        std::ofstream(user / "blocked") << "not a folder";
        const std::string file = (user / "clip.mp4").string();
        std::ofstream(file) << "converted";
        qputenv("HOME", user.c_str());
        // A null Variable means the data home itself is exported; an empty string is not null and
        // is exported as it stands.
        qputenv("XDG_DATA_HOME", c.Variable ? c.Variable : dataHome.c_str());
        // This has to follow the change of the variable. For "relative/share" and "" it leaves the
        // variable unset, and the trash is then looked for in .local/share under HOME, which is
        // why HOME is replaced as well.
        DropIgnoredXdgVariables();
        fs::current_path(work);

        QString error;
        const bool moved = MoveToTrash(QString::fromStdString(file), error);
        fs::current_path(current);
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", data);

        EXPECT_EQ(moved, c.Moved) << error.toStdString();
        EXPECT_EQ(fs::exists(file), !c.Moved);
        EXPECT_TRUE(fs::is_empty(work)) << "nothing in the current folder";
        if (!c.Moved) {
            EXPECT_TRUE(error.startsWith("the trash cannot be made: ")) << error.toStdString();
            continue;
        }
        // The desktop trash layout: the file itself goes to files, and a record named after it
        // with .trashinfo added goes to info.
        EXPECT_EQ(test::FileBytes((dataHome / "Trash/files/clip.mp4").string()), "converted");
        EXPECT_TRUE(fs::exists(dataHome / "Trash/info/clip.mp4.trashinfo"));
        // The folders made here are the user's alone; one that was there keeps its mode.
        for (fs::path made = dataHome / "Trash/files"; made != user && made != user / "existing";
             made = made.parent_path())
            EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
        // The walk above climbs from files through Trash and never meets info, its sibling. For
        // "data/share" it checks files, Trash, share and data and stops at the home; for
        // "existing" it stops at the folder that was there.
        EXPECT_EQ(fs::status(dataHome / "Trash/info").permissions(), fs::perms::owner_all);
    }
}

// The session as the logic drives it. Progress goes to its own list, so that the trace shows
// the order of the rest.
struct TSessionRecorder : TDesktopSession {
    // Call names in the order they came. Trace joins them with spaces, so a test compares a whole
    // run with one string, and no calls give "".
    std::vector<std::string> Events;
    std::vector<double> Progress;
    // The texts of the latest Notify; an earlier one is overwritten, and clearing Events does not
    // clear them.
    QString Summary, Body;

    void Inhibit() override { Events.push_back("inhibit"); }
    void Release() override { Events.push_back("release"); }
    void SetProgress(double fraction) override { Progress.push_back(fraction); }
    void HideProgress() override { Events.push_back("hide"); }
    void Notify(const QString& summary, const QString& body) override {
        Events.push_back("notify");
        Summary = summary;
        Body = body;
    }
    std::string Trace() const {
        std::string trace;
        for (const std::string& event : Events)
            trace += (trace.empty() ? "" : " ") + event;
        return trace;
    }
};

// Runs the real main window with its dialogs replaced by functions. A test queues paths in Files,
// Add makes a row of each, and the recorder in Session shows what the desktop was told. Open comes
// first, because Logic() needs the window.
class DesktopRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::BindLibraries(); }

    void SetUp() override {
        // Each test works on its own copy of the settings, so saving options never touches the one
        // in the resources.
        Settings = Dir.File("Tessaly.ini");
        fs::copy_file(TESSALY_RESOURCES_DIR "/Tessaly.ini", Settings);
        SaveOptions(Settings, {false, false, false, false, 1});
    }

    // The window gets the recorder that Session holds at this moment, so a test that wants a fresh
    // one must replace Session before calling Open.
    void Open(int64_t notifyAfterMs, std::function<int64_t()> clock = nullptr) {
        TMainPlatform p;
        p.ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages << text; };
        // Stands in for the file dialog: one queued path per call, and false on an empty queue,
        // like a cancelled dialog.
        p.OpenFile = [this](const QString&, const QString&, QStringList& files) {
            if (Files.empty())
                return false;
            files = QStringList{QString::fromStdString(Files.front())};
            Files.pop_front();
            return true;
        };
        // Stands in for the format dialog. Streams are copied unless a test says otherwise, and
        // the running number (out_1.mkv, out_2.mkv) keeps two rows made from the same clip from
        // sharing an output.
        p.ChooseOutputFormat = [this](TAVProbe& probe, TInputOptions& in, TOutputOptions& out,
                                      TFormatChoice&) {
            in.FileName = probe.FileName();
            out.FileName = Dir.File("out_" + std::to_string(++Outputs) + ".mkv");
            out.VideoCodec = out.AudioCodec = "copy";
            // Reads the input at its own playing speed. A plain stream copy could be over before a
            // test gets to pause, stop or quit.
            if (RealTime)
                in.ExtOptions = "re=";
            // Comes last, so that it can replace the copy codecs set above.
            if (Tweak)
                Tweak(out);
            return true;
        };
        p.Confirm = [](const QString&) { return true; };
        p.Clock = std::move(clock);
        p.Session = Session;
        p.NotifyAfterMs = notifyAfterMs;
        Window = std::make_unique<TfrmMain>(p, Settings, "");
        Window->Logic().Component().SetProgressInterval(101);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    TfrmMainLogic& Logic() { return Window->Logic(); }
    // The path is queued first because Logic().Add() fetches it through OpenFile during the call.
    // RealTime and Tweak are read then too, so they must be set before Add, not before Start.
    void Add(const std::string& file) {
        Files.push_back(file);
        Logic().Add();
    }
    // A damaged clip whose decoding errors fail its row mid-run.
    void AddUndecodable() {
        const std::string file = Dir.File("damaged.avi");
        testmedia::FlipBytes(test::MediaPath("avi-mpeg4-mp3"), file, 3000, 7);
        // A stream copy would pass the damaged packets on without decoding them, so both streams
        // are encoded anew. The xerror option turns a decoding error into a failure instead of
        // letting the conversion carry on.
        Tweak = [](TOutputOptions& out) {
            out.VideoCodec = "mpeg4";
            out.AudioCodec = "libmp3lame";
            out.ExtOptions = "xerror=";
        };
        Add(file);
        // The options were taken while the row was added, so rows added later go back to a stream
        // copy.
        Tweak = nullptr;
    }
    // Runs the event loop, without which the conversion makes no headway, and gives false after a
    // minute. Callers assert on the result, since their later checks only make sense for an ended
    // run.
    bool WaitForRunEnd() {
        return QTest::qWaitFor([this] { return Logic().RunEnded(); }, 60000);
    }
    bool WaitForProgress() {
        return QTest::qWaitFor([this] { return !Logic().Model().Row(0).Progress.isEmpty(); },
                               20000);
    }
    // Reported from the start, never backwards, within 0..1.
    void ExpectSteadyProgress() {
        // front() and back() need at least one element. The assertion leaves only this helper, not
        // the test that called it.
        ASSERT_FALSE(Session->Progress.empty());
        EXPECT_GE(Session->Progress.front(), 0.0);
        // Equal neighbours count as sorted, so a fraction reported twice is accepted; only a step
        // back fails.
        EXPECT_TRUE(std::is_sorted(Session->Progress.begin(), Session->Progress.end()));
        EXPECT_LE(Session->Progress.back(), 1.0);
    }

    static std::string ShortClip() {
        return test::MediaPath("mp4-h264-aac", "short", 320, 240, 25, 0.6);
    }

    // Declared before Window and so destroyed after it: the settings and outputs stay in place
    // until the window is gone.
    test::TTempDir Dir;
    std::string Settings;
    // Shared with the window, so a test can still read the trace after destroying the window.
    std::shared_ptr<TSessionRecorder> Session = std::make_shared<TSessionRecorder>();
    std::unique_ptr<TfrmMain> Window;
    // Filled at the back by Add and emptied from the front by OpenFile, so rows come in the order
    // they were added.
    std::deque<std::string> Files;
    QStringList Messages;
    int Outputs = 0;
    bool RealTime = false;
    std::function<void(TOutputOptions&)> Tweak;
};

// Each run inhibits once, shows its progress, releases once and then announces its own rows:
// a file gone before the start and one that cannot be decoded count as failed, and a retry's
// counts are its own.
TEST_F(DesktopRun, ARunIsInhibitedShownAndAnnounced) {
    // With a threshold of zero even the shortest run is long enough to be announced.
    Open(0);
    const std::string gone = Dir.File("gone.mp4");
    // A copy of its own, because it must exist while it is added and be missing when the run
    // starts. The shared clip must stay for the other rows.
    fs::copy_file(ShortClip(), gone);
    Add(ShortClip());
    Add(gone);
    AddUndecodable();
    fs::remove(gone);
    ASSERT_EQ(Logic().Model().rowCount(), 3);
    Logic().Start();
    // Read before the event loop turns again, so the inhibit has to be taken inside Start itself.
    EXPECT_EQ(Session->Trace(), "inhibit");
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Session->Trace(), "inhibit release hide notify");
    EXPECT_EQ(Session->Summary, "Conversion finished");
    // The first row converts; the missing file and the damaged one make the two failures.
    EXPECT_EQ(Session->Body, "1 file converted, 2 failed");
    ExpectSteadyProgress();
    EXPECT_EQ(Session->Progress.front(), 0.0);
    EXPECT_GT(Session->Progress.back(), 0.0);
    EXPECT_EQ(Messages.size(), 2) << "the failures are still said in the window";

    Session->Events.clear();
    Session->Progress.clear();
    // With the file back, the retry takes the two failed rows: this one now converts and the
    // damaged one fails again, giving 1 and 1. Counts carried over from the first run would show
    // here.
    fs::copy_file(ShortClip(), gone);
    ASSERT_TRUE(Logic().CanRetry());
    Logic().Retry();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Session->Trace(), "inhibit release hide notify");
    EXPECT_EQ(Session->Body, "1 file converted, 1 failed");
    ExpectSteadyProgress();
    EXPECT_EQ(Session->Progress.front(), 0.0)
        << "the row done before is no part of this run's progress";
    EXPECT_EQ(Logic().OverallPercent(), 100) << "the retried rows ended";
}

// A run shorter than the threshold ends without a notification, measured on the logic's clock.
TEST_F(DesktopRun, OnlyALongRunIsAnnounced) {
    // The cases below pass their own threshold, so the default is checked here by itself.
    EXPECT_EQ(TMainPlatform().NotifyAfterMs, 10000);
    struct TCase {
        int64_t Elapsed, Threshold;
        const char* Trace;
    };
    // The limit itself counts as long: 9999 of 10000 stays silent, while 10000 of 10000 is
    // announced.
    const TCase cases[] = {
        {9999, 10000, "inhibit release hide"},
        {10000, 10000, "inhibit release hide notify"},
        {0, 0, "inhibit release hide notify"},
    };
    int64_t now = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Elapsed);
        // The clock does not start at zero, so only a difference gives the right answer. In the
        // first case it ends at 14999, which would pass the threshold if it were taken as the
        // elapsed time.
        now = 5000;
        Session = std::make_shared<TSessionRecorder>();
        Open(c.Threshold, [&now] { return now; });
        Add(ShortClip());
        Logic().Start();
        // Moved on after Start has returned, so the run must have noted its starting time within
        // that call.
        now += c.Elapsed;
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_EQ(Session->Trace(), c.Trace);
        Window.reset();
    }
}

// Stop gives the inhibit back at once; a pause keeps it; the stopped run is not announced (the
// user who stopped it is at the machine).
TEST_F(DesktopRun, PauseKeepsTheInhibitAndStopReleasesIt) {
    // The threshold is zero, so the missing notification at the end is due to the stop and not to
    // a short run.
    Open(0);
    RealTime = true;
    Add(test::MediaPath("mp4-h264-aac"));
    Add(test::MediaPath("mp4-h264-aac"));
    Logic().Start();
    ASSERT_TRUE(WaitForProgress());
    Logic().Pause();
    EXPECT_EQ(Session->Trace(), "inhibit");
    Logic().Resume();
    Logic().Stop();
    // No events are handled between Stop and this check, so the release happens within Stop. The
    // progress is hidden only once the run has really ended, as the next trace shows.
    EXPECT_EQ(Session->Trace(), "inhibit release");
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Session->Trace(), "inhibit release hide");
    ExpectSteadyProgress();
}

// A run cut by quitting or by the window going: released once, never announced.
TEST_F(DesktopRun, QuittingOrDestroyingMidRunReleases) {
    // Quitting has to release and hide at once, and destroying the window afterwards must not do
    // it again. In the second round the destruction alone has to do both.
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "quit" : "destroyed");
        Session = std::make_shared<TSessionRecorder>();
        Open(0);
        RealTime = true;
        Add(test::MediaPath("mp4-h264-aac"));
        Logic().Start();
        ASSERT_TRUE(WaitForProgress());
        if (quit) {
            Window->findChild<QAction*>("actExit")->trigger();
            ASSERT_TRUE(Window->QuitRequested());
            EXPECT_EQ(Session->Trace(), "inhibit release hide");
        }
        Window.reset();
        EXPECT_EQ(Session->Trace(), "inhibit release hide");
    }
}

// The only row has lost its file before the start, so the run is over when Start returns. Nothing
// was converted, so there is no inhibit, no progress and, despite the zero threshold, no
// notification.
TEST_F(DesktopRun, NothingToConvertTellsTheDesktopNothing) {
    Open(0);
    const std::string gone = Dir.File("gone.mp4");
    fs::copy_file(ShortClip(), gone);
    Add(gone);
    fs::remove(gone);
    Logic().Start();
    EXPECT_TRUE(Logic().RunEnded());
    EXPECT_EQ(Session->Trace(), "");
    EXPECT_TRUE(Session->Progress.empty());
}

// The services of a desktop, registered by the tests on their own connection.

class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct TNote {
        QString App, Icon, Summary, Body;
        QVariantMap Hints;
        int Timeout = 0;
    };
    std::vector<TNote> Notes;

public slots:
    // The types and order of the parameters make up the D-Bus signature by which Qt finds the slot
    // for a call. The unnamed ones are not recorded but must stay, or the call would no longer
    // match.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int timeout) {
        Notes.push_back({app, icon, summary, body, hints, timeout});
        // The id of the note, counted from 1.
        return uint(Notes.size());
    }
};

// Drops a client's cookies when its connection goes, as a desktop's screen saver does.
class TFakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // The connection is the one the fake is served on; the watchers in Inhibit use it to hear that
    // a client has left.
    explicit TFakeScreenSaver(const QDBusConnection& bus) : Bus(bus) {}
    std::map<uint, QString> Active; // cookie, owner
    std::vector<uint> UnInhibited;
    std::vector<QString> Vanished;
    QStringList Calls;

public slots:
    // Qt fills in the trailing message itself, and it is no part of the D-Bus signature. Its
    // service() is the caller's unique bus name, which ties the cookie to the connection and not
    // to the app name sent along.
    uint Inhibit(const QString& app, const QString& reason, const QDBusMessage& message) {
        Calls << app + ": " + reason;
        const QString owner = message.service();
        // One watcher for each call, owned by the fake and gone with it. Two inhibits from one
        // client would therefore put its name in Vanished twice.
        auto* watcher =
            new QDBusServiceWatcher(owner, Bus, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this](const QString& name) {
                    Vanished.push_back(name);
                    std::erase_if(Active, [&](const auto& entry) { return entry.second == name; });
                });
        Active[++LastCookie] = owner;
        return LastCookie;
    }
    // The cookie is noted even when it is not active, so a wrong one would show up in a test;
    // erasing an unknown cookie does nothing.
    void UnInhibit(uint cookie) {
        UnInhibited.push_back(cookie);
        Active.erase(cookie);
    }

private:
    QDBusConnection Bus;
    // The first cookie is 42, a value that a client which never read the reply could not send back
    // by chance, as it could a zero.
    uint LastCookie = 41;
};

// logind's inhibit: a pipe whose write end goes to the client; the lock holds while it is open.
class TFakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~TFakeLogind() override {
        if (ReadEnd >= 0)
            close(ReadEnd);
    }
    QStringList Calls;
    int ReadEnd = -1;
    // Asks without waiting. While a write end is open and nothing is written, poll finds nothing
    // and returns 0, so the lock is held. When the last write end closes, poll reports the hang-up
    // and returns 1. Before any call ReadEnd is -1 and the lock counts as not held.
    bool Held() const {
        pollfd p{ReadEnd, POLLIN, 0};
        return ReadEnd >= 0 && poll(&p, 1, 0) == 0;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        Calls << QStringList{what, who, why, mode}.join('|');
        int ends[2];
        if (pipe(ends) != 0)
            return {};
        ReadEnd = ends[0];
        const QDBusUnixFileDescriptor lock(ends[1]); // a copy of it
        // The original has to go. Left open in this process it would keep the pipe alive, and Held
        // would stay true after the client let go.
        close(ends[1]);
        return lock;
    }
};

// Listens to the taskbar's launcher entry.
class TLauncherListener : public QObject {
    Q_OBJECT

public:
    std::vector<std::pair<QString, QVariantMap>> Updates;

public slots:
    // The test connects this slot by its name and parameter types in a SLOT string, so a change
    // here must be made there too.
    void Update(const QString& uri, const QVariantMap& properties) {
        Updates.emplace_back(uri, properties);
    }
};

// A session bus of our own, with no services but those a test registers.
class DBusSession : public ::testing::Test {
protected:
    // Starts one daemon for the whole suite. Where dbus-daemon is not installed, Daemon stays null
    // and SetUp skips each test.
    static void SetUpTestSuite() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            return;
        Folder = std::make_unique<test::TTempDir>();
        const std::string config = Folder->File("bus.conf");
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the daemon reads it. The policy lets any client own any name, which
        // the fakes need for names such as org.freedesktop.login1.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC "
                                 "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/"
                                 "busconfig.dtd\">\n"
                                 "<busconfig><type>session</type>"
                                 "<listen>unix:dir="
                              << Folder->Path().string()
                              << "</listen><auth>EXTERNAL</auth>"
                                 "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                 "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>\n";
        Daemon = std::make_unique<QProcess>();
        // Without forking, the daemon stays our child process and can be killed at the end. It
        // prints the address it chose on its output, where it is read below.
        Daemon->start(daemon, {"--config-file=" + QString::fromStdString(config), "--nofork",
                               "--print-address"});
        ASSERT_TRUE(Daemon->waitForStarted(30000)) << Daemon->errorString().toStdString();
        // Output may arrive in pieces, so this waits for a whole line and not just for some bytes.
        while (!Daemon->canReadLine())
            ASSERT_TRUE(Daemon->waitForReadyRead(30000)) << "no address from dbus-daemon";
        Address = QString::fromUtf8(Daemon->readLine()).trimmed();
    }
    static void TearDownTestSuite() {
        if (Daemon) {
            // The daemon is ended before its folder is removed, since its socket lies there.
            Daemon->kill();
            Daemon->waitForFinished(30000);
        }
        Daemon.reset();
        Folder.reset();
    }

    void SetUp() override {
        if (!Daemon)
            GTEST_SKIP() << "no dbus-daemon";
        // A failed suite setup can leave a daemon without an address; connecting would then make
        // no sense.
        ASSERT_FALSE(Address.isEmpty());
        // Service, client and system bus each get a connection of their own, so messages really
        // cross the bus and the client's can be closed alone.
        ServiceName = Connect();
        ClientName = Connect();
        SystemName = Connect();
    }
    void TearDown() override {
        // The client holds references to its connections, and a connection closes only when the
        // last reference is gone. The names are still empty when SetUp skipped the test.
        Client.reset();
        for (QString* name : {&ServiceName, &ClientName, &SystemName})
            if (!name->isEmpty())
                QDBusConnection::disconnectFromBus(*name);
    }

    // A new connection to the private bus, by its name.
    static QString Connect() {
        // Qt keeps connections by name and returns the existing one for a name already in use, so
        // a name is never used twice.
        static int count = 0;
        const QString name = QString("test-bus-%1").arg(++count);
        const QDBusConnection bus = QDBusConnection::connectToBus(Address, name);
        EXPECT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        return name;
    }
    QDBusConnection Bus(const QString& name) { return QDBusConnection(name); }

    // Registers on the service connection. Only public slots are exported, under the interface
    // named in the fake's class info. The tests call this before MakeClient, so the service is
    // there at the client's first call.
    template <class T> void Serve(T& fake, const char* service, const char* path) {
        QDBusConnection bus = Bus(ServiceName);
        ASSERT_TRUE(bus.registerService(service)) << service;
        ASSERT_TRUE(bus.registerObject(path, &fake, QDBusConnection::ExportAllSlots)) << path;
    }
    // Over the client connection; the system bus is another connection to the same bus.
    void MakeClient() {
        Client = std::make_unique<TDBusDesktopSession>(Bus(ClientName), Bus(SystemName));
    }
    // Every reply the client waits for has come and been handled.
    bool Settled() {
        // Relies on the client being the parent of its call watchers and deleting each one once
        // handled; a watcher without that parent would not be waited for.
        return QTest::qWaitFor(
            [this] { return Client->findChildren<QDBusPendingCallWatcher*>().isEmpty(); }, 30000);
    }
    // Whatever the service sent before this (its watches) has reached the bus.
    void SyncService() {
        // The bus handles the messages of one connection in order, so an answer to this blocking
        // question means the earlier ones were handled. The client's name is asked about because
        // it is sure to exist.
        const QDBusReply<bool> known =
            Bus(ServiceName).interface()->isServiceRegistered(Bus(ClientName).baseService());
        EXPECT_TRUE(known.isValid() && known.value()) << known.error().message().toStdString();
    }

    static inline std::unique_ptr<test::TTempDir> Folder;
    static inline std::unique_ptr<QProcess> Daemon;
    static inline QString Address;
    QString ServiceName, ClientName, SystemName;
    std::unique_ptr<TDBusDesktopSession> Client;
};

TEST_F(DBusSession, NotifySaysWhoAndWhat) {
    TFakeNotifications notifications;
    Serve(notifications, "org.freedesktop.Notifications", "/org/freedesktop/Notifications");
    MakeClient();
    Client->Notify("Conversion finished", "3 files converted, 1 failed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications.Notes.empty(); }, 30000));
    const TFakeNotifications::TNote& note = notifications.Notes[0];
    EXPECT_EQ(note.App, "Tessaly");
    EXPECT_EQ(note.Icon, TESSALY_APP_ID);
    EXPECT_EQ(note.Summary, "Conversion finished");
    EXPECT_EQ(note.Body, "3 files converted, 1 failed");
    EXPECT_EQ(note.Hints.value("desktop-entry").toString(), TESSALY_APP_ID);
    // By the notification standard, -1 leaves it to the desktop how long the note stays.
    EXPECT_EQ(note.Timeout, -1);
}

TEST_F(DBusSession, TheTaskbarEntryShowsAndClearsProgress) {
    TLauncherListener listener;
    // The empty service name accepts the signal from any sender, as a taskbar does not know
    // beforehand which program will send it.
    ASSERT_TRUE(Bus(ServiceName)
                    .connect(QString(), TDBusDesktopSession::LauncherPath,
                             "com.canonical.Unity.LauncherEntry", "Update", &listener,
                             SLOT(Update(QString, QVariantMap))));
    // The bus does not keep signals for late listeners, so the subscription has to be in place
    // before the client sends its first update.
    SyncService();
    MakeClient();
    Client->SetProgress(0.25);
    Client->SetProgress(1.5);
    Client->HideProgress();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.Updates.size() == 3; }, 30000));
    // The fraction 1.5 is cut to 1.0, and hiding sends zero together with the entry made
    // invisible.
    const std::pair<double, bool> expected[] = {{0.25, true}, {1.0, true}, {0.0, false}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& [uri, properties] = listener.Updates[i];
        EXPECT_EQ(uri, "application://" TESSALY_APP_ID ".desktop");
        EXPECT_EQ(properties.value("progress").toDouble(), expected[i].first) << i;
        EXPECT_EQ(properties.value("progress-visible").toBool(), expected[i].second) << i;
    }
}

// The same cookie comes back, whether the release comes after the reply or before it.
TEST_F(DBusSession, InhibitThenUnInhibitTheSameCookie) {
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "released before the reply" : "released after the reply");
        TFakeScreenSaver screenSaver(Bus(ServiceName));
        Serve(screenSaver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
        MakeClient();
        Client->Inhibit();
        // In the early round no events are handled between Inhibit and Release, so the client has
        // no cookie yet. It has to remember the release and give the cookie back once the reply
        // brings it.
        if (!early) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return screenSaver.Active.size() == 1; }, 30000));
        }
        Client->Release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return screenSaver.UnInhibited.size() == 1; }, 30000));
        EXPECT_EQ(screenSaver.UnInhibited[0], 42u);
        EXPECT_TRUE(screenSaver.Active.empty());
        EXPECT_EQ(screenSaver.Calls, QStringList{"Tessaly: Converting videos"});
        // Each round ends with the client gone and the name and path free, so that the next can
        // register a new fake, which counts from 42 again.
        Client.reset();
        Bus(ServiceName).unregisterObject("/org/freedesktop/ScreenSaver");
        Bus(ServiceName).unregisterService("org.freedesktop.ScreenSaver");
    }
}

// A program that dies holding the inhibit: its connection closes and the service lets go.
TEST_F(DBusSession, TheInhibitGoesWithTheConnection) {
    TFakeScreenSaver screenSaver(Bus(ServiceName));
    Serve(screenSaver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
    MakeClient();
    Client->Inhibit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenSaver.Active.size() == 1; }, 30000));
    // A copy, because the map entry it comes from is erased when the client vanishes.
    const QString owner = screenSaver.Active.begin()->second;
    EXPECT_EQ(owner, Bus(ClientName).baseService());
    // The service's watch on the client must be at the bus before the connection closes, or its
    // going would pass unnoticed.
    SyncService();
    // No Release: the session and its connection just go, as in a crash.
    Client.reset();
    // This closes the connection only because the client, which held references to it, was
    // destroyed just before.
    QDBusConnection::disconnectFromBus(ClientName);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenSaver.Active.empty(); }, 30000));
    EXPECT_EQ(screenSaver.Vanished, std::vector<QString>{owner});
    // The cookie was dropped through the watcher alone; the client sent nothing on its way out.
    EXPECT_TRUE(screenSaver.UnInhibited.empty());
}

// Without the session's screen saver, logind's lock is taken; it ends when released or when the
// session goes.
TEST_F(DBusSession, LogindIsTheFallback) {
    // No screen saver is registered in this test, so the first attempt fails and the client turns
    // to logind over its system connection.
    for (const bool release : {true, false}) {
        SCOPED_TRACE(release ? "released" : "session gone");
        TFakeLogind logind;
        Serve(logind, "org.freedesktop.login1", "/org/freedesktop/login1");
        MakeClient();
        Client->Inhibit();
        ASSERT_TRUE(Settled());
        // What is blocked, who asks, why, and the mode: "block" forbids idling and sleep outright,
        // where logind's "delay" would only put sleep off.
        EXPECT_EQ(logind.Calls, QStringList{"idle:sleep|Tessaly|Converting videos|block"});
        EXPECT_TRUE(logind.Held()) << "the lock reached the client and stays with it";
        if (release)
            Client->Release();
        else
            Client.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !logind.Held(); }, 30000));
        Client.reset();
        Bus(ServiceName).unregisterObject("/org/freedesktop/login1");
        Bus(ServiceName).unregisterService("org.freedesktop.login1");
    }
}

// No service at all, or no bus: one log line per kind, nothing else.
TEST_F(DBusSession, MissingServicesAreOneLogLineEach) {
    // The message handler is a plain function pointer, so the lambda cannot capture and needs a
    // static list. Being static, the list outlives the test and is emptied before use.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (QByteArray(context.category) == "tessaly.desktop")
                lines << text;
        });
    for (const bool bus : {true, false}) {
        SCOPED_TRACE(bus ? "no services" : "no bus");
        lines.clear();
        // Nothing listens at this path, so the result is a connection object that is not
        // connected, which the client must cope with.
        const QDBusConnection none =
            QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "no-bus");
        Client = bus ? std::make_unique<TDBusDesktopSession>(Bus(ClientName), Bus(SystemName))
                     : std::make_unique<TDBusDesktopSession>(none, none);
        // The second round repeats the same calls on the same client and the count stays at 2:
        // each kind is logged at its first failure only, and the progress call adds no line.
        for (int round = 0; round < 2; ++round) {
            Client->Inhibit();
            Client->SetProgress(0.5);
            Client->Notify("Conversion finished", "1 file converted");
            ASSERT_TRUE(Settled());
            EXPECT_EQ(lines.size(), 2) << round;
        }
        // Nothing is held and nothing is shown at this point, so neither call may add to the two
        // kinds of line counted below.
        Client->Release();
        Client->HideProgress();
        EXPECT_EQ(lines.filter("Cannot keep the machine awake during the run: ").size(), 1);
        EXPECT_EQ(lines.filter("Cannot show a desktop notification: ").size(), 1);
        Client.reset();
        QDBusConnection::disconnectFromBus("no-bus");
    }
    qInstallMessageHandler(previous);
}

} // namespace
} // namespace tessaly

#include "test_desktop_session.moc"
