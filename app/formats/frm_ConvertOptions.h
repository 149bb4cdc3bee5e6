// The output format dialog: the widgets over TfrmConvertOptionsLogic, which holds every rule.
#pragma once

#include "app/formats/frm_ConvertOptionsLogic.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tessaly {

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

    void SetProbe(const TAVProbe* probe) { Logic.SetProbe(probe); }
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
    void ConnectControls();
    // Shows the logic's state; the controls' own signals are ignored meanwhile.
    void ShowState();

    TfrmConvertOptionsLogic Logic;
    bool Updating = false;
    bool IsEmbedded = false;
    std::vector<std::string> ShownTitles;

    QComboBox* cbxVideoFormat = nullptr;
    QComboBox* cbxFrameSize = nullptr;
    QComboBox* cbxVideoBitrate = nullptr;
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
    QWidget* ButtonRow = nullptr;
    QPushButton* btnOK = nullptr;
};

} // namespace tessaly
