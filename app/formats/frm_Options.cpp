/*
 * Builds a two-page options dialog and moves its values between the widgets and a settings file.
 * The first page hosts an embedded TfrmConvertOptions, which saves its own state; the second
 * page's controls are filled once at the end of construction and read back on saving. Both pages
 * work on the same settings file name. OK and Apply share one saving path, which turns an
 * exception into a reported message and a false result, and OK closes the dialog only when that
 * path succeeds.
 */
#include "app/formats/frm_Options.h"

#include "app/formats/Describe.h"
#include "presets/untCommon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace tessaly {

namespace {

// The parent owns the new widget, and the object name lets findChild and style sheets reach it.
QCheckBox* NewCheckBox(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

// The platform is made before the QDialog base exists, so DesktopPlatform may only keep this
// pointer for later calls, not use the window yet.
TfrmOptions::TfrmOptions(QWidget* parent)
    : TfrmOptions(SettingsFileName(), FactoryFileName(), TfrmConvertOptions::DesktopPlatform(this),
                  parent) {}

// SettingsFile takes a copy because settingsFile itself is moved into General below, while
// LoadOptions and SaveOptions still need the name.
TfrmOptions::TfrmOptions(std::string settingsFile, std::string factoryFile,
                         TDialogPlatform platform, QWidget* parent)
    : QDialog(parent), SettingsFile(settingsFile) {
    setObjectName("frmOptions");
    setWindowTitle(tr("Options"));
    ReportError = [this](const std::string& text) {
        QMessageBox::critical(this, QString::fromStdString(ApplicationTitle),
                              QString::fromStdString(text));
    };

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");

    // Made without a parent: addTab hands the page to the tab widget, which then owns it.
    auto* general = new QWidget;
    general->setObjectName("TabSheet1");
    General = new TfrmConvertOptions(std::move(settingsFile), std::move(factoryFile),
                                     std::move(platform), general);
    // General is a dialog too; embedded, it leaves Enter and Esc to this one, so they reach the OK
    // and Cancel below.
    General->SetEmbedded(true);
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(General);
    generalLayout->addStretch(1);
    General->show();
    PageControl1->addTab(general, tr("General"));

    auto* advanced = new QWidget;
    advanced->setObjectName("TabSheet2");
    ckbDelWhenCanceled =
        NewCheckBox(advanced, "ckbDelWhenCanceled", tr("Delete target file when canceled"));
    chkDeleteSource =
        NewCheckBox(advanced, "chkDeleteSource", tr("Delete &source file after finish conversion"));
    chkOpenFolder =
        NewCheckBox(advanced, "chkOpenFolder", tr("Open output folder after finish conversion"));
    chkShutdown = NewCheckBox(advanced, "chkShutdown", tr("Shutdown computer when all done"));
    auto* advancedLayout = new QVBoxLayout(advanced);
    for (QCheckBox* box : {ckbDelWhenCanceled, chkDeleteSource, chkOpenFolder, chkShutdown})
        advancedLayout->addWidget(box);
    spnSimultaneous = new QSpinBox(advanced);
    spnSimultaneous->setObjectName("spnSimultaneous");
    // The spin box clamps what setValue gives it: 0 would show as 1 and 100 as 64, and the next
    // save writes the clamped number.
    spnSimultaneous->setRange(1, 64);
    auto* simultaneous = new QLabel(tr("Simultaneous &conversions:"), advanced);
    // The buddy makes Alt+C in the label move the focus to the spin box.
    simultaneous->setBuddy(spnSimultaneous);
    auto* simultaneousRow = new QHBoxLayout;
    simultaneousRow->addWidget(simultaneous);
    simultaneousRow->addWidget(spnSimultaneous);
    simultaneousRow->addStretch(1);
    advancedLayout->addLayout(simultaneousRow);
    struct TNamed {
        QWidget* Control;
        const char* Name;
        const char* Description;
    };
    // QT_TR_NOOP only marks the literals for translation; tr looks them up in the loop. The first
    // entry spells out TNamed so that the list's element type can be deduced.
    for (const TNamed& n : {
             TNamed{ckbDelWhenCanceled, QT_TR_NOOP("Delete target file when canceled"),
                    QT_TR_NOOP("A file left half made by Stop is removed")},
             {chkDeleteSource, QT_TR_NOOP("Delete source file after finish conversion"),
              QT_TR_NOOP("Each source converted in full goes to the wastebasket")},
             {chkOpenFolder, QT_TR_NOOP("Open output folder after finish conversion"),
              QT_TR_NOOP("The folder of the converted files opens when a run ends")},
             {chkShutdown, QT_TR_NOOP("Shutdown computer when all done"),
              QT_TR_NOOP("The computer powers off when a run ends, after a countdown")},
             {spnSimultaneous, QT_TR_NOOP("Simultaneous conversions"),
              QT_TR_NOOP("How many files convert at once")},
             {PageControl1, QT_TR_NOOP("Options pages"),
              QT_TR_NOOP("General: the output format; Advanced: after a run")},
         })
        Describe(n.Control, tr(n.Name), tr(n.Description));
    advancedLayout->addStretch(1);
    PageControl1->addTab(advanced, tr("Advanced"));

    auto* ok = NewButton(this, "btnOK", tr("OK"));
    ok->setDefault(true);
    auto* cancel = NewButton(this, "btnCancel", tr("Cancel"));
    btnApply = NewButton(this, "btnApply", tr("&Apply"));
    Describe(ok, tr("OK"), tr("Save the options and close"));
    Describe(cancel, tr("Cancel"), tr("Close without saving what was not applied"));
    Describe(btnApply, tr("Apply"), tr("Save the options and stay"));
    // accept is virtual, so this connection runs TfrmOptions::accept and saves before closing.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(btnApply);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);

    PageControl1->setCurrentIndex(0);
    // Comes last because it writes to controls that must all exist by now.
    LoadOptions();
}

void TfrmOptions::LoadOptions() {
    // The qualified name is needed: inside the class, plain LoadOptions finds the member and hides
    // the free function.
    const TAfterRunOptions options = tessaly::LoadOptions(SettingsFile);
    ckbDelWhenCanceled->setChecked(options.DelFileWhenCanceled);
    chkDeleteSource->setChecked(options.DeleteSourceWhenDone);
    chkOpenFolder->setChecked(options.OpenFolderWhenDone);
    chkShutdown->setChecked(options.ShunDownWhenDone);
    spnSimultaneous->setValue(options.SimultaneousConversions);
}

void TfrmOptions::SaveOptions() {
    // Starts from defaults, not from the file, so a field without a control here would be saved at
    // its default value.
    TAfterRunOptions options;
    options.DelFileWhenCanceled = ckbDelWhenCanceled->isChecked();
    options.DeleteSourceWhenDone = chkDeleteSource->isChecked();
    options.OpenFolderWhenDone = chkOpenFolder->isChecked();
    options.ShunDownWhenDone = chkShutdown->isChecked();
    options.SimultaneousConversions = spnSimultaneous->value();
    tessaly::SaveOptions(SettingsFile, options);
}

// The order matters on failure: if General throws, the second page is not written; if SaveOptions
// throws, General's settings are already saved.
bool TfrmOptions::Apply() {
    try {
        General->SaveSettings();
        SaveOptions();
    } catch (const std::exception& error) {
        // Calling an empty std::function would throw out of this handler; without a reporter the
        // failure shows only in the result.
        if (ReportError)
            ReportError(error.what());
        return false;
    }
    return true;
}

// After a failed save the dialog stays open with the user's entries intact, ready for another try.
void TfrmOptions::accept() {
    if (Apply())
        QDialog::accept();
}

} // namespace tessaly
