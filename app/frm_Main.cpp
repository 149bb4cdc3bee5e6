/*
 * Builds the program's frameless main window and ties it to a TfrmMainLogic object that keeps the
 * job list and the run. Commands go one way: menus, buttons, shortcuts and dropped files end in
 * calls on the logic, wrapped so that an exception becomes a message. News comes back as signals
 * from the logic and its model, on which the window reads the state again and redraws enabled
 * actions, status, log and rows. Construction order matters: platform, logic, actions, controls,
 * connections, then the restored queue. The Quit flag decides whether a close ends the program or
 * minimises the window.
 */
#include "app/frm_Main.h"

#include "app/QtBackends.h"
#include "app/QueueFile.h"
#include "app/formats/frm_About.h"
#include "media/ModuleLoader.h"
#include "presets/IniFile.h"
#include "presets/untCommon.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSessionManager>
#include <QShortcut>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// Resources of a static library are registered by hand.
static void InitResources() {
    // The macro declares an external function, so it has to be expanded outside a namespace; that
    // is why this wrapper stands in front of namespace tessaly.
    Q_INIT_RESOURCE(frm_Main);
}

namespace tessaly {

// The empty TMainPlatform passed on has no OpenFile, which makes the constructor below take the
// desktop's platform. The warning timer has this window as its context, so it is dropped if the
// window is destroyed before the event loop runs.
TfrmMain::TfrmMain(QWidget* parent)
    : TfrmMain(TMainPlatform(), SettingsFileName(), DefaultLibraryFolder(), DefaultQueueFileName(),
               parent) {
    // Nothing reads the settings before the window shows; then a mended file is said once.
    if (const QString warning = QString::fromStdString(PrepareSettings()); !warning.isEmpty())
        QTimer::singleShot(
            0, this, [this, warning] { Platform.ShowMessage(QMessageBox::Warning, warning); });
}

TfrmMain::TfrmMain(TMainPlatform platform, std::string settingsFile, std::string libraryFolder,
                   std::string queueFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    // Registered before any control is made, because the title bar buttons and the header picture
    // name resource paths.
    InitResources();
    setObjectName("frmMain");
    // OpenFile stands for the whole structure: when it is empty the platform passed in is replaced
    // entirely, other members included. A caller that supplies its own platform must therefore set
    // at least OpenFile.
    Platform = platform.OpenFile ? std::move(platform) : DesktopPlatform(this);
    // Copied before the next statement moves the parameter away; the window needs the name for its
    // own geometry entry.
    SettingsFile = settingsFile;
    Controller = new TfrmMainLogic(Platform, std::move(settingsFile), std::move(libraryFolder),
                                   std::move(queueFile), this);
    Controller->SetExceptionHandler([this](const std::exception& e) { ShowAppException(e); });
    Controller->Component().SetMainThreadDispatcher(
        QtMainThreadDispatcher(&Controller->MainThread()));
    QCoreApplication::setApplicationName(QString::fromStdString(ApplicationTitle));
    // The action handlers take a reference to the logic, the buttons and the list take the
    // actions, and the captions and states need the labels and the list's selection. These four
    // calls therefore keep their order, after the logic is created.
    CreateActions();
    CreateControls();
    ApplyCaptions();
    ApplyActionStates();

    connect(Controller, &TfrmMainLogic::ActionStatesChanged, this, &TfrmMain::ApplyActionStates);
    connect(Controller, &TfrmMainLogic::LogLineAdded, this, &TfrmMain::ShowLogLine);
    // The count goes back to zero with the text, so that the next line fills the empty document's
    // first block instead of starting a second one.
    connect(Controller, &TfrmMainLogic::LogCleared, this, [this] {
        mmoLog->clear();
        LogLinesShown = 0;
    });
    connect(Controller, &TfrmMainLogic::ListVisibilityChanged, vt, &QWidget::setVisible);
    connect(Controller, &TfrmMainLogic::RowProgressed, this, &TfrmMain::RowProgressed);
    connect(Controller, &TfrmMainLogic::StatusChanged, this, &TfrmMain::ShowStatus);
    // Retry and the row actions follow the rows and the run (statuses change with StatusChanged).
    QAbstractItemModel* model = &Controller->Model();
    connect(Controller, &TfrmMainLogic::StatusChanged, this, &TfrmMain::ApplyActionStates);
    // These two signals share one signature and can stand in one list; rowsMoved and modelReset
    // have others and are connected separately.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &TfrmMain::ApplyActionStates);
    connect(model, &QAbstractItemModel::rowsMoved, this, &TfrmMain::ApplyActionStates);
    connect(model, &QAbstractItemModel::modelReset, this, &TfrmMain::ApplyActionStates);
    connect(ListArea, &TListArea::FilesDropped, this,
            [this](const QStringList& files) { Guard([&] { Controller->AddFiles(files); }); });
    // The cast gives null for a plain QCoreApplication or when there is no application object, and
    // then no session handling is connected.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { SessionEnding(); });
    SetAppExceptionHandler([this](const std::exception& e) { ShowAppException(e); });
    RestoreWindowGeometry();
    // Comes after the connections above, so that whatever the logic and the model emit while the
    // queue is read back already reaches the window.
    Controller->RestoreQueue();
    // Once the window shows: missing libraries are said at start, not at the first Add.
    QTimer::singleShot(0, Controller, [this] { Guard([this] { Controller->CheckLibraries(); }); });
}

// The application-wide handler holds this pointer, so it is taken away first. The logic is also a
// child object, but left to Qt it would be deleted in the base class destructor, when this class's
// members are already gone.
TfrmMain::~TfrmMain() {
    SetAppExceptionHandler(nullptr);
    // The logic stops the run and waits for its threads before the widgets go.
    delete Controller;
    Controller = nullptr;
}

// The list is captured by value because the caller's may be gone when the timer fires. With the
// logic as context, the call is dropped if the logic has been deleted by then.
void TfrmMain::AddFilesLater(const QStringList& files) {
    // Queued after the start checks the constructor queued.
    QTimer::singleShot(0, Controller,
                       [this, files] { Guard([&] { Controller->AddFiles(files); }); });
}

// Keeps exceptions from travelling through Qt's event delivery, which does not support them. What
// is not derived from std::exception passes through, so handlers should throw only derived types.
void TfrmMain::Guard(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        ShowAppException(e);
    }
}

// The hint is dereferenced, so an action without one passes "" and not null. Caption and hint
// arrive untranslated and are translated here; callers wrap the literals in QT_TR_NOOP so that the
// translation tools find them.
QAction* TfrmMain::NewAction(const char* name, const char* caption, const char* hint,
                             std::function<void()> handler) {
    auto* action = new QAction(tr(caption), this);
    action->setObjectName(name);
    const QString text = *hint ? tr(hint) : QString();
    action->setToolTip(text);
    action->setStatusTip(text);
    // A menu item, a button and a shortcut all end in this one signal, so the handler runs under
    // Guard whichever of them was used.
    connect(action, &QAction::triggered, this,
            [this, handler = std::move(handler)] { Guard(handler); });
    // Shortcuts work wherever the focus is in the window.
    addAction(action);
    return action;
}

void TfrmMain::CreateActions() {
    // Capturing l by reference in the handlers binds the logic object itself and not this local
    // name, so they stay valid after the function returns, for as long as the logic lives.
    TfrmMainLogic& l = *Controller;
    actAdd = NewAction("actAdd", QT_TR_NOOP("Add"), QT_TR_NOOP("Open video files to convert"),
                       [&l] { l.Add(); });
    actAdd->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    actRemove = NewAction("actRemove", QT_TR_NOOP("Remove"), QT_TR_NOOP("Remove selected files"),
                          [this, &l] { l.RemoveRows(SelectedRows()); });
    actRemove->setShortcut(Qt::Key_Delete);
    actClear = NewAction("actClear", QT_TR_NOOP("Clear"), QT_TR_NOOP("Clear all files from list"),
                         [&l] { l.Clear(); });
    actStart = NewAction("actStart", QT_TR_NOOP("Start"), QT_TR_NOOP("Start Converting"),
                         [&l] { l.Start(); });
    actStart->setShortcut(Qt::Key_F9);
    actStop = NewAction("actStop", QT_TR_NOOP("Stop"), QT_TR_NOOP("Stop"), [&l] { l.Stop(); });
    actPause = NewAction("actPause", QT_TR_NOOP("Pause"), QT_TR_NOOP("Pause"), [&l] { l.Pause(); });
    actResume =
        NewAction("actResume", QT_TR_NOOP("Resume"), QT_TR_NOOP("Resume"), [&l] { l.Resume(); });
    actHelp = NewAction("actHelp", QT_TR_NOOP("Help"), "", [] { OpenHelp(); });
    actHelp->setShortcut(Qt::Key_F1);
    actFaq = NewAction("actFaq", QT_TR_NOOP("FAQ..."), "", [] { OpenFaq(); });
    actLicense = NewAction("actLicense", QT_TR_NOOP("License..."), "", [] { OpenLicense(); });
    actContactus =
        NewAction("actContactus", QT_TR_NOOP("Contact us..."), "", [] { OpenContactUs(); });
    actHome = NewAction("actHome", QT_TR_NOOP("Visit Homepage"), "", [] { OpenHomePage(); });
    actAbout = NewAction("actAbout", QT_TR_NOOP("About"), "", [this] { Platform.ShowAbout(); });
    actRetry = NewAction("actRetry", QT_TR_NOOP("Retry failed"),
                         QT_TR_NOOP("Convert again the files that failed, were stopped or skipped"),
                         [&l] { l.Retry(); });
    actRunAgain =
        NewAction("actRunAgain", QT_TR_NOOP("Run again"),
                  QT_TR_NOOP("Convert every file of the list again"), [&l] { l.RunAgain(); });
    actMoveUp =
        NewAction("actMoveUp", QT_TR_NOOP("Move up"),
                  QT_TR_NOOP("Convert the selected file earlier"), [this] { MoveSelected(-1); });
    actMoveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    actMoveDown =
        NewAction("actMoveDown", QT_TR_NOOP("Move down"),
                  QT_TR_NOOP("Convert the selected file later"), [this] { MoveSelected(1); });
    actMoveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    // ApplyActionStates enables this and the log action just for a selection of exactly one row,
    // so SelectedRow, which gives the topmost one, is unambiguous here.
    actEdit = NewAction("actEdit", QT_TR_NOOP("Output settings..."),
                        QT_TR_NOOP("Change the selected file's output"),
                        [this, &l] { l.EditRow(SelectedRow()); });
    actRowLog = NewAction("actRowLog", QT_TR_NOOP("Show log..."),
                          QT_TR_NOOP("What the converter said of the selected file"),
                          [this] { ShowRowLog(SelectedRow()); });
    actExit = NewAction("actExit", QT_TR_NOOP("Exit"), "", [this] { RequestQuit(); });
    actExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The two Help items carry captions of their own and do what their actions do.
    mniHomepage = new QAction(this);
    mniHomepage->setObjectName("mniHomepage");
    // Triggering the other action keeps one handler for both and passes through its Guard. The
    // texts of these two items come from ApplyCaptions, since they contain the product name.
    connect(mniHomepage, &QAction::triggered, actHome, &QAction::trigger);
    mniAbout = new QAction(this);
    mniAbout->setObjectName("mniAbout");
    connect(mniAbout, &QAction::triggered, actAbout, &QAction::trigger);

    pmFile = new QMenu(this);
    pmFile->setObjectName("pmFile");
    pmFile->addActions({actAdd, actRemove, actClear});
    pmFile->addSeparator();
    pmFile->addActions({actMoveUp, actMoveDown, actEdit, actRowLog});
    pmFile->addSeparator();
    pmFile->addAction(actExit);
    pmActions = new QMenu(this);
    pmActions->setObjectName("pmActions");
    pmActions->addActions({actStart, actStop, actPause, actResume});
    pmActions->addSeparator();
    pmActions->addActions({actRetry, actRunAgain});
    pmHelp = new QMenu(this);
    pmHelp->setObjectName("pmHelp");
    pmHelp->addActions({actHelp, actFaq, actLicense});
    pmHelp->addSeparator();
    pmHelp->addActions({actContactus, mniHomepage});
    pmHelp->addSeparator();
    pmHelp->addAction(mniAbout);
    Describe(pmFile, tr("File"), tr("Add, remove and order files, exit"));
    Describe(pmActions, tr("Actions"), tr("Start, stop, pause and retry"));
    Describe(pmHelp, tr("Help"), tr("Help, questions, licence, about"));
    for (QMenu* menu : {pmFile, pmActions, pmHelp}) {
        menu->setToolTipsVisible(true);
        // Left and right move to the neighbouring menu, as in a menu bar.
        menu->installEventFilter(this);
    }
}

// The tests run left to right, so the question appears only during a run, and a platform without
// Confirm counts as a yes.
bool TfrmMain::QuitConfirmed() {
    return !Controller->Running() || !Platform.Confirm ||
           Platform.Confirm(tr("Files are being converted. Stop converting and quit?"));
}

void TfrmMain::RequestQuit() {
    if (!QuitConfirmed())
        return;
    // Set before close, because closeEvent reads it at once: without it the event would ask a
    // second time during a run, or just minimise the window when idle.
    Quit = true;
    close();
}

// Needs the actions from CreateActions. The page is laid out from top to bottom; the resize strips
// and the log stay outside the layouts, the strips being placed by PlaceResizeHandles and the log
// staying hidden.
void TfrmMain::CreateControls() {
    // The title bar and header keep their own colours; the rest follows the desktop's theme.
    setMinimumSize(MinimumWidth, MinimumHeight);
    resize(DefaultWidth, DefaultHeight);
    setStyleSheet("#frmMain { background: palette(window); }"
                  // Qt names a class in a namespace with "--" in a selector.
                  "tessaly--TMenuLabel { color: palette(window-text); font-weight: bold;"
                  " padding: 2px 6px; }"
                  "tessaly--TMenuLabel:hover, tessaly--TMenuLabel:focus { color: #e0733a; }"
                  "tessaly--TMenuLabel:focus { text-decoration: underline; }"
                  "#lblStatus { color: palette(window-text); }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* titleBar = new TTitleBar(this);
    titleBar->setObjectName("TitleBar");
    titleBar->setFixedHeight(28);
    Describe(titleBar, tr("Title bar"), tr("Drag to move the window; a double click maximises it"));
    auto* titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(10, 0, 6, 0);
    titleLayout->setSpacing(4);
    lblCaption = new QLabel(titleBar);
    lblCaption->setObjectName("lblCaption");
    lblCaption->setStyleSheet("color: white; font-weight: bold;");
    titleLayout->addWidget(lblCaption);
    titleLayout->addStretch();
    auto* minimise = new TImageButton(":/icons/Minimize.svg", 20, nullptr, titleBar);
    minimise->setObjectName("suiImageButton1");
    auto* closeButton = new TImageButton(":/icons/Close.svg", 20, nullptr, titleBar);
    closeButton->setObjectName("suiImageButton2");
    // The window manager's keys do this; Tab and Space must not quit mid-run.
    minimise->setFocusPolicy(Qt::NoFocus);
    closeButton->setFocusPolicy(Qt::NoFocus);
    Describe(minimise, tr("Minimise"), tr("Minimise the window"));
    Describe(closeButton, tr("Close"), tr("Close the window; during a run, asks first"));
    titleLayout->addWidget(minimise);
    titleLayout->addWidget(closeButton);
    connect(minimise, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(closeButton, &QToolButton::clicked, this, [this] { Guard([this] { RequestQuit(); }); });
    layout->addWidget(titleBar);

    auto* header = new THeaderPicture(":/Title", QSize(680, 64), this);
    header->setObjectName("imgTitle");
    Describe(header, QString::fromStdString(ProductName), tr("The program's header picture"));
    layout->addWidget(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 6, 12, 8);
    body->setSpacing(6);
    auto* labels = new QHBoxLayout;
    labels->setSpacing(10);
    struct TLabel {
        const char* Name;
        const char* Caption;
        const char* Description;
    };
    for (const TLabel& l :
         {TLabel{"LabelFile", QT_TR_NOOP("File"),
                 QT_TR_NOOP("The File menu: add, remove and order files, exit")},
          TLabel{"LabelAction", QT_TR_NOOP("Actions"),
                 QT_TR_NOOP("The Actions menu: start, stop, pause, retry")},
          TLabel{"LabelOptions", QT_TR_NOOP("Options"), QT_TR_NOOP("Opens the Options dialog")},
          TLabel{"LabelHelp", QT_TR_NOOP("Help"),
                 QT_TR_NOOP("The Help menu: help, questions, licence, about")}}) {
        // The access key is the first letter of the caption in the desktop's language.
        const QString caption = tr(l.Caption);
        auto* label = new TMenuLabel(l.Name, caption, this);
        // The first letter is read without a test, so a translation of these captions must not be
        // empty.
        Describe(label, caption, tr(l.Description) + " (Alt+" + caption[0] + ")");
        labels->addWidget(label);
        MenuLabels.push_back(label);
        // Compares the fixed object name and not the caption, so the choice does not depend on the
        // language.
        if (QString(l.Name) == "LabelOptions")
            connect(label, &TMenuLabel::clicked, this, [this] { Guard(Platform.ShowOptions); });
        else
            connect(label, &TMenuLabel::clicked, this, [this, label] { LabelFileClick(label); });
        // Passing false moves just the focus between captions; the event filter on the open menus
        // passes true, and the neighbouring menu then opens too.
        connect(label, &TMenuLabel::StepRequested, this,
                [this, label](int step) { StepMenuLabel(label, step, false); });
        connect(label, &TMenuLabel::Left, this, &TfrmMain::LeaveMenuLabels);
        // Alt and the caption's first letter, as in a menu bar.
        auto* key = new QShortcut(QKeySequence(QString("Alt+") + caption[0]), this);
        // Emits the label's own signal, so the key takes the same path as a click. The English
        // captions give Alt+F, Alt+A, Alt+O and Alt+H. Translated first letters must differ,
        // because Qt reports an ambiguous shortcut through another signal and neither menu would
        // open.
        connect(key, &QShortcut::activated, label, &TMenuLabel::clicked);
    }
    labels->addStretch();
    body->addLayout(labels);

    ListArea = new TListArea(this);
    ListArea->setFrameShape(QFrame::StyledPanel);
    ListArea->setStyleSheet(
        "#ListArea { background: palette(base); border: 1px solid palette(mid); }");
    // A callback and not a stored flag, so each call gets the current state of Add from the logic.
    ListArea->Accepting = [this] { return Controller->Enabled(laAdd); };
    Describe(ListArea, tr("File list"), tr("Drop video files here to add them"));
    auto* listLayout = new QVBoxLayout(ListArea);
    listLayout->setContentsMargins(1, 1, 1, 1);
    vt = new TJobListView(ListArea);
    vt->setObjectName("vt");
    Describe(vt, tr("Files to convert"),
             tr("The files of the list, one a row; Delete removes the selected ones, the menu key "
                "shows a row's own commands"));
    // Setting a model gives the view a new selection model. The selectionChanged connection below
    // must therefore come after this line, and would have to be made again if the model were ever
    // replaced.
    vt->setModel(&Controller->Model());
    vt->setRootIsDecorated(false);
    vt->setUniformRowHeights(true);
    vt->setItemsExpandable(false);
    vt->setSelectionBehavior(QAbstractItemView::SelectRows);
    vt->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A row's own actions on its context menu; a double click shows its log.
    vt->setContextMenuPolicy(Qt::ActionsContextMenu);
    vt->addActions({actEdit, actRowLog, actMoveUp, actMoveDown, actRemove});
    connect(vt, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { Guard([&] { ShowRowLog(index.row()); }); });
    vt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vt->setItemDelegate(new TGridDelegate(vt));
    vt->setFrameShape(QFrame::NoFrame);
    QHeaderView* columns = vt->header();
    Describe(columns, tr("Columns"), tr("The captions of the list's columns; drag one to move it"));
    columns->setSectionsMovable(true);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // The spare width is meant for the output file column, which gets the Stretch mode below; a
    // stretched last section would compete with it for that width.
    columns->setStretchLastSection(false);
    FitColumns();
    // The file names take what the window gives, the input's beside its picture as much as the
    // output's; cut short, they keep both ends.
    columns->setSectionResizeMode(TJobListModel::colOutputFile, QHeaderView::Stretch);
    // The viewport's width also changes without the window being resized, for instance when a
    // scroll bar appears, so the sharing of the name columns hangs on its own resize event.
    vt->viewport()->installEventFilter(this);
    vt->setTextElideMode(Qt::ElideMiddle);
    // Starts hidden; the logic's ListVisibilityChanged signal shows and hides it.
    vt->setVisible(false);
    connect(vt->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmMain::ApplyActionStates);
    listLayout->addWidget(vt);
    body->addWidget(ListArea, 1);

    auto* status = new QHBoxLayout;
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    pbOverall = new QProgressBar(this);
    pbOverall->setObjectName("pbOverall");
    pbOverall->setRange(0, 100);
    pbOverall->setFixedWidth(160);
    pbOverall->setMaximumHeight(14);
    pbOverall->setTextVisible(false);
    pbOverall->setVisible(false);
    Describe(lblStatus, tr("Status"), tr("How the run goes"));
    Describe(pbOverall, tr("Overall progress"), tr("How much of this run's files is converted"));
    status->addWidget(lblStatus, 1);
    status->addWidget(pbOverall);
    body->addLayout(status);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    struct TButton {
        const char* Name;
        const char* Picture;
        QAction* Action;
        int Size;
        const char* Description;
    };
    const TButton list[] = {
        {"btnAdd", "Add", actAdd, 44, QT_TR_NOOP("Open video files to convert (Ctrl+O)")},
        {"btnRemove", "Remove", actRemove, 44,
         QT_TR_NOOP("Remove the selected files from the list (Delete)")},
        {"btnClear", "Clear", actClear, 44, QT_TR_NOOP("Clear all files from the list")},
        {"btnStart", "Start", actStart, 60,
         QT_TR_NOOP("Start converting the files of the list (F9)")},
        {"btnStop", "Stop", actStop, 44, QT_TR_NOOP("Stop converting")},
        {"btnPause", "Pause", actPause, 44, QT_TR_NOOP("Pause converting")},
        {"btnResume", "Resume", actResume, 44, QT_TR_NOOP("Go on converting after a pause")}};
    buttons->addStretch();
    for (const TButton& b : list) {
        auto* button =
            new TImageButton(QString(":/icons/%1.svg").arg(b.Picture), b.Size, b.Action, this);
        button->setObjectName(b.Name);
        button->setAccessibleDescription(tr(b.Description));
        // The button can be reached with Tab, but a mouse click leaves the focus where it was, for
        // instance on the selected rows.
        button->setFocusPolicy(Qt::TabFocus);
        ImageButtons.push_back(button);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttons->addStretch();
    body->addLayout(buttons);
    layout->addLayout(body, 1);

    // Frameless, the window is resized by strips along its edges, above everything else.
    for (Qt::Edges edges :
         {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
          Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
          Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
        ResizeHandles.push_back(new TResizeHandle(edges, this));

    // The session log is kept, never shown.
    mmoLog = new QPlainTextEdit(this);
    mmoLog->setObjectName("mmoLog");
    mmoLog->setReadOnly(true);
    mmoLog->setVisible(false);
    Describe(mmoLog, tr("Session log"), tr("What the converter said during this session"));
}

void TfrmMain::FitColumns() {
    // A column of values is as wide as its caption or its widest usual text, whichever is
    // wider; the names share the rest.
    QHeaderView* columns = vt->header();
    const QFontMetrics metrics(vt->font());
    // The style's margin plus one pixel, on both sides. With a style margin of 2 this is 2 * (2 +
    // 1) = 6, so a widest text of 50 pixels asks for 50 + 6 + 1 = 57; a caption needing 64 would
    // win. Columns without a widest text are skipped.
    const int margins =
        2 * (vt->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, vt) + 1);
    for (int c = 0; c < TJobListModel::colCount; ++c) {
        const QString widest = TJobListModel::WidestText(c);
        if (widest.isEmpty())
            continue;
        // One pixel more for the grid line.
        columns->resizeSection(c, std::max(columns->sectionSizeHint(c),
                                           metrics.horizontalAdvance(widest) + margins + 1));
    }
    ShareNames();
}

// Sets just the input column; the output column is in Stretch mode and takes what remains. It runs
// after FitColumns has sized the value columns and again on each resize of the viewport.
void TfrmMain::ShareNames() {
    QHeaderView* columns = vt->header();
    int values = 0;
    for (int c = 0; c < TJobListModel::colCount; ++c)
        if (c != TJobListModel::colInputFile && c != TJobListModel::colOutputFile)
            values += columns->sectionSize(c);
    const int picture = TJobListModel::PictureBox.width() +
                        vt->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, vt) + 1;
    const int left = vt->viewport()->width() - values;
    // Half of the rest plus half the picture leaves both names equal room. With a viewport of 700,
    // values of 300 and a picture of 60, the input gets (400 + 60) / 2 = 230 and the output 170,
    // which is also 230 less the picture. In a narrow window the rest can become negative, and the
    // minimum section size holds.
    columns->resizeSection(TJobListModel::colInputFile,
                           std::max((left + picture) / 2, columns->minimumSectionSize()));
}

void TfrmMain::ShowLogLine(const QString& line) {
    // By hand: appendPlainText merges a first empty line into the next.
    QTextCursor cursor(mmoLog->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, so the first line goes into it and each later line
    // opens its own. An empty first line followed by "a" thus stays two lines.
    if (LogLinesShown++ > 0)
        cursor.insertBlock();
    cursor.insertText(line);
}

void TfrmMain::ApplyCaptions() {
    const QString caption = QString::fromStdString(ProductName);
    setWindowTitle(caption);
    Describe(this, caption, tr("Converts video and sound files"));
    lblCaption->setText(caption);
    mniAbout->setText(tr("About %1").arg(caption));
    mniHomepage->setText(tr("Visit %1 Homepage").arg(caption));
}

void TfrmMain::showEvent(QShowEvent* event) {
    // Pictures only on the image buttons.
    for (TImageButton* button : ImageButtons)
        button->setText(QString());
    ApplyCaptions();
    QWidget::showEvent(event);
}

void TfrmMain::ApplyActionStates() {
    // The position in this array is cast to TListAction below, so the order must match that
    // enumeration. An action missing at the end would leave a null pointer that the loop
    // dereferences.
    QAction* actions[laCount] = {actAdd,  actRemove, actClear, actStart,
                                 actStop, actPause,  actResume};
    for (int a = 0; a < laCount; ++a)
        actions[a]->setEnabled(Controller->Enabled(TListAction(a)));
    // The queue's own actions: between runs, on the selection.
    const bool idle = !Controller->Running();
    const std::vector<int> selected = SelectedRows();
    const int rows = Controller->Model().Count();
    actRetry->setEnabled(Controller->CanRetry());
    actRunAgain->setEnabled(idle && rows > 0);
    // The size is tested first, so selected[0] is never read from an empty selection. With several
    // rows selected neither move is offered.
    actMoveUp->setEnabled(selected.size() == 1 && Controller->CanMoveRow(selected[0], -1));
    actMoveDown->setEnabled(selected.size() == 1 && Controller->CanMoveRow(selected[0], 1));
    actEdit->setEnabled(idle && selected.size() == 1);
    actRowLog->setEnabled(selected.size() == 1);
}

// Qt promises no order for selectedRows; sorting makes the first element the topmost row, on which
// SelectedRow relies.
std::vector<int> TfrmMain::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : vt->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TfrmMain::MoveSelected(int step) {
    const int row = SelectedRow();
    Controller->MoveRow(row, step);
    const int to = row + step;
    // The test of row matters when nothing is selected: row is then -1, and a step of 1 would give
    // 0 and select the first row. In the usual case row 3 with step -1 selects row 2, so repeated
    // presses carry the same file further.
    if (row >= 0 && to >= 0 && to < Controller->Model().Count())
        vt->selectionModel()->setCurrentIndex(Controller->Model().index(to, 0),
                                              QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
}

// Reached from the action with the selected row, or -1 for none, and from a double click with the
// row under the pointer. A row outside the list, or a platform without ShowText, is passed over
// silently.
void TfrmMain::ShowRowLog(int row) {
    if (row < 0 || row >= Controller->Model().Count() || !Platform.ShowText)
        return;
    const TJob& job = Controller->Model().Job(row);
    QString text = job.Log.join('\n');
    // A reason goes in front as "status: reason" and a blank line, so it is read before the
    // converter's own lines; without one the text is the log alone.
    if (!job.Reason.isEmpty())
        text = JobStatusText(job.Status) + ": " + ReasonText(job.Reason) + "\n\n" + text;
    Platform.ShowText(TJobListModel::Text(job, TJobListModel::colInputFile), text);
}

// The menu is chosen by object name. The Options label matches none and gives null, which ends the
// call. popup returns at once, unlike exec, so no nested event loop runs here.
void TfrmMain::LabelFileClick(QLabel* label) {
    QMenu* menu = label->objectName() == "LabelFile"     ? pmFile
                  : label->objectName() == "LabelAction" ? pmActions
                  : label->objectName() == "LabelHelp"   ? pmHelp
                                                         : nullptr;
    if (!menu)
        return;
    const QPoint corner = mapToGlobal(label->mapTo(this, QPoint(0, label->height())));
    menu->popup(corner + QPoint(0, 2));
}

int TfrmMain::SelectedRow() const {
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

// Making the row current also selects it under the list's extended selection, so progress moves
// the user's selection to the row being converted.
void TfrmMain::RowProgressed(int row) {
    const QModelIndex index = Controller->Model().index(row, 0);
    vt->setCurrentIndex(index);
    vt->scrollTo(index, QAbstractItemView::EnsureVisible);
    // The index covers just the first column, so its rectangle is widened by 10000 pixels on both
    // sides to repaint the whole row; Qt clips the excess to the viewport.
    vt->viewport()->update(vt->visualRect(index).adjusted(-10000, 0, 10000, 0));
}

// The label is set first because the bar's visibility is read from it: an empty status text hides
// the bar.
void TfrmMain::ShowStatus() {
    lblStatus->setText(Controller->StatusText());
    pbOverall->setVisible(!lblStatus->text().isEmpty());
    pbOverall->setValue(Controller->OverallPercent());
}

void TfrmMain::ShowAppException(const std::exception& e) {
    // The cast is made on a pointer, so another exception type gives null and the critical icon
    // instead of throwing. Converter errors show as warnings.
    const QMessageBox::Icon icon =
        dynamic_cast<const FFMpegException*>(&e) ? QMessageBox::Warning : QMessageBox::Critical;
    Platform.ShowMessage(icon, AppExceptionText(e.what()));
}

void TfrmMain::StepMenuLabel(TMenuLabel* from, int step, bool openMenu) {
    const auto at = std::find(MenuLabels.begin(), MenuLabels.end(), from);
    if (at == MenuLabels.end())
        return;
    const int count = int(MenuLabels.size());
    // Wraps round at both ends. With four labels, -1 from the first gives (0 - 1 + 4) % 4 = 3 and
    // 1 from the last gives (3 + 1 + 4) % 4 = 0. Without the added count the first case would stay
    // negative, as C++ keeps the sign in a remainder.
    TMenuLabel* next = MenuLabels[size_t((int(at - MenuLabels.begin()) + step + count) % count)];
    next->setFocus(Qt::ShortcutFocusReason);
    // From an open menu the neighbouring menu opens; the Options label only takes the focus.
    if (openMenu && next->objectName() != "LabelOptions")
        LabelFileClick(next);
}

// Goes back to the widget that had the focus before Alt, unless there is none or it holds the
// focus already. Then the list gets it, or, while the list is hidden, the next widget in tab
// order.
void TfrmMain::LeaveMenuLabels() {
    if (FocusBeforeMenu && FocusBeforeMenu != focusWidget())
        FocusBeforeMenu->setFocus(Qt::ShortcutFocusReason);
    else if (vt->isVisible())
        vt->setFocus(Qt::ShortcutFocusReason);
    else
        focusNextChild();
}

// Each press that arrives here rewrites the flag, so another key after Alt clears it and the
// release does nothing. Alt's own modifier is masked out because a press of Alt may report it;
// with Ctrl or Shift held it does not count as alone.
void TfrmMain::keyPressEvent(QKeyEvent* event) {
    // Alt pressed and released alone takes the keyboard to the menu captions.
    AltAlone = event->key() == Qt::Key_Alt && !(event->modifiers() & ~Qt::AltModifier);
    QWidget::keyPressEvent(event);
}

// A lone Alt works as a switch: from a caption it returns the focus, from elsewhere it remembers
// the focused widget for LeaveMenuLabels and goes to the first caption.
void TfrmMain::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt && AltAlone) {
        AltAlone = false;
        QWidget* focused = focusWidget();
        const bool onLabel =
            std::find(MenuLabels.begin(), MenuLabels.end(), focused) != MenuLabels.end();
        if (onLabel) {
            LeaveMenuLabels();
        } else {
            FocusBeforeMenu = focused;
            MenuLabels.front()->setFocus(Qt::ShortcutFocusReason);
        }
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// The menus get this filter in CreateActions, before the list is made, hence the test of vt. A
// viewport resize is acted on and then passed along, while a handled arrow key is swallowed so
// that the menu does not use it too.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (vt && watched == vt->viewport() && event->type() == QEvent::Resize)
        ShareNames();
    auto* menu = qobject_cast<QMenu*>(watched);
    if (menu && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            // Just three menus carry the filter, so one that is neither File nor Actions is Help.
            const char* name = menu == pmFile      ? "LabelFile"
                               : menu == pmActions ? "LabelAction"
                                                   : "LabelHelp";
            for (TMenuLabel* label : MenuLabels)
                if (label->objectName() == name) {
                    // The open menu is closed before the step, which may pop up the neighbouring
                    // one.
                    menu->close();
                    StepMenuLabel(label, key == Qt::Key_Left ? -1 : 1, true);
                    return true;
                }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceResizeHandles();
}

// Style and font events can arrive while the controls are still being built, for example from the
// window's own style sheet, so the columns are measured only once the list exists.
void TfrmMain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange)
        PlaceResizeHandles();
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && vt)
        FitColumns();
    QWidget::changeEvent(event);
}

void TfrmMain::PlaceResizeHandles() {
    // The edge strips stop short of the corners, so the areas do not overlap. At 800 by 600 the
    // left strip is at (0, 8), 4 wide and 584 high, and the bottom right corner is an 8 pixel
    // square at (792, 592).
    constexpr int border = 4, corner = 8;
    const bool resizable = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    const int w = width(), h = height();
    for (TResizeHandle* handle : ResizeHandles) {
        const Qt::Edges e = handle->Edges();
        const bool left = e & Qt::LeftEdge, right = e & Qt::RightEdge, top = e & Qt::TopEdge,
                   bottom = e & Qt::BottomEdge;
        QRect area;
        if ((left || right) && (top || bottom))
            area = QRect(left ? 0 : w - corner, top ? 0 : h - corner, corner, corner);
        else if (left || right)
            area = QRect(left ? 0 : w - border, corner, border, h - 2 * corner);
        else
            area = QRect(corner, top ? 0 : h - border, w - 2 * corner, border);
        handle->setGeometry(area);
        // A maximised or full-screen window has no edges to drag, so the strips are hidden and
        // give their pixels back to the controls below.
        handle->setVisible(resizable);
        handle->raise();
    }
}

// With no saved entry the default size from CreateControls stays. Qt also refuses data it does not
// recognise and then leaves the window as it is.
void TfrmMain::RestoreWindowGeometry() {
    const std::string saved = TIniFile(SettingsFile).ReadString("Window", "Geometry", "");
    if (!saved.empty())
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved)));
}

void TfrmMain::SaveWindowGeometry() {
    try {
        // The geometry is binary, so it is stored as Base64 to fit on one line of the settings
        // file; RestoreWindowGeometry decodes it.
        TIniFile(SettingsFile)
            .WriteString("Window", "Geometry", saveGeometry().toBase64().toStdString());
    } catch (const std::exception&) {
        // A settings file that cannot be written loses only the window's place.
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // During a run every close asks, as Exit does: yes stops the run and quits, no leaves the
    // run going and the window as it is.
    if (!Quit && Controller->Running()) {
        if (!QuitConfirmed()) {
            event->ignore();
            return;
        }
        // Falls into the branch below without asking the logic again, so a yes still quits when
        // the run has ended while the question was open.
        Quit = true;
    }
    if (Quit) {
        // The place is saved before the run is stopped and while the window is still open. The
        // event is accepted last, which lets Qt close the window.
        SaveWindowGeometry();
        Controller->DetachAndStop();
        event->accept();
        return;
    }
    // Otherwise the window's own close only minimises; Exit ends the program.
    event->ignore();
    showMinimized();
}

// The flag comes first, so that a close delivered by processEvents is accepted without a question
// and does not just minimise the window. exit makes the event loop return and leaves stopping the
// run to the destructor.
void TfrmMain::SessionEnding() {
    Quit = true;
    SaveWindowGeometry();
    QCoreApplication::processEvents();
    // exit, not quit: quit would ask the windows to close first.
    QCoreApplication::exit(0);
}

} // namespace tessaly
