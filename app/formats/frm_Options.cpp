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

QCheckBox* NewCheckBox(QWidget* parent, const char* name, const char* caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

TfrmOptions::TfrmOptions(QWidget* parent)
    : TfrmOptions(SettingsFileName(), FactoryFileName(), TfrmConvertOptions::DesktopPlatform(this),
                  parent) {}

TfrmOptions::TfrmOptions(std::string settingsFile, std::string factoryFile,
                         TDialogPlatform platform, QWidget* parent)
    : QDialog(parent), SettingsFile(settingsFile) {
    setObjectName("frmOptions");
    setWindowTitle("Options");
    ReportError = [this](const std::string& text) {
        QMessageBox::critical(this, QString::fromStdString(ApplicationTitle),
                              QString::fromStdString(text));
    };

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");

    auto* general = new QWidget;
    general->setObjectName("TabSheet1");
    General = new TfrmConvertOptions(std::move(settingsFile), std::move(factoryFile),
                                     std::move(platform), general);
    General->SetEmbedded(true);
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(General);
    generalLayout->addStretch(1);
    General->show();
    PageControl1->addTab(general, "General");

    auto* advanced = new QWidget;
    advanced->setObjectName("TabSheet2");
    ckbDelWhenCanceled =
        NewCheckBox(advanced, "ckbDelWhenCanceled", "Delete target file when canceled");
    chkDeleteSource =
        NewCheckBox(advanced, "chkDeleteSource", "Delete &source file after finish conversion");
    chkOpenFolder =
        NewCheckBox(advanced, "chkOpenFolder", "Open output folder after finish conversion");
    chkShutdown = NewCheckBox(advanced, "chkShutdown", "Shutdown computer when all done");
    auto* advancedLayout = new QVBoxLayout(advanced);
    for (QCheckBox* box : {ckbDelWhenCanceled, chkDeleteSource, chkOpenFolder, chkShutdown})
        advancedLayout->addWidget(box);
    spnSimultaneous = new QSpinBox(advanced);
    spnSimultaneous->setObjectName("spnSimultaneous");
    spnSimultaneous->setRange(1, 64);
    auto* simultaneous = new QLabel("Simultaneous &conversions:", advanced);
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
    for (const TNamed& n : {
             TNamed{ckbDelWhenCanceled, "Delete target file when canceled",
                    "A file left half made by Stop is removed"},
             {chkDeleteSource, "Delete source file after finish conversion",
              "Each source converted in full goes to the wastebasket"},
             {chkOpenFolder, "Open output folder after finish conversion",
              "The folder of the converted files opens when a run ends"},
             {chkShutdown, "Shutdown computer when all done",
              "The computer powers off when a run ends, after a countdown"},
             {spnSimultaneous, "Simultaneous conversions", "How many files convert at once"},
             {PageControl1, "Options pages", "General: the output format; Advanced: after a run"},
         })
        Describe(n.Control, n.Name, n.Description);
    advancedLayout->addStretch(1);
    PageControl1->addTab(advanced, "Advanced");

    auto* ok = NewButton(this, "btnOK", "OK");
    ok->setDefault(true);
    auto* cancel = NewButton(this, "btnCancel", "Cancel");
    btnApply = NewButton(this, "btnApply", "&Apply");
    Describe(ok, "OK", "Save the options and close");
    Describe(cancel, "Cancel", "Close without saving what was not applied");
    Describe(btnApply, "Apply", "Save the options and stay");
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
    LoadOptions();
}

void TfrmOptions::LoadOptions() {
    const TAfterRunOptions options = tessaly::LoadOptions(SettingsFile);
    ckbDelWhenCanceled->setChecked(options.DelFileWhenCanceled);
    chkDeleteSource->setChecked(options.DeleteSourceWhenDone);
    chkOpenFolder->setChecked(options.OpenFolderWhenDone);
    chkShutdown->setChecked(options.ShunDownWhenDone);
    spnSimultaneous->setValue(options.SimultaneousConversions);
}

void TfrmOptions::SaveOptions() {
    TAfterRunOptions options;
    options.DelFileWhenCanceled = ckbDelWhenCanceled->isChecked();
    options.DeleteSourceWhenDone = chkDeleteSource->isChecked();
    options.OpenFolderWhenDone = chkOpenFolder->isChecked();
    options.ShunDownWhenDone = chkShutdown->isChecked();
    options.SimultaneousConversions = spnSimultaneous->value();
    tessaly::SaveOptions(SettingsFile, options);
}

bool TfrmOptions::Apply() {
    try {
        General->SaveSettings();
        SaveOptions();
    } catch (const std::exception& error) {
        if (ReportError)
            ReportError(error.what());
        return false;
    }
    return true;
}

void TfrmOptions::accept() {
    if (Apply())
        QDialog::accept();
}

} // namespace tessaly
