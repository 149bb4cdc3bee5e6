#include "app/frm_Main.h"

#include "app/QtBackends.h"
#include "app/SvgPicture.h"
#include "app/formats/frm_About.h"
#include "app/formats/frm_ConvertOptions.h"
#include "app/formats/frm_Options.h"
#include "app/formats/untCommon.h"
#include "media/ModuleLoader.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSessionManager>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

// Resources of a static library are registered by hand.
static void InitResources() {
    Q_INIT_RESOURCE(frm_Main);
}

namespace tessaly {

namespace {

std::function<void(const std::exception&)>& AppExceptionHandler() {
    static std::function<void(const std::exception&)> handler;
    return handler;
}

const QColor PictureColors[3] = {QColor("#24476b"), QColor("#e0733a"), QColor("#aab3bd")};

// The title bar moves its window, through the window manager when it can.
class TTitleBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        QWindow* handle = window()->windowHandle();
        if (handle && handle->startSystemMove())
            return;
        Offset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        Dragging = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (Dragging && (event->buttons() & Qt::LeftButton))
            window()->move(event->globalPosition().toPoint() - Offset);
    }
    void mouseReleaseEvent(QMouseEvent*) override { Dragging = false; }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor("#1b3450"));
    }

private:
    bool Dragging = false;
    QPoint Offset;
};

// Vertical grid lines between the list's columns.
class TGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(QColor("#c9d2dc"));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (AppExceptionHandler())
            AppExceptionHandler()(e);
        else
            std::fprintf(stderr, "%s\n", e.what());
    }
    return false;
}

void SetAppExceptionHandler(std::function<void(const std::exception&)> handler) {
    AppExceptionHandler() = std::move(handler);
}

QStringList QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        // The dialog hides the last parenthesised group and filters by it.
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters;
}

// Image buttons.

TImageButton::TImageButton(const QString& picture, int size, QAction* action, QWidget* parent)
    : QToolButton(parent) {
    if (action)
        setDefaultAction(action);
    setFixedSize(size, size);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    for (int i = 0; i < 3; ++i)
        Pictures[i] = SvgPixmap(picture, QSize(size, size) * devicePixelRatioF(), PictureColors[i]);
}

TImageButton::TPicture TImageButton::Shown() const {
    if (!isEnabled())
        return ipDisabled;
    return underMouse() || isDown() ? ipHover : ipNormal;
}

void TImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target = isDown() ? rect().translated(1, 1) : rect();
    painter.drawPixmap(target, Pictures[Shown()]);
}

TMenuLabel::TMenuLabel(const QString& name, const QString& caption, QWidget* parent)
    : QLabel(caption, parent) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
}

void TMenuLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

// Dropping files.

namespace {

QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

} // namespace

TListArea::TListArea(QWidget* parent) : QFrame(parent) {
    setObjectName("ListArea");
    setAcceptDrops(true);
}

void TListArea::dragEnterEvent(QDragEnterEvent* event) {
    if (Accepting && Accepting() && !LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TListArea::dragMoveEvent(QDragMoveEvent* event) {
    if (Accepting && Accepting())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListArea::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    if (!Accepting || !Accepting() || files.isEmpty())
        return event->ignore();
    event->acceptProposedAction();
    // After the drop has ended, so the source is not held while dialogs show.
    QMetaObject::invokeMethod(
        this, [this, files] { emit FilesDropped(files); }, Qt::QueuedConnection);
}

// The power-off countdown.

TfrmShutdown::TfrmShutdown(std::function<void()> powerOff, int seconds, QWidget* parent)
    : QDialog(parent), PowerOff(std::move(powerOff)), Left(seconds) {
    setObjectName("frmShutdown");
    setWindowTitle(QString::fromStdString(ApplicationTitle));
    auto* layout = new QVBoxLayout(this);
    lblCountdown = new QLabel(this);
    lblCountdown->setObjectName("lblCountdown");
    layout->addWidget(lblCountdown);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    cancel->setDefault(true);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    Ticker = new QTimer(this);
    Ticker->setInterval(1000);
    connect(Ticker, &QTimer::timeout, this, &TfrmShutdown::Tick);
    connect(this, &QDialog::finished, Ticker, &QTimer::stop);
    Ticker->start();
    ShowLeft();
}

void TfrmShutdown::ShowLeft() {
    lblCountdown->setText(
        QString("All files are converted. The computer will power off in %1 seconds.").arg(Left));
}

void TfrmShutdown::Tick() {
    if (Left <= 0 || !Ticker->isActive())
        return;
    --Left;
    ShowLeft();
    if (Left == 0) {
        Ticker->stop();
        accept();
        if (PowerOff)
            PowerOff();
    }
}

void RequestSystemPowerOff() {
    QProcess::startDetached("systemctl", {"poweroff"});
}

// The desktop.

TMainPlatform TfrmMain::DesktopPlatform(QWidget* owner) {
    TMainPlatform platform;
    platform.ShowMessage = [owner](QMessageBox::Icon icon, const QString& text) {
        // Not modal: a failed task's box stays while the run goes on.
        auto* box = new QMessageBox(icon, QString::fromStdString(ApplicationTitle), text,
                                    QMessageBox::Ok, owner);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    };
    platform.OpenFile = [owner](const QString& title, const QString& filter, QString& file) {
        QFileDialog dialog(owner, title);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // Qt's own dialog shows each description as written and filters by its patterns.
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(QtNameFilters(filter));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        file = dialog.selectedFiles().first();
        return true;
    };
    platform.ChooseOutputFormat = [owner](TAVProbe& probe, TInputOptions& in, TOutputOptions& out) {
        TfrmConvertOptions dialog(owner);
        dialog.SetProbe(&probe);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        dialog.Controller().BuildOutputOptions(out);
        dialog.Controller().BuildInputOptions(in);
        return true;
    };
    platform.ShowOptions = [owner] {
        TfrmOptions dialog(owner);
        dialog.exec();
    };
    platform.ShowAbout = [owner] {
        TfrmAbout dialog(owner);
        dialog.exec();
    };
    platform.MoveToTrash = [](const QString& path) { return QFile::moveToTrash(path); };
    platform.OpenFolder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    platform.PowerOff = [owner] {
        TfrmShutdown dialog(RequestSystemPowerOff, 30, owner);
        dialog.exec();
    };
    return platform;
}

// The window.

TfrmMain::TfrmMain(QWidget* parent)
    : TfrmMain(TMainPlatform(), SettingsFileName(), DefaultLibraryFolder(), parent) {}

TfrmMain::TfrmMain(TMainPlatform platform, std::string settingsFile, std::string libraryFolder,
                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    InitResources();
    setObjectName("frmMain");
    Platform = platform.OpenFile ? std::move(platform) : DesktopPlatform(this);
    Controller =
        new TfrmMainLogic(Platform, std::move(settingsFile), std::move(libraryFolder), this);
    Controller->SetExceptionHandler([this](const std::exception& e) { ShowAppException(e); });
    Controller->Component().SetMainThreadDispatcher(QtMainThreadDispatcher(Controller));
    QCoreApplication::setApplicationName(QString::fromStdString(ApplicationTitle));
    CreateActions();
    CreateControls();
    ApplyCaptions();
    ApplyActionStates();

    connect(Controller, &TfrmMainLogic::ActionStatesChanged, this, &TfrmMain::ApplyActionStates);
    connect(Controller, &TfrmMainLogic::LogLineAdded, this, &TfrmMain::ShowLogLine);
    connect(Controller, &TfrmMainLogic::LogCleared, this, [this] {
        mmoLog->clear();
        LogLinesShown = 0;
    });
    connect(Controller, &TfrmMainLogic::ListVisibilityChanged, vt, &QWidget::setVisible);
    connect(Controller, &TfrmMainLogic::RowProgressed, this, &TfrmMain::RowProgressed);
    connect(Controller, &TfrmMainLogic::StatusChanged, this, &TfrmMain::ShowStatus);
    connect(ListArea, &TListArea::FilesDropped, this,
            [this](const QStringList& files) { Guard([&] { Controller->AddFiles(files); }); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { SessionEnding(); });
    SetAppExceptionHandler([this](const std::exception& e) { ShowAppException(e); });
}

TfrmMain::~TfrmMain() {
    SetAppExceptionHandler(nullptr);
    // The logic stops the run and waits for its threads before the widgets go.
    delete Controller;
    Controller = nullptr;
}

void TfrmMain::Guard(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        ShowAppException(e);
    }
}

QAction* TfrmMain::NewAction(const char* name, const char* caption, const char* hint,
                             std::function<void()> handler) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    connect(action, &QAction::triggered, this,
            [this, handler = std::move(handler)] { Guard(handler); });
    // Shortcuts work wherever the focus is in the window.
    addAction(action);
    return action;
}

void TfrmMain::CreateActions() {
    TfrmMainLogic& l = *Controller;
    actAdd = NewAction("actAdd", "Add", "Open video files to convert", [&l] { l.Add(); });
    actRemove = NewAction("actRemove", "Remove", "Remove selected files",
                          [this, &l] { l.Remove(SelectedRow()); });
    actClear = NewAction("actClear", "Clear", "Clear all files from list", [&l] { l.Clear(); });
    actStart = NewAction("actStart", "Start", "Start Converting", [&l] { l.Start(); });
    actStart->setShortcut(Qt::Key_F9);
    actStop = NewAction("actStop", "Stop", "Stop", [&l] { l.Stop(); });
    actPause = NewAction("actPause", "Pause", "Pause", [&l] { l.Pause(); });
    actResume = NewAction("actResume", "Resume", "Resume", [&l] { l.Resume(); });
    actHelp = NewAction("actHelp", "Help", "", [] { OpenHelp(); });
    actHelp->setShortcut(Qt::Key_F1);
    actFaq = NewAction("actFaq", "FAQ...", "", [] { OpenFaq(); });
    actLicense = NewAction("actLicense", "License...", "", [] { OpenLicense(); });
    actContactus = NewAction("actContactus", "Contact us...", "", [] { OpenContactUs(); });
    actHome = NewAction("actHome", "Visit Homepage", "", [] { OpenHomePage(); });
    actAbout = NewAction("actAbout", "About", "", [this] { Platform.ShowAbout(); });
    actExit = NewAction("actExit", "Exit", "", [this] {
        Quit = true;
        close();
    });
    // The two Help items carry captions of their own and do what their actions do.
    mniHomepage = new QAction(this);
    mniHomepage->setObjectName("mniHomepage");
    connect(mniHomepage, &QAction::triggered, actHome, &QAction::trigger);
    mniAbout = new QAction(this);
    mniAbout->setObjectName("mniAbout");
    connect(mniAbout, &QAction::triggered, actAbout, &QAction::trigger);

    pmFile = new QMenu(this);
    pmFile->setObjectName("pmFile");
    pmFile->addActions({actAdd, actRemove, actClear});
    pmFile->addSeparator();
    pmFile->addAction(actExit);
    pmActions = new QMenu(this);
    pmActions->setObjectName("pmActions");
    pmActions->addActions({actStart, actStop, actPause, actResume});
    pmHelp = new QMenu(this);
    pmHelp->setObjectName("pmHelp");
    pmHelp->addActions({actHelp, actFaq, actLicense});
    pmHelp->addSeparator();
    pmHelp->addActions({actContactus, mniHomepage});
    pmHelp->addSeparator();
    pmHelp->addAction(mniAbout);
    for (QMenu* menu : {pmFile, pmActions, pmHelp})
        menu->setToolTipsVisible(true);
}

void TfrmMain::CreateControls() {
    setFixedSize(680, 470);
    setStyleSheet("#frmMain { background: #eef2f6; }"
                  "TMenuLabel { color: #1b3450; font-weight: bold; padding: 2px 6px; }"
                  "TMenuLabel:hover { color: #e0733a; }"
                  "#lblStatus { color: #1b3450; }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* titleBar = new TTitleBar(this);
    titleBar->setObjectName("TitleBar");
    titleBar->setFixedHeight(28);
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
    titleLayout->addWidget(minimise);
    titleLayout->addWidget(closeButton);
    connect(minimise, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(closeButton, &QToolButton::clicked, this, [this] {
        Quit = true;
        close();
    });
    layout->addWidget(titleBar);

    auto* header = new QLabel(this);
    header->setObjectName("imgTitle");
    header->setPixmap(SvgPixmap(":/Title", QSize(680, 64), QColor()));
    header->setFixedHeight(64);
    header->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 6, 12, 8);
    body->setSpacing(6);
    auto* labels = new QHBoxLayout;
    labels->setSpacing(10);
    struct TLabel {
        const char* Name;
        const char* Caption;
    };
    for (const TLabel& l : {TLabel{"LabelFile", "File"}, TLabel{"LabelAction", "Actions"},
                            TLabel{"LabelOptions", "Options"}, TLabel{"LabelHelp", "Help"}}) {
        auto* label = new TMenuLabel(l.Name, l.Caption, this);
        labels->addWidget(label);
        if (QString(l.Name) == "LabelOptions")
            connect(label, &TMenuLabel::clicked, this, [this] { Guard(Platform.ShowOptions); });
        else
            connect(label, &TMenuLabel::clicked, this, [this, label] { LabelFileClick(label); });
    }
    labels->addStretch();
    body->addLayout(labels);

    ListArea = new TListArea(this);
    ListArea->setFrameShape(QFrame::StyledPanel);
    ListArea->setStyleSheet("#ListArea { background: white; border: 1px solid #b8c4d0; }");
    ListArea->Accepting = [this] { return Controller->Enabled(laAdd); };
    auto* listLayout = new QVBoxLayout(ListArea);
    listLayout->setContentsMargins(1, 1, 1, 1);
    vt = new QTreeView(ListArea);
    vt->setObjectName("vt");
    vt->setModel(&Controller->Model());
    vt->setRootIsDecorated(false);
    vt->setUniformRowHeights(true);
    vt->setItemsExpandable(false);
    vt->setSelectionBehavior(QAbstractItemView::SelectRows);
    vt->setSelectionMode(QAbstractItemView::SingleSelection);
    vt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vt->setItemDelegate(new TGridDelegate(vt));
    vt->setFrameShape(QFrame::NoFrame);
    QHeaderView* columns = vt->header();
    columns->setSectionsMovable(true);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(false);
    for (int c = 0; c < TJobListModel::colCount; ++c)
        columns->resizeSection(c, TJobListModel::Widths[size_t(c)]);
    vt->setVisible(false);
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
    };
    const TButton list[] = {
        {"btnAdd", "Add", actAdd, 44},         {"btnRemove", "Remove", actRemove, 44},
        {"btnClear", "Clear", actClear, 44},   {"btnStart", "Start", actStart, 60},
        {"btnStop", "Stop", actStop, 44},      {"btnPause", "Pause", actPause, 44},
        {"btnResume", "Resume", actResume, 44}};
    buttons->addStretch();
    for (const TButton& b : list) {
        auto* button =
            new TImageButton(QString(":/icons/%1.svg").arg(b.Picture), b.Size, b.Action, this);
        button->setObjectName(b.Name);
        ImageButtons.push_back(button);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttons->addStretch();
    body->addLayout(buttons);
    layout->addLayout(body, 1);

    // The session log is kept, never shown.
    mmoLog = new QPlainTextEdit(this);
    mmoLog->setObjectName("mmoLog");
    mmoLog->setReadOnly(true);
    mmoLog->setVisible(false);
}

void TfrmMain::ShowLogLine(const QString& line) {
    // By hand: appendPlainText merges a first empty line into the next.
    QTextCursor cursor(mmoLog->document());
    cursor.movePosition(QTextCursor::End);
    if (LogLinesShown++ > 0)
        cursor.insertBlock();
    cursor.insertText(line);
}

void TfrmMain::ApplyCaptions() {
    const QString caption = QString::fromStdString(ProductName);
    setWindowTitle(caption);
    lblCaption->setText(caption);
    mniAbout->setText(QString("About %1").arg(caption));
    mniHomepage->setText(QString("Visit %1 Homepage").arg(caption));
}

void TfrmMain::showEvent(QShowEvent* event) {
    // Pictures only on the image buttons.
    for (TImageButton* button : ImageButtons)
        button->setText(QString());
    ApplyCaptions();
    QWidget::showEvent(event);
}

void TfrmMain::ApplyActionStates() {
    QAction* actions[laCount] = {actAdd,  actRemove, actClear, actStart,
                                 actStop, actPause,  actResume};
    for (int a = 0; a < laCount; ++a)
        actions[a]->setEnabled(Controller->Enabled(TListAction(a)));
}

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
    const QModelIndexList rows = vt->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmMain::RowProgressed(int row) {
    const QModelIndex index = Controller->Model().index(row, 0);
    vt->setCurrentIndex(index);
    vt->scrollTo(index, QAbstractItemView::EnsureVisible);
    vt->viewport()->update(vt->visualRect(index).adjusted(-10000, 0, 10000, 0));
}

void TfrmMain::ShowStatus() {
    lblStatus->setText(Controller->StatusText());
    pbOverall->setVisible(!lblStatus->text().isEmpty());
    pbOverall->setValue(Controller->OverallPercent());
}

void TfrmMain::ShowAppException(const std::exception& e) {
    const QMessageBox::Icon icon =
        dynamic_cast<const FFMpegException*>(&e) ? QMessageBox::Warning : QMessageBox::Critical;
    Platform.ShowMessage(icon, AppExceptionText(e.what()));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    Controller->DetachAndStop();
    if (Quit) {
        event->accept();
        return;
    }
    event->ignore();
    showMinimized();
}

void TfrmMain::SessionEnding() {
    Quit = true;
    QCoreApplication::processEvents();
    // exit, not quit: quit would ask the windows to close first.
    QCoreApplication::exit(0);
}

} // namespace tessaly
