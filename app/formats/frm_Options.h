// The Options dialog: the output format dialog embedded as "General", the after-run settings as
// "Advanced".
#pragma once

#include "app/formats/frm_ConvertOptions.h"

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace tessaly {

class TfrmOptions : public QDialog {
    Q_OBJECT

public:
    // Shows the text of a failed save; the desktop's is an error box with the application title.
    using TErrorReporter = std::function<void(const std::string& text)>;

    explicit TfrmOptions(QWidget* parent = nullptr);
    TfrmOptions(std::string settingsFile, std::string factoryFile, TDialogPlatform platform,
                QWidget* parent = nullptr);

    void SetErrorReporter(TErrorReporter reporter) { ReportError = std::move(reporter); }
    TfrmConvertOptions* GeneralPage() const { return General; }

    // The four after-run boxes from and to the settings file.
    void LoadOptions();
    void SaveOptions();
    // The General page's settings, then the after-run boxes; a failed write stops there, is
    // reported and gives false.
    bool Apply();
    // Closing with OK saves first and stays open when that fails.
    void accept() override;

private:
    std::string SettingsFile;
    TErrorReporter ReportError;

    QTabWidget* PageControl1 = nullptr;
    TfrmConvertOptions* General = nullptr;
    QCheckBox* ckbDelWhenCanceled = nullptr;
    QCheckBox* chkDeleteSource = nullptr;
    QCheckBox* chkOpenFolder = nullptr;
    QCheckBox* chkShutdown = nullptr;
    QSpinBox* spnSimultaneous = nullptr;
    QPushButton* btnApply = nullptr;
};

} // namespace tessaly
