/*
 * Shows the output settings for files about to be converted and makes the source's thumbnail in
 * the background. The decisions lie in the Logic object: the signal handlers write the user's
 * changes into it, and ShowState, ShowTracks and ShowProblems copy its state back into the
 * controls. The Updating flag is set while they copy, so that the handlers ignore changes the code
 * itself makes. Thumbnails go through two locked queues, one to a pool thread and one back, and an
 * event wakes the dialog's thread to deliver them. A picture whose receiver has gone is dropped.
 */
#include "app/formats/frm_ConvertOptions.h"

#include "app/formats/Describe.h"
#include "media/Thumbnail.h"
#include "presets/untCommon.h"
#include "presets/untConstItems.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

namespace tessaly {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The dialog's logic speaks English; what of it the dialog shows is translated here, with the
// English text as the key (a text without a translation shows as it is).
const char* const LogicContext = "TfrmConvertOptionsLogic";
// Nothing reads this array: QT_TRANSLATE_NOOP only marks the texts for Qt's translation tools.
// Shown looks a text up by its English wording, so an entry must match the logic's text to the
// letter or its translation is not found.
[[maybe_unused]] const char* const LogicTexts[] = {
    QT_TRANSLATE_NOOP("TfrmConvertOptionsLogic", "Select Output Folder"),
    QT_TRANSLATE_NOOP("TfrmConvertOptionsLogic", "Output folder cannot be located in CD-ROM."),
    QT_TRANSLATE_NOOP("TfrmConvertOptionsLogic",
                      "Input folder is located in CD-ROM, please select output folder."),
    QT_TRANSLATE_NOOP("TfrmConvertOptionsLogic", "Same as source file"),
    QT_TRANSLATE_NOOP("TfrmConvertOptionsLogic", "Mono"),
    QT_TRANSLATE_NOOP("TfrmConvertOptionsLogic", "Stereo"),
    QT_TRANSLATE_NOOP("TfrmConvertOptionsLogic", "Best"),
    QT_TRANSLATE_NOOP("TfrmConvertOptionsLogic", "High"),
    QT_TRANSLATE_NOOP("TfrmConvertOptionsLogic", "Standard"),
    QT_TRANSLATE_NOOP("TfrmConvertOptionsLogic", "Small"),
};

// Use this for the logic's own wording only. Paths and titles go through Q, which converts without
// looking for a translation.
QString Shown(const std::string& text) {
    return QCoreApplication::translate(LogicContext, text.c_str());
}

// Entries keep the order of the vector, because lists and Logic exchange bare indexes. Translating
// an entry therefore changes what is shown but never what is selected.
QComboBox* NewList(QWidget* parent, const char* name, const std::vector<std::string>& entries) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    for (const std::string& entry : entries)
        box->addItem(Shown(entry));
    return box;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

// One row of a value group: caption (the list's buddy), list, unit; the caption's label.
QLabel* AddRow(QGridLayout* grid, int row, const QString& caption, QComboBox* list,
               const char* unit, QLabel** unitLabel = nullptr) {
    // The label and the unit start without a parent; adding them to a grid that already belongs to
    // a group box gives them one, and with it an owner.
    auto* label = new QLabel(caption);
    label->setBuddy(list);
    grid->addWidget(label, row, 0);
    grid->addWidget(list, row, 1);
    if (unit) {
        auto* shown = new QLabel(unit);
        grid->addWidget(shown, row, 2);
        if (unitLabel)
            *unitLabel = shown;
    }
    return label;
}

// Where a pool thread hands its picture: cleared when the receiver goes, so a late picture
// finds nobody rather than a dead object. Set and read on the receiver's thread only; the pool
// thread merely passes it along.
struct TMailbox {
    QObject* Receiver = nullptr;
};

// A child of the receiver, so Qt destroys it along with the receiver and no one has to cancel a
// request. The jobs share ownership of the box, which therefore outlives the guard for as long as
// a job still refers to it.
class TMailboxGuard : public QObject {
public:
    explicit TMailboxGuard(QObject* receiver)
        : QObject(receiver), Box(std::make_shared<TMailbox>()) {
        Box->Receiver = receiver;
    }
    // Clears the pointer only; the box itself stays valid for a job that is still queued or being
    // worked on.
    ~TMailboxGuard() override { Box->Receiver = nullptr; }
    const std::shared_ptr<TMailbox>& Mailbox() const { return Box; }

private:
    std::shared_ptr<TMailbox> Box;
};

QLabel* NewValue(QWidget* parent, const char* name, const std::string& text) {
    auto* label = new QLabel(Q(text), parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

namespace {

// A picture to make and, once made, to deliver. Jobs and pictures cross between threads through
// these queues under our own lock rather than inside Qt's pool and event objects, so the
// hand-over is one the thread checker sees.
struct TThumbnailJob {
    std::shared_ptr<TMailbox> Mailbox;
    std::string File;
    // In device pixels, that is, the requested box already multiplied by Scale.
    QSize Pixels;
    qreal Scale = 1.0;
    // Called on the receivers' thread, never on the pool thread, and only while Receiver is still
    // set.
    std::function<void(const QImage&)> Done;
    QImage Picture;
    QObject* Post = nullptr; // told once the picture is made
};

// One lock guards both queues. It is held just long enough to move entries in or out, never while
// a picture is made or a callback runs.
std::mutex& ThumbnailLock() {
    static std::mutex lock;
    return lock;
}

// Never destroyed: a picture made as the program ends stays where it was put.
std::deque<TThumbnailJob>& ThumbnailJobs() {
    static auto* jobs = new std::deque<TThumbnailJob>;
    return *jobs;
}

std::deque<TThumbnailJob>& ThumbnailsMade() {
    static auto* made = new std::deque<TThumbnailJob>;
    return *made;
}

// On the receivers' thread: every picture made so far, to those still there.
void DeliverThumbnails() {
    // The finished pictures are swapped out first and the callbacks run after the lock is
    // released. The mutex is not recursive, so a callback that asked for another thumbnail under
    // the lock would block itself.
    std::deque<TThumbnailJob> made;
    {
        std::lock_guard lock(ThumbnailLock());
        made.swap(ThumbnailsMade());
    }
    // The receiver is tested right before its own callback, not once for the whole batch, because
    // an earlier callback may have destroyed a later receiver.
    for (TThumbnailJob& job : made)
        if (job.Mailbox->Receiver)
            job.Done(job.Picture);
}

// Wakes the receivers' thread for the pictures made: a plain event, which Qt allocates and
// frees in one place, rather than a queued call whose functor crosses threads.
class TThumbnailPost : public QObject {
public:
    using QObject::QObject;
    // Qt hands types from QEvent::User upwards to customEvent, which is where the delivery starts.
    static constexpr QEvent::Type Made = QEvent::Type(QEvent::User + 71);

protected:
    // Its only custom events are ours; the event itself, made on the pool thread, is not read.
    void customEvent(QEvent*) override { DeliverThumbnails(); }
};

// Made on the receivers' thread before the first job, gone with the application.
TThumbnailPost* ThumbnailPost() {
    // The application owns the object and deletes it; the QPointer then turns null by itself, so a
    // later application object in the same process gets a new one instead of a dangling pointer.
    static QPointer<TThumbnailPost> post;
    if (!post)
        post = new TThumbnailPost(QCoreApplication::instance());
    return post;
}

} // namespace

// A bitmap without width or height becomes a null image, which ShowThumbnail later reads as "no
// picture".
QImage ToImage(const TBitmap24& bitmap) {
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        return {};
    // BGR888 stores blue, green and red in that byte order, so the rows can be copied without
    // swapping channels.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    // Copied row by row because QImage pads each line to a multiple of four bytes: a row 5 pixels
    // wide holds 15 bytes but takes up 16, so one copy of the whole block would shear the picture.
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.Scanline(y), size_t(3 * bitmap.Width()));
    return image;
}

void RequestThumbnail(QObject* receiver, const std::string& file, QSize box,
                      std::function<void(const QImage&)> done) {
    // A receiver has one guard however many pictures it asks for, so look for an earlier one
    // first. TMailboxGuard has no Q_OBJECT macro, hence dynamic_cast rather than qobject_cast. If
    // no child matches, the last failed cast leaves guard null.
    TMailboxGuard* guard = nullptr;
    for (QObject* child : receiver->children())
        if ((guard = dynamic_cast<TMailboxGuard*>(child)))
            break;
    if (!guard)
        guard = new TMailboxGuard(receiver);
    // The box is in logical pixels, so it is scaled up for a sharp picture: 160x120 at a ratio of
    // 1.25 asks for 200x150. Rounding up keeps a fraction from making the picture smaller than the
    // box calls for.
    const qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QSize pixels(int(std::ceil(box.width() * scale)), int(std::ceil(box.height() * scale)));
    // Must be called here and not in the pool run: a QObject belongs to the thread that creates
    // it, and its events, and so the callbacks, run there.
    QObject* post = ThumbnailPost();
    {
        std::lock_guard lock(ThumbnailLock());
        ThumbnailJobs().push_back(
            {guard->Mailbox(), file, pixels, scale, std::move(done), {}, post});
    }
    // One pool run per job; each takes the oldest job waiting. The application outlives every
    // receiver and waits for the pool when it ends.
    QThreadPool::globalInstance()->start([] {
        // The run captures nothing and fetches its job from the queue, so the callback and strings
        // cross threads only under the lock.
        TThumbnailJob job;
        {
            std::lock_guard lock(ThumbnailLock());
            // Each request queues its job before it starts a run, so there is normally one to
            // take; the test keeps front() off an empty queue.
            if (ThumbnailJobs().empty())
                return;
            job = std::move(ThumbnailJobs().front());
            ThumbnailJobs().pop_front();
        }
        // The slow step, done without the lock so that new requests and deliveries do not wait for
        // it. A null image is passed on like any other, so the receiver still learns that there is
        // no picture.
        job.Picture = ToImage(MakeThumbnail(job.File, job.Pixels.width(), job.Pixels.height()));
        // Tells Qt that the extra pixels are for sharpness: 200x150 at 1.25 is drawn at 160x120.
        job.Picture.setDevicePixelRatio(job.Scale);
        // Taken out now, because the job is moved into the other queue before the event is posted.
        QObject* wake = job.Post;
        {
            std::lock_guard lock(ThumbnailLock());
            // Queue first, then post: an event handled before its picture was queued would find
            // nothing to deliver. Several pictures may go out with the first event, and the later
            // ones then find an empty queue, which does no harm.
            ThumbnailsMade().push_back(std::move(job));
        }
        QCoreApplication::postEvent(wake, new QEvent(TThumbnailPost::Made));
    });
}

// Turns a stream's language code into an English name: " ENG " is trimmed and lowered to "eng" and
// gives "English". An empty code or "und" (undetermined) gives an empty string.
std::string LanguageName(const std::string& code) {
    const QString text = QString::fromStdString(code).trimmed().toLower();
    if (text.isEmpty() || text == "und")
        return {};
    const QLocale::Language language = QLocale::codeToLanguage(text, QLocale::AnyLanguageCode);
    // A code Qt does not know is returned exactly as it came in, so the user still sees something
    // to tell the track by.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return code;
    return QLocale::languageToString(language).toStdString();
}

namespace {

// Fills in the language lookup only where the caller left it empty, so a platform that brings its
// own keeps it.
TDialogPlatform WithLanguageNames(TDialogPlatform platform) {
    if (!platform.LanguageName)
        platform.LanguageName = LanguageName;
    return platform;
}

} // namespace

// The everyday constructor: it supplies the program's settings files and the desktop's dialogs,
// then hands over to the one below, which takes them from outside.
TfrmConvertOptions::TfrmConvertOptions(QWidget* parent)
    : TfrmConvertOptions(SettingsFileName(), FactoryFileName(), DesktopPlatform(this), parent) {}

TfrmConvertOptions::TfrmConvertOptions(std::string settingsFile, std::string factoryFile,
                                       TDialogPlatform platform, QWidget* parent)
    : QDialog(parent), Logic(std::move(settingsFile), std::move(factoryFile),
                             WithLanguageNames(std::move(platform))) {
    setObjectName("frmConvertOptions");
    setWindowTitle(tr("Please select output format"));
    // The order matters. DescribeControls finds captions through buddy labels that must already be
    // in the window, and ShowState needs both the controls and the state that FormCreate sets up.
    CreateControls();
    DescribeControls();
    ConnectControls();
    Logic.FormCreate();
    ShowState();
}

// Binds the logic's outside needs to real dialogs. The owner is only captured here and is first
// used when a message is shown.
TDialogPlatform TfrmConvertOptions::DesktopPlatform(QWidget* owner) {
    TDialogPlatform platform;
    platform.ShowInformation = [owner](const std::string& text) {
        QMessageBox::information(owner, Q(ApplicationTitle), Shown(text));
    };
    // Returns false and leaves folder untouched when the user cancels; otherwise folder is
    // replaced and ends in a slash.
    platform.BrowseForFolder = [](const std::string& title, std::string& folder) {
        // The overloads that take an error code report an unreadable path as a failure instead of
        // throwing, and the picker then opens without a start folder.
        std::error_code ec;
        QString start;
        if (!folder.empty() && std::filesystem::is_directory(folder, ec))
            start = Q(std::filesystem::absolute(folder, ec).string());
        // Without an owner the picker is application-modal and centred on the screen.
        const QString chosen = QFileDialog::getExistingDirectory(nullptr, Shown(title), start);
        if (chosen.isEmpty())
            return false;
        folder = chosen.toStdString();
        // "/home/a" becomes "/home/a/", while the root "/" already ends in a slash and is left
        // alone.
        if (folder.back() != '/')
            folder += '/';
        return true;
    };
    platform.IsCdRom = IsCdRomPath;
    return platform;
}

// Builds the widgets and layouts only; values, and most of what is shown or hidden, come later
// from ShowState. The object names are also used for lookup: DescribeControls finds the Cancel and
// Help buttons by theirs.
void TfrmConvertOptions::CreateControls() {
    // Starts empty because ShowState fills it from Logic.PresetTitles. AdjustToContents lets its
    // width follow when the titles are replaced.
    cbxVideoFormat = NewList(this, "cbxVideoFormat", {});
    cbxVideoFormat->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* formatLabel = new QLabel(tr("&Output Format:"));
    formatLabel->setBuddy(cbxVideoFormat);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(formatLabel);
    formatRow->addWidget(cbxVideoFormat, 1);

    auto* video = new QGroupBox(tr("&Video"), this);
    video->setObjectName("gbxVideo");
    gbxVideo = video;
    cbxFrameSize = NewList(video, "cbxFrameSize", FrameSizes);
    cbxVideoBitrate = NewList(video, "cbxVideoBitrate", VideoBitrates);
    cbxFramerate = NewList(video, "cbxFramerate", FrameRates);
    cbxQuality = NewList(video, "cbxQuality", QualityLevels);
    cbxQuality->setVisible(false);
    btnRestoreVideo = NewButton(video, "btnRestoreVideo", tr("&Restore Default Settings"));
    auto* videoGrid = new QGridLayout(video);
    AddRow(videoGrid, 0, tr("Frame Size:"), cbxFrameSize, nullptr);
    lblVideoBitrate =
        AddRow(videoGrid, 1, tr("&Bitrate:"), cbxVideoBitrate, "kbps", &lblVideoBitrateUnit);
    lblVideoBitrate->setObjectName("lblVideoBitrate");
    // Shares the cell of the bit rate list. That works because ShowState shows exactly one of the
    // two.
    videoGrid->addWidget(cbxQuality, 1, 1);
    AddRow(videoGrid, 2, tr("&Framerate:"), cbxFramerate, "fps");
    videoGrid->addWidget(btnRestoreVideo, 3, 0, 1, 3);
    videoGrid->setColumnStretch(1, 1);

    auto* audio = new QGroupBox(tr("&Audio"), this);
    audio->setObjectName("gbxAudio");
    cbxAudioBitrate = NewList(audio, "cbxAudioBitrate", AudioBitrates);
    cbxSampleBitrate = NewList(audio, "cbxSampleBitrate", SampleRates);
    cbxChannels = NewList(audio, "cbxChannels", ChannelModes);
    btnRestoreAudio = NewButton(audio, "btnRestoreAudio", tr("Restore &Default Settings"));
    auto* audioGrid = new QGridLayout(audio);
    // Alt+R is the video group's restore button; the audio bit rate takes Alt+T.
    AddRow(audioGrid, 0, tr("Bi&trate:"), cbxAudioBitrate, "kbps");
    AddRow(audioGrid, 1, tr("Sample Rate:"), cbxSampleBitrate, "Hz");
    AddRow(audioGrid, 2, tr("Channels:"), cbxChannels, nullptr);
    chkLoudness = new QCheckBox(tr("&Normalise loudness (EBU R128)"), audio);
    chkLoudness->setObjectName("chkLoudness");
    chkLoudness->setToolTip(tr("To -16 LUFS, peaks at most -1.5 dBTP, as streaming services play"));
    // Hidden until ShowState finds that the preset offers it.
    chkLoudness->setVisible(false);
    audioGrid->addWidget(chkLoudness, 3, 0, 1, 3);
    audioGrid->addWidget(btnRestoreAudio, 4, 0, 1, 3);
    audioGrid->setColumnStretch(1, 1);

    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(video, 1);
    valueRow->addWidget(audio, 1);

    // The source's streams, for the presets that keep every track.
    auto* tracks = new QGroupBox(tr("Trac&ks"), this);
    tracks->setObjectName("gbxTracks");
    gbxTracks = tracks;
    lstTracks = new QListWidget(tracks);
    lstTracks->setObjectName("lstTracks");
    // Room for about six lines: with a font 16 pixels high that is 16*6+8=104. A longer list
    // scrolls instead of stretching the dialog.
    lstTracks->setMaximumHeight(lstTracks->fontMetrics().height() * 6 + 8);
    lblStreamProblems = new QLabel(tracks);
    lblStreamProblems->setObjectName("lblStreamProblems");
    lblStreamProblems->setWordWrap(true);
    chkFixStreams = new QCheckBox(tr("R&e-encode only the streams that cannot be copied"), tracks);
    chkFixStreams->setObjectName("chkFixStreams");
    chkFixStreams->setToolTip(tr("Otherwise they are left out"));
    auto* trackColumn = new QVBoxLayout(tracks);
    trackColumn->addWidget(lstTracks);
    trackColumn->addWidget(lblStreamProblems);
    trackColumn->addWidget(chkFixStreams);
    // ShowTracks reveals the group once there is a track to offer.
    tracks->setVisible(false);

    // Alt+F is the frame rate; the folder group takes Alt+U.
    auto* folder = new QGroupBox(tr("O&utput Folder"), this);
    folder->setObjectName("gbxOutputFolder");
    rbtConvertToSamePath =
        new QRadioButton(tr("&Convert to the same folder as source file"), folder);
    rbtConvertToSamePath->setObjectName("rbtConvertToSamePath");
    rbtConvertToPath = new QRadioButton(tr("Output Folder :"), folder);
    rbtConvertToPath->setObjectName("rbtConvertToPath");
    edtOutPath = new QLineEdit(folder);
    edtOutPath->setObjectName("edtOutPath");
    // The path changes only through the browse button and the folder mode, so the text never
    // differs from Logic.OutPath by something typed here.
    edtOutPath->setReadOnly(true);
    btnOutPath = NewButton(folder, "btnOutPath", "...");
    // Measured from the font, so the button stays narrow yet fits its dots at larger text sizes.
    btnOutPath->setFixedWidth(btnOutPath->fontMetrics().horizontalAdvance("....") + 16);
    chkOverwrite = new QCheckBox(tr("Overwrite Existing File"), folder);
    chkOverwrite->setObjectName("chkOverwrite");
    chkKeepTree = new QCheckBox(tr("Keep the source fo&lders inside it"), folder);
    chkKeepTree->setObjectName("chkKeepTree");
    chkKeepTree->setToolTip(tr("Files added together keep the folders they are in, below the "
                               "folder that holds them all"));
    auto* folderGrid = new QGridLayout(folder);
    folderGrid->addWidget(rbtConvertToSamePath, 0, 0, 1, 3);
    folderGrid->addWidget(rbtConvertToPath, 1, 0);
    folderGrid->addWidget(edtOutPath, 1, 1);
    folderGrid->addWidget(btnOutPath, 1, 2);
    folderGrid->addWidget(chkKeepTree, 2, 1, 1, 2);
    folderGrid->addWidget(chkOverwrite, 3, 0, 1, 3);
    folderGrid->setColumnStretch(1, 1);

    // The buttons have a widget of their own so that SetEmbedded can hide them in one call and
    // SetFileCount can put its check box beside them.
    ButtonRow = new QWidget(this);
    btnOK = NewButton(ButtonRow, "btnOK", tr("OK"));
    btnOK->setDefault(true);
    auto* cancel = NewButton(ButtonRow, "btnCancel", tr("Cancel"));
    auto* help = NewButton(ButtonRow, "btnHelp", tr("&Help"));
    auto* buttons = new QHBoxLayout(ButtonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Must remain a box layout: ShowSource casts it to QBoxLayout to insert its panel at the top.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(formatRow);
    layout->addLayout(valueRow);
    layout->addWidget(tracks);
    layout->addWidget(folder);
    layout->addStretch(1);
    layout->addWidget(ButtonRow);
}

// Sets what a screen reader says, then the Tab order. It must run after CreateControls has added
// the caption labels to the window, since the names of unnamed controls are read from them.
void TfrmConvertOptions::DescribeControls() {
    // Without a name of its own, a control is named after its caption.
    struct TNamed {
        QWidget* Control;
        const char* Name;
        // Null makes the control's tooltip its description, in both branches below.
        const char* Description;
    };
    // These two are not kept as members, so they are fetched by object name.
    auto* cancel = findChild<QPushButton*>("btnCancel");
    auto* help = findChild<QPushButton*>("btnHelp");
    for (const TNamed& n : {
             TNamed{cbxVideoFormat, nullptr,
                    QT_TR_NOOP("The kind of file to make: container, codecs, device")},
             {cbxFrameSize, nullptr, QT_TR_NOOP("The picture's width and height in pixels")},
             {cbxVideoBitrate, nullptr,
              QT_TR_NOOP("Kilobits a second for the picture: more is sharper and bigger")},
             {cbxFramerate, nullptr, QT_TR_NOOP("Pictures a second")},
             {cbxAudioBitrate, nullptr, QT_TR_NOOP("Kilobits a second for the sound")},
             {cbxSampleBitrate, nullptr, QT_TR_NOOP("Sound samples a second")},
             {cbxChannels, nullptr, QT_TR_NOOP("Mono or stereo")},
             // Its label is the bit rate's, renamed for a constant-quality preset.
             {cbxQuality, QT_TR_NOOP("Quality"),
              QT_TR_NOOP("The picture's quality level: the file takes what it needs")},
             {btnRestoreVideo, QT_TR_NOOP("Restore default video settings"),
              QT_TR_NOOP("Puts back the preset's own frame size, bit rate and frame rate")},
             {btnRestoreAudio, QT_TR_NOOP("Restore default audio settings"),
              QT_TR_NOOP("Puts back the preset's own sound bit rate, sample rate and channels")},
             {chkLoudness, QT_TR_NOOP("Normalise loudness (EBU R128)"), nullptr},
             {lstTracks, QT_TR_NOOP("Tracks"),
              QT_TR_NOOP("The source's streams: the ticked ones are kept")},
             {chkFixStreams, QT_TR_NOOP("Re-encode only the streams that cannot be copied"),
              nullptr},
             {rbtConvertToSamePath, QT_TR_NOOP("Convert to the same folder as source file"),
              QT_TR_NOOP("Each converted file goes beside its source")},
             {rbtConvertToPath, QT_TR_NOOP("Output folder"),
              QT_TR_NOOP("The converted files go to the folder below")},
             {edtOutPath, QT_TR_NOOP("Output folder path"),
              QT_TR_NOOP("The folder the converted files go to")},
             {btnOutPath, QT_TR_NOOP("Choose output folder"), QT_TR_NOOP("Opens a folder picker")},
             {chkKeepTree, QT_TR_NOOP("Keep the source folders inside it"), nullptr},
             {chkOverwrite, QT_TR_NOOP("Overwrite existing file"),
              QT_TR_NOOP("A file of the output's name is replaced; otherwise the new one gets "
                         "another name")},
             {btnOK, QT_TR_NOOP("OK"), QT_TR_NOOP("Use these settings")},
             {cancel, QT_TR_NOOP("Cancel"), QT_TR_NOOP("Close without adding")},
             {help, QT_TR_NOOP("Help"), QT_TR_NOOP("Opens the help")},
         })
        if (!n.Name)
            DescribeByBuddy(n.Control, n.Description ? tr(n.Description) : QString());
        else
            Describe(n.Control, tr(n.Name),
                     n.Description ? tr(n.Description) : n.Control->toolTip());
    // Tab goes from the output format down the video, audio, tracks and folder groups.
    const std::vector<QWidget*> order = {cbxVideoFormat,   cbxFrameSize,
                                         cbxVideoBitrate,  cbxQuality,
                                         cbxFramerate,     btnRestoreVideo,
                                         cbxAudioBitrate,  cbxSampleBitrate,
                                         cbxChannels,      chkLoudness,
                                         btnRestoreAudio,  lstTracks,
                                         chkFixStreams,    rbtConvertToSamePath,
                                         rbtConvertToPath, edtOutPath,
                                         btnOutPath,       chkKeepTree,
                                         chkOverwrite,     btnOK,
                                         cancel,           help};
    // Each call places one control right after its predecessor, so the pairs must be linked from
    // front to back to form a single chain.
    for (size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    cbxVideoFormat->setFocus();
}

// Carries the user's changes into Logic. A handler for a plain value just stores it; one whose
// change can affect other controls calls ShowState or ShowProblems afterwards. Handlers for
// changed values test Updating first, because setting a control from code emits the same signals
// as the user does.
void TfrmConvertOptions::ConnectControls() {
    // A preset brings its own values for the other lists, so everything is shown afresh. Without
    // the Updating test, the clear() in ShowState would arrive here as index -1 and select a
    // preset that does not exist.
    connect(cbxVideoFormat, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (Updating)
            return;
        Logic.SelectPreset(index);
        ShowState();
    });
    // Ties a list to an int member of Logic by a pointer to member, so seven lists share one
    // handler. The stored value is the position in the list, not its text.
    auto follow = [this](QComboBox* list, int TfrmConvertOptionsLogic::*selection) {
        connect(list, &QComboBox::currentIndexChanged, this, [this, selection](int index) {
            if (!Updating)
                Logic.*selection = index;
        });
    };
    follow(cbxFrameSize, &TfrmConvertOptionsLogic::FrameSize);
    follow(cbxVideoBitrate, &TfrmConvertOptionsLogic::VideoBitrate);
    follow(cbxFramerate, &TfrmConvertOptionsLogic::Framerate);
    follow(cbxAudioBitrate, &TfrmConvertOptionsLogic::AudioBitrate);
    follow(cbxSampleBitrate, &TfrmConvertOptionsLogic::SampleBitrate);
    follow(cbxChannels, &TfrmConvertOptionsLogic::Channels);
    follow(cbxQuality, &TfrmConvertOptionsLogic::Quality);
    connect(chkLoudness, &QCheckBox::toggled, this, [this](bool checked) {
        if (!Updating)
            Logic.Loudness = checked;
    });
    connect(lstTracks, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // The row number will not do, because ShowTracks leaves out tracks that are not offered:
        // with tracks 0 and 2 offered, the second row carries 2. A negative value would turn into
        // a huge size_t and fail the range test.
        const size_t at = size_t(item->data(Qt::UserRole).toInt());
        if (Updating || at >= Logic.Tracks.size())
            return;
        Logic.Tracks[at].Keep = item->checkState() == Qt::Checked;
        ShowProblems(); // the list itself stays: the item is still in its signal
    });
    connect(chkFixStreams, &QCheckBox::toggled, this, [this](bool checked) {
        if (Updating)
            return;
        Logic.FixProblems = checked;
        ShowProblems();
    });

    connect(btnRestoreVideo, &QPushButton::clicked, this, [this] {
        Logic.RestoreVideo();
        ShowState();
    });
    connect(btnRestoreAudio, &QPushButton::clicked, this, [this] {
        Logic.RestoreAudio();
        ShowState();
    });
    // Switching modes toggles both buttons, one off and one on. Ignoring the one that went off
    // makes it a single ChooseFolderMode call, with 0 for the source's folder and 1 for the output
    // folder.
    auto folderMode = [this](QRadioButton* button, int tag) {
        connect(button, &QRadioButton::toggled, this, [this, tag](bool checked) {
            if (Updating || !checked)
                return;
            Logic.ChooseFolderMode(tag);
            ShowState();
        });
    };
    folderMode(rbtConvertToSamePath, 0);
    folderMode(rbtConvertToPath, 1);
    connect(btnOutPath, &QPushButton::clicked, this, [this] {
        // State is shown again whatever the outcome; after a cancelled picker this simply repeats
        // what was there.
        Logic.BrowseOutPath();
        ShowState();
    });
    connect(chkOverwrite, &QCheckBox::toggled, this, [this](bool checked) {
        if (!Updating)
            Logic.Overwrite = checked;
    });
    connect(chkKeepTree, &QCheckBox::toggled, this, [this](bool checked) {
        if (!Updating)
            Logic.KeepTree = checked;
    });
}

// Copies all of Logic into the controls and may be called whenever Logic has changed. Without the
// Updating flag, setting the first list would call SelectPreset, which would alter the very state
// being shown.
void TfrmConvertOptions::ShowState() {
    Updating = true;
    // The list is rebuilt only when the titles differ from those last shown. Clearing it loses the
    // selection, so the index is set after this step.
    if (Logic.PresetTitles != ShownTitles) {
        cbxVideoFormat->clear();
        for (const std::string& title : Logic.PresetTitles)
            cbxVideoFormat->addItem(Q(title));
        ShownTitles = Logic.PresetTitles;
    }
    cbxVideoFormat->setCurrentIndex(Logic.PresetIndex);
    cbxFrameSize->setCurrentIndex(Logic.FrameSize);
    cbxVideoBitrate->setCurrentIndex(Logic.VideoBitrate);
    cbxFramerate->setCurrentIndex(Logic.Framerate);
    cbxAudioBitrate->setCurrentIndex(Logic.AudioBitrate);
    cbxSampleBitrate->setCurrentIndex(Logic.SampleBitrate);
    cbxChannels->setCurrentIndex(Logic.Channels);
    // The two lists missing here, video bit rate and quality, are enabled and disabled only along
    // with their group.
    for (QComboBox* list :
         {cbxFrameSize, cbxFramerate, cbxAudioBitrate, cbxSampleBitrate, cbxChannels})
        list->setEnabled(Logic.AdjustmentsEnabled);
    // A disabled group disables everything in it, whatever the lists were set to above.
    gbxVideo->setEnabled(Logic.VideoEnabled);
    // A constant-quality preset asks for a level, not a bit rate: the list and its label swap.
    cbxQuality->setCurrentIndex(Logic.Quality);
    cbxQuality->setVisible(Logic.QualityBased);
    cbxVideoBitrate->setVisible(!Logic.QualityBased);
    lblVideoBitrateUnit->setVisible(!Logic.QualityBased);
    lblVideoBitrate->setText(Logic.QualityBased ? tr("&Quality:") : tr("&Bitrate:"));
    // The buddy moves along with the caption, so the access key leads to the list that is visible
    // rather than to the hidden one.
    lblVideoBitrate->setBuddy(Logic.QualityBased ? cbxQuality : cbxVideoBitrate);
    chkLoudness->setVisible(Logic.LoudnessOffered);
    chkLoudness->setChecked(Logic.Loudness);
    // Checking one of the two unchecks the other; an exclusive button refuses a plain uncheck.
    (Logic.ConvertToSamePath ? rbtConvertToSamePath : rbtConvertToPath)->setChecked(true);
    // The folder's stand-in is shown in the desktop's language; a path as it is.
    edtOutPath->setText(Logic.OutPath == SameAsSourceFile ? Shown(Logic.OutPath)
                                                          : Q(Logic.OutPath));
    // The field, its button and the option to keep source folders only matter with a separate
    // output folder, so they share one condition.
    edtOutPath->setEnabled(Logic.OutPathEnabled);
    btnOutPath->setEnabled(Logic.OutPathEnabled);
    chkOverwrite->setChecked(Logic.Overwrite);
    chkKeepTree->setChecked(Logic.KeepTree);
    chkKeepTree->setEnabled(Logic.OutPathEnabled);
    // Updating is a plain flag, not a counter. ShowTracks sets and clears it itself, so calling it
    // any earlier would switch the guard off halfway through this method.
    Updating = false;
    ShowTracks();
}

// Rebuilds the list from Logic.Tracks and ends with the problem text, which depends on the same
// tracks. It destroys the old items, so it must not be called from an item's own change signal.
void TfrmConvertOptions::ShowTracks() {
    Updating = true;
    lstTracks->clear();
    for (size_t i = 0; i < Logic.Tracks.size(); ++i) {
        const TTrackPlan& track = Logic.Tracks[i];
        if (!track.Offered)
            continue;
        auto* item = new QListWidgetItem(Q(track.Text), lstTracks);
        // The item is already in the list, so this and the next calls emit itemChanged; Updating
        // keeps the handler from acting on a half-built row. The index leads back to Logic.Tracks.
        item->setData(Qt::UserRole, int(i));
        // Rows can be ticked but not selected or edited.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(track.Keep ? Qt::Checked : Qt::Unchecked);
    }
    // Counts the rows rather than Logic.Tracks, so tracks that exist but are not offered do not
    // bring up an empty group.
    gbxTracks->setVisible(lstTracks->count() > 0);
    Updating = false;
    ShowProblems();
}

// Refreshes the problem text and the re-encode option without touching the list, which makes it
// the part a tick may call.
void TfrmConvertOptions::ShowProblems() {
    Updating = true;
    std::string problems;
    bool fixable = false;
    for (const std::string& text : Logic.ProblemTexts())
        problems += (problems.empty() ? "" : "\n") + text;
    // The option appears as soon as one track has both a problem and a fix for it; a problem
    // without a fix is only told in the text.
    for (const TTrackPlan& track : Logic.Tracks)
        fixable = fixable || (!track.Problem.empty() && !track.Fix.empty());
    lblStreamProblems->setText(Q(problems));
    lblStreamProblems->setVisible(!problems.empty());
    chkFixStreams->setVisible(fixable);
    chkFixStreams->setChecked(Logic.FixProblems);
    Updating = false;
    // Wrapped sentences need the height their width gives, which the layout does not ask for
    // through the group; a page of another dialog is sized by its host.
    const int width = std::max(lstTracks->width(), sizeHint().width() - 40);
    // Zero gives the space back once the problems are gone. The width is the larger of the list's
    // and the size hint less 40: before the list has its real size, 100 against a hint of 500
    // gives 460, so the text is not measured as a tall narrow column.
    lblStreamProblems->setMinimumHeight(
        problems.empty() ? 0 : lblStreamProblems->heightForWidth(width));
    if (!IsEmbedded)
        adjustSize();
}

// Logic must take the probe first, because both methods below read only from Logic.
void TfrmConvertOptions::SetProbe(const TAVProbe* probe) {
    Logic.SetProbe(probe);
    ShowSource();
    ShowTracks();
}

// Builds the panel about the source from scratch on each call, as values, rows and picture all
// belong to one file. Without a file name no panel is left, and the dialog shows just the
// settings.
void TfrmConvertOptions::ShowSource() {
    // Also destroys the panel's mailbox guard, so a picture still being made for the previous
    // source is dropped rather than shown with the new one.
    delete SourcePanel;
    SourcePanel = nullptr;
    // The label was a child of the panel and went with it. These members are cleared before the
    // early return, so none is left pointing at a deleted widget.
    lblThumbnail = nullptr;
    Picture = QImage();
    const TSourceDetails details = Logic.SourceDetails();
    if (details.FileName.empty())
        return;
    SourcePanel = new QWidget(this);
    SourcePanel->setObjectName("SourcePanel");
    lblThumbnail = new QLabel(SourcePanel);
    lblThumbnail->setObjectName("lblThumbnail");
    lblThumbnail->setFixedSize(ThumbnailBox);
    lblThumbnail->setAlignment(Qt::AlignCenter);
    lblThumbnail->setWordWrap(true);
    lblThumbnail->setFrameShape(QFrame::StyledPanel);
    if (details.HasPicture) {
        lblThumbnail->setText(tr("Making a picture..."));
        // The panel is the receiver, not the dialog. The callback therefore runs only while this
        // panel exists, and lblThumbnail is sure to be valid in ShowThumbnail.
        RequestThumbnail(SourcePanel, details.Path, ThumbnailBox,
                         [this](const QImage& picture) { ShowThumbnail(picture); });
    } else {
        lblThumbnail->setText(tr("Sound only: no picture"));
    }

    auto* values = new QFormLayout;
    auto* name = NewValue(SourcePanel, "lblSourceFile", details.FileName);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    values->addRow(tr("File:"), name);
    // Kept as a std::string so that both sides of the choices below have the same type.
    const std::string none = tr("none (sound only)").toStdString();
    values->addRow(tr("Size:"), NewValue(SourcePanel, "lblSourceSize",
                                         details.Size.empty() ? none : details.Size));
    values->addRow(tr("Frame rate:"),
                   NewValue(SourcePanel, "lblSourceRate",
                            details.FrameRate.empty() ? none : details.FrameRate));
    values->addRow(tr("Duration:"), NewValue(SourcePanel, "lblSourceDuration",
                                             details.Duration.empty() ? tr("unknown").toStdString()
                                                                      : details.Duration));
    std::string tracks;
    // One track a line, with the line break put before every track but the first, so none trails
    // at the end.
    for (const std::string& track : details.Tracks)
        tracks += (tracks.empty() ? "" : "\n") + track;
    values->addRow(tr("Tracks:"), NewValue(SourcePanel, "lblSourceTracks", tracks));

    auto* row = new QHBoxLayout(SourcePanel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(lblThumbnail, 0, Qt::AlignTop);
    row->addLayout(values, 1);
    // Position 0 is above the output format row.
    static_cast<QBoxLayout*>(layout())->insertWidget(0, SourcePanel);
}

// Runs on the dialog's thread, called by DeliverThumbnails. A null picture replaces the waiting
// text with a plain statement, so the user is not left waiting.
void TfrmConvertOptions::ShowThumbnail(const QImage& picture) {
    Picture = picture;
    if (picture.isNull())
        lblThumbnail->setText(tr("No picture"));
    else
        lblThumbnail->setPixmap(QPixmap::fromImage(picture));
}

// Offers to reuse the settings when several files are being added: 3 gives "Apply to all 3 files",
// while 1 or less removes the box. It is made anew on each call, so an earlier tick is not kept.
void TfrmConvertOptions::SetFileCount(int files) {
    delete chkApplyToAll;
    chkApplyToAll = nullptr;
    if (files <= 1)
        return;
    chkApplyToAll = new QCheckBox(tr("A&pply to all %1 files").arg(files), ButtonRow);
    chkApplyToAll->setObjectName("chkApplyToAll");
    chkApplyToAll->setToolTip(tr("Use these settings for the files that follow as well"));
    // The access key's ampersand is taken out, or it would become part of the spoken name.
    Describe(chkApplyToAll, chkApplyToAll->text().remove('&'), chkApplyToAll->toolTip());
    static_cast<QBoxLayout*>(ButtonRow->layout())->insertWidget(0, chkApplyToAll);
    // Before OK, where it shows.
    setTabOrder(chkOverwrite, chkApplyToAll);
    // Together with the call above this links the box in between chkOverwrite and btnOK, which
    // DescribeControls had made neighbours.
    setTabOrder(chkApplyToAll, btnOK);
}

// False when the box does not exist, which is the case for a single file.
bool TfrmConvertOptions::ApplyToAll() const {
    return chkApplyToAll && chkApplyToAll->isChecked();
}

// Turns the dialog into a page inside another one, or back. Changing the flags of a visible widget
// hides it, so it has to be shown again afterwards.
void TfrmConvertOptions::SetEmbedded(bool embedded) {
    IsEmbedded = embedded;
    ButtonRow->setVisible(!embedded);
    setWindowFlags(embedded ? Qt::Widget : Qt::Dialog);
}

// Reached by the OK button, and by Enter through it. When Logic refuses, the dialog stays open
// with its settings, and the focus goes to the browse button if a folder is what is needed.
void TfrmConvertOptions::accept() {
    if (!Logic.CanClose(true)) {
        if (Logic.FocusBrowseRequested)
            btnOutPath->setFocus();
        return;
    }
    QDialog::accept();
}

void TfrmConvertOptions::keyPressEvent(QKeyEvent* event) {
    // A page of another dialog must not close itself: its host's buttons take Enter and Esc.
    if (IsEmbedded) {
        // Bypasses QDialog, which would act on Enter and Esc itself. QWidget ignores the key, so
        // it travels on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tessaly
