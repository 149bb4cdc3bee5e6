// The main window: a frameless window with our own title bar, the header picture, the caption
// labels that act as menus, the job list, the status line and the image buttons. Its rules
// live in TfrmMainLogic; the window binds them to widgets.
#pragma once

#include "app/frm_MainLogic.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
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

// Catches exceptions that reach the event loop and hands them to the installed handler.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
// The program's handler of uncaught exceptions; empty removes it.
void SetAppExceptionHandler(std::function<void(const std::exception&)> handler);

// The open dialog's "description|patterns|..." as Qt name filters whose text before the
// pattern list is the description itself.
QStringList QtNameFilters(const QString& filter);

// An image button: normal, hover and disabled pictures of our own, no caption.
class TImageButton : public QToolButton {
    Q_OBJECT

public:
    // The picture is an SVG resource drawn in three colours; action may be null.
    TImageButton(const QString& picture, int size, QAction* action, QWidget* parent);
    enum TPicture { ipNormal, ipHover, ipDisabled };
    TPicture Shown() const;
    const QPixmap& Picture(TPicture which) const { return Pictures[which]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap Pictures[3];
};

// A caption label that reports a left click.
class TMenuLabel : public QLabel {
    Q_OBJECT

public:
    TMenuLabel(const QString& name, const QString& caption, QWidget* parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The area of the job list; takes dropped files while accepting is on.
class TListArea : public QFrame {
    Q_OBJECT

public:
    explicit TListArea(QWidget* parent);
    std::function<bool()> Accepting;

signals:
    void FilesDropped(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The power-off countdown: runs the action when the seconds are up, unless cancelled.
class TfrmShutdown : public QDialog {
    Q_OBJECT

public:
    TfrmShutdown(std::function<void()> powerOff, int seconds, QWidget* parent = nullptr);
    int SecondsLeft() const { return Left; }
    // One second has passed.
    void Tick();
    QTimer* Timer() const { return Ticker; }

private:
    void ShowLeft();
    std::function<void()> PowerOff;
    int Left;
    QLabel* lblCountdown = nullptr;
    QTimer* Ticker = nullptr;
};

// Asks the system to power off; only the countdown's default action calls it.
void RequestSystemPowerOff();

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // The desktop's dialogs, the program's settings file and library folder.
    explicit TfrmMain(QWidget* parent = nullptr);
    TfrmMain(TMainPlatform platform, std::string settingsFile, std::string libraryFolder,
             QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Message boxes, dialogs and after-run actions of the desktop, owned by the given window.
    static TMainPlatform DesktopPlatform(QWidget* owner);

    TfrmMainLogic& Logic() { return *Controller; }
    bool QuitRequested() const { return Quit; }
    // Shows an exception's text: the warning icon for the engine's, the error icon otherwise.
    void ShowAppException(const std::exception& e);
    // The session is ending: quit without a close query.
    void SessionEnding();
    // The row selected in the list, or -1.
    int SelectedRow() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* NewAction(const char* name, const char* caption, const char* hint,
                       std::function<void()> handler);
    void CreateActions();
    void CreateControls();
    void ApplyCaptions();
    void ApplyActionStates();
    void LabelFileClick(QLabel* label);
    void RowProgressed(int row);
    void ShowStatus();
    void Guard(const std::function<void()>& work);
    void ShowLogLine(const QString& line);

    TMainPlatform Platform;
    TfrmMainLogic* Controller = nullptr;
    bool Quit = false;

    QAction *actAdd = nullptr, *actRemove = nullptr, *actClear = nullptr, *actStart = nullptr,
            *actStop = nullptr, *actPause = nullptr, *actResume = nullptr, *actHelp = nullptr,
            *actFaq = nullptr, *actLicense = nullptr, *actContactus = nullptr, *actHome = nullptr,
            *actAbout = nullptr, *actExit = nullptr;
    QAction *mniHomepage = nullptr, *mniAbout = nullptr;
    QMenu *pmFile = nullptr, *pmActions = nullptr, *pmHelp = nullptr;
    QLabel* lblCaption = nullptr;
    QTreeView* vt = nullptr;
    TListArea* ListArea = nullptr;
    QPlainTextEdit* mmoLog = nullptr;
    int LogLinesShown = 0;
    QLabel* lblStatus = nullptr;
    QProgressBar* pbOverall = nullptr;
    std::vector<TImageButton*> ImageButtons;
};

} // namespace tessaly
