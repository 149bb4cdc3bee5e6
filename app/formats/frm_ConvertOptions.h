// The output format dialog: the widgets over TfrmConvertOptionsLogic, which holds every rule.
#pragma once

#include "media/Bitmap24.h"
#include "presets/frm_ConvertOptionsLogic.h"

#include <QDialog>
#include <QImage>
#include <QSize>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tessaly {

// Makes the picture of a source file on a pool thread, fitted to box (in device-independent
// pixels, drawn sharp at the screen's scale), and hands it to done on receiver's thread: a null
// image when the file has none. Nothing is handed over once receiver is gone.
void RequestThumbnail(QObject* receiver, const std::string& file, QSize box,
                      std::function<void(const QImage&)> done);

// The bitmap as an image; null for an empty one.
QImage ToImage(const TBitmap24& bitmap);

// A track's language as the dialog shows it, from its ISO 639-2 (or 639-1) code: "eng" gives
// "English"; the undetermined "und" gives nothing; a code the desktop does not know stays.
std::string LanguageName(const std::string& code);

class TfrmConvertOptions : public QDialog {
    Q_OBJECT

public:
    // The program's settings files and the desktop's message box, folder picker and CD-ROM test.
    explicit TfrmConvertOptions(QWidget* parent = nullptr);
    TfrmConvertOptions(std::string settingsFile, std::string factoryFile, TDialogPlatform platform,
                       QWidget* parent = nullptr);

    // The desktop's information box, folder picker and CD-ROM test, owned by the given window.
    static TDialogPlatform DesktopPlatform(QWidget* owner);

    // Embedded in the Options dialog: no OK, Cancel and Help, and Enter and Esc go to the host.
    void SetEmbedded(bool embedded);
    bool Embedded() const { return IsEmbedded; }

    // The source it is for: its name, picture (made meanwhile), size, rate, duration and tracks.
    void SetProbe(const TAVProbe* probe);
    // How many files are being added with this dialog: more than one offers "apply to all".
    void SetFileCount(int files);
    bool ApplyToAll() const;
    // The source's picture once made; null before, and for a file without one.
    const QImage& Thumbnail() const { return Picture; }
    static constexpr QSize ThumbnailBox{160, 90};
    // Throws std::runtime_error("Unable to write to ...") when the settings file refuses a write.
    void SaveSettings() { Logic.SaveSettings(); }
    TfrmConvertOptionsLogic& Controller() { return Logic; }
    const TfrmConvertOptionsLogic& Controller() const { return Logic; }

    // Closing with OK asks the logic first; a refusal keeps the dialog open.
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    // Names and hints for screen readers, and the Tab order from the output format down.
    void DescribeControls();
    void ConnectControls();
    // Shows the logic's state; the controls' own signals are ignored meanwhile.
    void ShowState();
    void ShowSource();
    void ShowThumbnail(const QImage& picture);
    void ShowTracks();
    void ShowProblems();

    TfrmConvertOptionsLogic Logic;
    bool Updating = false;
    bool IsEmbedded = false;
    std::vector<std::string> ShownTitles;
    QImage Picture;

    QWidget* gbxVideo = nullptr;
    QComboBox* cbxVideoFormat = nullptr;
    QComboBox* cbxFrameSize = nullptr;
    QComboBox* cbxVideoBitrate = nullptr;
    // Takes the bit rate list's place, and its label, for a constant-quality preset.
    QComboBox* cbxQuality = nullptr;
    QLabel* lblVideoBitrate = nullptr;
    QLabel* lblVideoBitrateUnit = nullptr;
    QComboBox* cbxFramerate = nullptr;
    QComboBox* cbxAudioBitrate = nullptr;
    QComboBox* cbxSampleBitrate = nullptr;
    QComboBox* cbxChannels = nullptr;
    QPushButton* btnRestoreVideo = nullptr;
    QPushButton* btnRestoreAudio = nullptr;
    QRadioButton* rbtConvertToSamePath = nullptr;
    QRadioButton* rbtConvertToPath = nullptr;
    QLineEdit* edtOutPath = nullptr;
    QPushButton* btnOutPath = nullptr;
    QCheckBox* chkOverwrite = nullptr;
    QCheckBox* chkKeepTree = nullptr;
    QCheckBox* chkLoudness = nullptr;
    QWidget* gbxTracks = nullptr;
    QListWidget* lstTracks = nullptr;
    QLabel* lblStreamProblems = nullptr;
    QCheckBox* chkFixStreams = nullptr;
    QWidget* SourcePanel = nullptr;
    QLabel* lblThumbnail = nullptr;
    QCheckBox* chkApplyToAll = nullptr;
    QWidget* ButtonRow = nullptr;
    QPushButton* btnOK = nullptr;
};

} // namespace tessaly
