// The main window: a frameless window with our own title bar, the header picture, the caption
// labels that act as menus, the job list, the status line and the image buttons. Its rules
// live in TfrmMainLogic; the window binds them to widgets.
#pragma once

#include "app/Application.h"
#include "app/Widgets.h"
#include "app/frm_MainLogic.h"
#include "app/frm_Shutdown.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QTreeView;

namespace tessaly {

// The open dialog's "description|patterns|..." as Qt name filters whose text before the
// pattern list is the description itself.
QStringList QtNameFilters(const QString& filter);

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // The size the window opens at the first time (wide enough for the names of a row beside
    // its figures), and the least it can be made.
    static constexpr int DefaultWidth = 900, DefaultHeight = 540;
    static constexpr int MinimumWidth = 520, MinimumHeight = 360;

    // The desktop's dialogs, the user's settings file and the library folder.
    explicit TfrmMain(QWidget* parent = nullptr);
    // queueFile keeps the list between sessions (empty: not kept).
    TfrmMain(TMainPlatform platform, std::string settingsFile, std::string libraryFolder,
             std::string queueFile = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Message boxes, dialogs and after-run actions of the desktop, owned by the given window.
    static TMainPlatform DesktopPlatform(QWidget* owner);

    TfrmMainLogic& Logic() { return *Controller; }
    bool QuitRequested() const { return Quit; }
    // Shows an exception's text: the warning icon for the engine's, the error icon otherwise.
    void ShowAppException(const std::exception& e);
    // The session is ending: quit without a close query.
    void SessionEnding();
    // Files named on the command line: added as if dropped, once the window is up and its start
    // checks are done.
    void AddFilesLater(const QStringList& files);
    // The first selected row of the list, or -1; all selected rows, in order.
    int SelectedRow() const;
    std::vector<int> SelectedRows() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* NewAction(const char* name, const char* caption, const char* hint,
                       std::function<void()> handler);
    void CreateActions();
    void CreateControls();
    void ApplyCaptions();
    void ApplyActionStates();
    void LabelFileClick(QLabel* label);
    // Exit and the title bar's close: during a run, only when the user agrees.
    // Asks before a run is thrown away; true when there is none or the user said yes.
    bool QuitConfirmed();
    void RequestQuit();
    void MoveSelected(int step);
    void ShowRowLog(int row);
    // The keyboard among the menu captions.
    void StepMenuLabel(TMenuLabel* from, int step, bool openMenu);
    void LeaveMenuLabels();
    void RowProgressed(int row);
    void ShowStatus();
    void Guard(const std::function<void()>& work);
    void ShowLogLine(const QString& line);
    void PlaceResizeHandles();
    // The widths of the columns of values, from their captions and texts in the list's font.
    void FitColumns();
    // The input's name as much room as the output's, its picture aside.
    void ShareNames();
    // The window's size and place, kept in the settings file between sessions.
    void RestoreWindowGeometry();
    void SaveWindowGeometry();

    TMainPlatform Platform;
    std::string SettingsFile;
    TfrmMainLogic* Controller = nullptr;
    bool Quit = false;

    QAction *actAdd = nullptr, *actRemove = nullptr, *actClear = nullptr, *actStart = nullptr,
            *actStop = nullptr, *actPause = nullptr, *actResume = nullptr, *actHelp = nullptr,
            *actFaq = nullptr, *actLicense = nullptr, *actContactus = nullptr, *actHome = nullptr,
            *actAbout = nullptr, *actExit = nullptr;
    QAction *actRetry = nullptr, *actRunAgain = nullptr, *actMoveUp = nullptr,
            *actMoveDown = nullptr, *actEdit = nullptr, *actRowLog = nullptr;
    QAction *mniHomepage = nullptr, *mniAbout = nullptr;
    QMenu *pmFile = nullptr, *pmActions = nullptr, *pmHelp = nullptr;
    QLabel* lblCaption = nullptr;
    TJobListView* vt = nullptr;
    TListArea* ListArea = nullptr;
    QPlainTextEdit* mmoLog = nullptr;
    int LogLinesShown = 0;
    QLabel* lblStatus = nullptr;
    QProgressBar* pbOverall = nullptr;
    std::vector<TImageButton*> ImageButtons;
    std::vector<TMenuLabel*> MenuLabels;
    std::vector<TResizeHandle*> ResizeHandles;
    QPointer<QWidget> FocusBeforeMenu;
    bool AltAlone = false;
};

} // namespace tessaly
