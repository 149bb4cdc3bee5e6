// The main window's logic without its widgets: the job list, the action states, the queue and
// the after-run settings. The desktop is reached through TMainPlatform, so tests drive it with
// recorders instead of modal dialogs.
#pragma once

#include "app/JobList.h"
#include "app/QtBackends.h"
#include "app/QueueFile.h"
#include "app/RunController.h"
#include "app/RunReporter.h"
#include "app/SourceWorkers.h"
#include "engine/EngineComponent.h"
#include "presets/frm_ConvertOptionsLogic.h"

#include <QEvent>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaly {

class TDesktopSession;

// The message with a full stop added when its last character sorts after ".".
QString AppExceptionText(const std::string& message);

// The share of a run that is done: each row weighs its duration in ms (an unknown one, -1, as
// much as an average known row); done holds each row's fraction 0..1.
double OverallFraction(const std::vector<int64_t>& durations, const std::vector<double>& done);

extern const char* const OpenDialogTitle;
// Pairs of description and patterns joined by "|".
extern const char* const OpenDialogFilter;

enum TListAction { laAdd, laRemove, laClear, laStart, laStop, laPause, laResume, laCount };
using TActionStates = std::array<bool, laCount>;
// What just happened, for the enabled states of the list and run actions.
enum TActionState {
    asIdle,
    asFileAdded,
    asListCleared,
    asRowRemoved,
    asRunStarted,
    asStopRequested,
    asPaused,
    asResumed,
    asRunEnded
};
// The enabled states after SetActionState(state) with rowCount rows of which queuedCount are
// still to convert (-1: all); other numbers change nothing.
TActionStates NextActionStates(const TActionStates& current, int state, int rowCount,
                               int queuedCount = -1);

// What the output format dialog is offered for, and what it answers besides the records.
struct TFormatChoice {
    // The files being added with this dialog: this one and those still to come.
    int Files = 1;
    // Set when the user applies the choice to the files still to come: makes their records.
    TRepeatChoice Repeat;
    // The folder that holds every file of this Add, for keeping their folders under an output
    // folder.
    std::string TreeRoot;
};

// What the window needs of the desktop.
struct TMainPlatform {
    // A message box with the application title as caption and an OK button.
    std::function<void(QMessageBox::Icon icon, const QString& text)> ShowMessage;
    // The open dialog: one or more existing files; false on Cancel.
    std::function<bool(const QString& title, const QString& filter, QStringList& files)> OpenFile;
    // The output format dialog over the loaded probe; fills both records, false on Cancel.
    std::function<bool(TAVProbe& probe, TInputOptions& in, TOutputOptions& out,
                       TFormatChoice& choice)>
        ChooseOutputFormat;
    std::function<void()> ShowOptions;
    std::function<void()> ShowAbout;
    // The after-run actions.
    std::function<bool(const QString& path)> MoveToTrash;
    std::function<void(const QString& folder)> OpenFolder;
    // Must let the user cancel; nothing else in the program powers off.
    std::function<void()> PowerOff;
    // A read-only text to look at, with a title.
    std::function<void(const QString& title, const QString& text)> ShowText;
    // A yes/no question with the application title as caption; true for yes.
    std::function<bool(const QString& text)> Confirm;
    // Shown while a source opens off the window's thread for longer than a moment: the text
    // and a Cancel that calls cancel; hidden when what it returns goes. None shows nothing.
    std::function<std::shared_ptr<void>(const QString& text, std::function<void()> cancel)>
        ShowWaiting;
    // Milliseconds of a steady clock, for the time left.
    std::function<int64_t()> Clock;
    // The desktop's notification, taskbar progress and sleep inhibit; none tells it nothing.
    std::shared_ptr<TDesktopSession> Session;
    // A run shorter than this ends without a notification: the user is likely still there.
    int64_t NotifyAfterMs = 10000;
};

class TfrmMainLogic : public QObject {
    Q_OBJECT

public:
    // settingsFile holds the after-run settings; libraryFolder is where the media libraries are
    // bound from (empty: the system's search).
    // queueFile keeps the list between sessions (empty: not kept).
    TfrmMainLogic(TMainPlatform platform, std::string settingsFile, std::string libraryFolder,
                  std::string queueFile = {}, QObject* parent = nullptr);
    ~TfrmMainLogic() override;

    // The list of the last session, as it was left; rows cut short by a crash are queued.
    void RestoreQueue();
    // Binds the media libraries now; a failure is shown with what to install.
    void CheckLibraries();

    // The list and run actions.
    void Add();
    // Dropped or chosen files, one after another: an output format dialog for each, until one
    // is applied to all that follow; a Cancel leaves the rest out.
    void AddFiles(const QStringList& files);
    // A source that has not opened in this time is given up: its disk or share hangs.
    int OpenTimeLimitMs = 60000;
    // How many threads read sources in the background.
    int ReaderThreads() const { return Readers->Threads(); }
    // For tests: runs on the opening thread before each source opens.
    std::function<void(const std::string& file)> BeforeOpen;
    void Remove(int row);
    // Several rows at once (any order, duplicates ignored).
    void RemoveRows(std::vector<int> rows);
    void Clear();
    // The queue between runs: reorder, change a row's output, run what failed or all again.
    bool CanMoveRow(int row, int step) const;
    void MoveRow(int row, int step);
    void EditRow(int row);
    bool CanRetry() const;
    void Retry();
    void RunAgain();
    void Start();
    void Stop();
    void Pause();
    void Resume();

    void SetActionState(TActionState state);
    const TActionStates& ActionStates() const { return States; }
    bool Enabled(TListAction action) const { return States[action]; }
    // The row of a task index, or -1.
    int FindRowByIndex(int index) const;

    // The component's events: called on its threads under its lock, they only copy their values
    // to this object's thread, where they are applied in the order raised.
    void CCAVCProgress(int AIndex, int AFrameNumber, int AFPS, int ACurrentDuration, float AQuality,
                       float ABitRate, int64_t ACurrentSize, int ATotalOutputDuration) {
        Controller.CCAVCProgress(AIndex, AFrameNumber, AFPS, ACurrentDuration, AQuality, ABitRate,
                                 ACurrentSize, ATotalOutputDuration);
    }
    void CCAVCLog(int AIndex, TLogLevel ALogLevel, const std::string& AMsg) {
        Controller.CCAVCLog(AIndex, ALogLevel, AMsg);
    }
    void CCAVCTerminate(int AIndex, bool AFinished, bool AException, const std::string& AMessage) {
        Controller.CCAVCTerminate(AIndex, AFinished, AException, AMessage);
    }

    // A close request's first steps: detach every handler, drop what is queued, stop all.
    void DetachAndStop();
    bool Detached() const { return Controller.Detached(); }

    // Where exceptions of queued work go (ShowAppException).
    void SetExceptionHandler(std::function<void(const std::exception&)> handler);

    TEngineComponent& Component() { return CCAVC; }
    // Where the engine's threads hand work to this object's thread.
    TThreadMailbox& MainThread() { return Controller.MainThread(); }
    TJobListModel& Model() { return Rows; }
    TQueueStore& QueueStore() { return Queue; }
    const QStringList& Log() const { return LogLines; }
    bool ListVisible() const { return IsListVisible; }
    struct TOutputFile {
        std::string FileName;
        bool Done = false; // the task ended without an error
    };
    // Row by row: each output's folder (with its trailing '/'), and its path and mark.
    std::vector<std::string> OutputFolders() const;
    std::vector<TOutputFile> OutputFiles() const;

    // The status line: overall progress and time left while running, the outcome after.
    QString StatusText() const;
    int OverallPercent() const;
    double OverallFraction() const;
    bool Running() const { return Controller.Running(); }
    bool RunEnded() const { return Controller.RunEnded(); }

signals:
    void ActionStatesChanged();
    void LogLineAdded(const QString& line);
    void LogCleared();
    void ListVisibilityChanged(bool visible);
    // A progress report reached this row: the window selects it and scrolls to it.
    void RowProgressed(int row);
    void StatusChanged();

private:
    // False when the user cancelled; files is how many are being added from this one on.
    bool AddFile(const std::string& fileName, int files, const std::string& treeRoot,
                 TRepeatChoice& repeat);
    // Rows in descending order, none twice, with their tasks.
    void RemoveAt(const std::vector<int>& descending);
    // False when the user cancelled while the source opened.
    // The probe's source goes to the row's task.
    bool AddJob(TAVProbe& probe, const TInputOptions& in, const TOutputOptions& out);
    // The row's task with its source opened off this thread (or source, read already, when it
    // would be opened alike): its index, or -1 with the reason in failure (empty when the user
    // cancelled).
    int OpenRowTask(const TInputOptions& in, QString& failure, TOpenedInput source = {});
    // Runs open on a thread of its own while the window paints; false when the user cancelled
    // or the time ran out, with the text for the latter in failure.
    bool OpenOffThread(const std::string& file, std::function<void()> open, QString& failure);
    // Loads the source into a probe of its own off this thread; null when cancelled, with
    // failure set when it did not load.
    std::shared_ptr<TAVProbe> LoadSource(const std::string& file, QString& failure);
    // While an Add, an edit or a start waits for a file, files handed over meanwhile are kept
    // in LaterFiles and added after it.
    struct TBusy {
        explicit TBusy(TfrmMainLogic& self);
        ~TBusy();
        TfrmMainLogic& Self;
    };
    int Busy = 0;
    QStringList LaterFiles;
    // The files from first on are rows at once, each given its records by repeat once the
    // background readers have read its source.
    void AddRows(const QStringList& files, qsizetype first, const TRepeatChoice& repeat);
    // The readers' results, a batch at a time; held while something waits for a file.
    void TakeResults();
    // Gives the row the facts and records of its source; why it cannot be converted when it
    // cannot.
    QString ApplyFacts(int row, const TAVProbe& probe, const TRepeatChoice& repeat);
    // A row still awaiting its facts reads them now, waited for; false when the user
    // cancelled, with failure set when they did not load.
    bool FactsNow(int row, QString& failure);
    void GiveUpLateReads();
    // Says the failed Adds gathered, in one message.
    void TellFailures();
    // The shown rows' pictures not yet asked for, made off this thread once the libraries are
    // bound.
    void RequestPictures();
    void RequestPicture(const std::string& file);
    bool BindLibraries();
    void ShowAddFailure(const std::string& file, const QString& text);
    QString NoAnswerText(const std::string& file) const;
    // For a file not tried because another of its folder gave no answer.
    QString NoAnswerInFolderText(const std::string& file) const;
    // After a quit during a run: the rows' statuses and cut outputs.
    void SettleCutRun();
    // The row's task for a run: 1; 0, with the row failed, when the component refuses it; -1
    // when the user cancelled while its source opened.
    int MakeTask(int row, std::set<std::string>& runNames, const TAfterRunOptions& options);
    // The row failed for the run, said: 0.
    int FailRow(int row, const QString& failure);
    // Makes the tasks of the run's next rows in the list's order, so that as many wait as run
    // at once: a large queue never has every source open. The component's run is held while
    // rows are left to make. Whether it made a task (false when another feed is under way).
    bool FeedRun();
    // The last row of the run with its task made and not started, or -1.
    int LastWaitingRow() const;
    // A stopped run's rows never made end as unstarted tasks do.
    void EndUnmadeRows();
    void AppendLog(const QString& line);
    void AppendBlock(const QString& line);
    void SetListVisible(bool visible);
    void Guarded(const std::function<void()>& work);
    // The run's events on this object's thread.
    void ApplyProgress(int index, int currentMs, int64_t size, int totalMs);
    void ApplyLog(int index, const QString& line);
    void ApplyTerminate(int index, bool finished, bool exception, const std::string& message,
                        bool written, const std::string& warning = {});
    void ApplyRunEnd();

    TMainPlatform Platform;
    std::string SettingsFile;
    std::string LibraryFolder;
    TQueueStore Queue;
    std::function<void(const std::exception&)> OnException;

    TJobListModel Rows;
    QStringList LogLines;
    bool IsListVisible = false;
    TActionStates States{};

    TRunReporter Reporter;
    // The run's settings and the output names its rows took, read once at its start.
    TAfterRunOptions RunOptions;
    std::set<std::string> RunNames;
    bool Feeding = false, FeedAgain = false;
    // Rows the feed failed, said after it in one message.
    QStringList LaterFailures;
    void SayLaterFailures();

    // The records of each row awaiting its facts, shared by the rows of one Add.
    std::unordered_map<uint64_t, std::shared_ptr<const TRepeatChoice>> Repeats;
    // Failed Adds not yet told, as file and reason; while telling, more wait for the next.
    std::vector<std::pair<std::string, QString>> Untold;
    bool Telling = false;
    bool ResultsHeld = false;
    QTimer LateReads;
    // Before anything it touches goes.
    std::unique_ptr<TSourceWorkers> Readers;

    // Last: its threads end before anything above goes.
    TRunController Controller;
    // The controller's component, by the name the window's code knows it by.
    TEngineComponent& CCAVC;
};

} // namespace tessaly
