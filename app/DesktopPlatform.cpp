// What the window needs of the desktop: its dialogs, the trash, the file manager, powering off,
// and the session's notifications, taskbar and sleep inhibit.
#include "app/DesktopSession.h"
#include "app/frm_Main.h"
#include "app/frm_Shutdown.h"

#include "app/formats/frm_About.h"
#include "app/formats/frm_ConvertOptions.h"
#include "app/formats/frm_Options.h"
#include "presets/untCommon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QUrl>
#include <QVBoxLayout>

namespace tessaly {

// The open dialog's file type descriptions, translated where the dialog shows them.
[[maybe_unused]] const char* const OpenDialogKinds[] = {
    QT_TRANSLATE_NOOP(
        "TOpenDialog",
        "Video files "
        "(*.avi;*.mpeg;*.mpg;*.wmv;*.qt;*.mpm;*.mpv;*.mpa;*.mov;*.dvr-ms;*.mp3;*.ac3;*.aac;*.m4a)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "AVI files (*.avi)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "MPEG files (*.mpeg;*.mpg;*.mpm;*.mpv;*.mpa)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "WMV files (*.wmv;*.asf;*.wma)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "Quick Time files (*.qt;*.mov)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "MPEG-4 files (*.mp4;*.3gp;*.3g2)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "VOB files (*.vob)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "Microsoft Recorded TV Show (*.dvr-ms)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "Audio files (*.mp3;*.ac3;*.aac;*.m4a)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "All media files"),
    QT_TRANSLATE_NOOP("TOpenDialog", "Matroska files (*.mkv;*.mka)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "WebM files (*.webm)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "MPEG-TS/M2TS files (*.ts;*.m2ts;*.mts)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "3GP files (*.3gp;*.3g2)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "Flash Video files (*.flv)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "FLAC files (*.flac)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "Opus files (*.opus)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "Ogg files (*.ogg;*.oga;*.ogv)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "WAV files (*.wav)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "M4A/AAC files (*.m4a;*.aac)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "MP3 files (*.mp3)"),
    QT_TRANSLATE_NOOP("TOpenDialog", "All files (*.*)"),
};

// The filter is a chain of description|patterns pairs. "WMV files (*.wmv;*.asf)|*.wmv;*.asf"
// becomes "WMV files (*.wmv;*.asf) (*.wmv *.asf)", with the description translated and the
// patterns separated by spaces as Qt expects.
QStringList QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList filters;
    // Stepping by pairs drops a last description that has no patterns; an empty filter splits into
    // one part and gives an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        // The dialog hides the last parenthesised group and filters by it.
        filters << QCoreApplication::translate("TOpenDialog", parts[i].toUtf8().constData()) +
                       " (" + patterns + ")";
    }
    return filters;
}

// Fills a table of callbacks for the window's logic to call. Those that open a dialog keep owner
// as a bare pointer, so they must not be called once that widget is gone.
TMainPlatform TfrmMain::DesktopPlatform(QWidget* owner) {
    TMainPlatform platform;
    platform.ShowMessage = [owner](QMessageBox::Icon icon, const QString& text) {
        // Not modal: a failed task's box stays while the run goes on. Over a dialog that is
        // open (the output-format dialog of an Add), it belongs to that dialog, in front of it
        // and answerable while it is open.
        QWidget* over = QApplication::activeModalWidget();
        // On the heap, since show returns at once and the box outlives this call; WA_DeleteOnClose
        // frees it when the user closes it.
        auto* box = new QMessageBox(icon, QString::fromStdString(ApplicationTitle), text,
                                    QMessageBox::Ok, over ? over : owner);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        box->raise();
    };
    platform.OpenFile = [owner](const QString& title, const QString& filter, QStringList& files) {
        // The desktop's own chooser where it has one; Qt's shows each description as written.
        QFileDialog dialog(owner, title);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setOptions(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(QtNameFilters(filter));
        // A cancelled dialog leaves the caller's list untouched.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        files = dialog.selectedFiles();
        return true;
    };
    // The probe, file count and tree root are set before exec, so the dialog has them while it is
    // open. The options are written only after it is accepted: on cancel, in, out and choice stay
    // as they were.
    platform.ChooseOutputFormat = [owner](TAVProbe& probe, TInputOptions& in, TOutputOptions& out,
                                          TFormatChoice& choice) {
        TfrmConvertOptions dialog(owner);
        dialog.SetProbe(&probe);
        dialog.SetFileCount(choice.Files);
        dialog.Controller().TreeRoot = choice.TreeRoot;
        if (dialog.exec() != QDialog::Accepted)
            return false;
        dialog.Controller().BuildOutputOptions(out);
        dialog.Controller().BuildInputOptions(in);
        // Repeat is set only when the user wants the same choice for the other files; otherwise
        // the caller's value stands.
        if (dialog.ApplyToAll())
            choice.Repeat = dialog.Controller().Repeater();
        return true;
    };
    // Returns a handle that owns the waiting dialog: it stays up until the last copy of the handle
    // is dropped. The range 0 to 0 shows a busy bar without a percentage.
    platform.ShowWaiting = [owner](const QString& text, std::function<void()> cancel) {
        auto* dialog = new QProgressDialog(
            text, QCoreApplication::translate("tessaly::TfrmMain", "Cancel"), 0, 0, owner);
        dialog->setWindowTitle(QString::fromStdString(ApplicationTitle));
        dialog->setWindowModality(Qt::ApplicationModal);
        // Without this the dialog would hold back for Qt's own delay before showing.
        dialog->setMinimumDuration(0);
        // With both off the dialog does not hide itself on reaching an end; the handle decides
        // when it goes.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        // The dialog is also the connection's context, so cancel cannot be called after it is
        // deleted.
        QObject::connect(dialog, &QProgressDialog::canceled, dialog, std::move(cancel));
        dialog->show();
        return std::shared_ptr<void>(dialog, [](void* shown) {
            // Hidden now; gone once the event that may be calling it has returned.
            auto* waiting = static_cast<QProgressDialog*>(shown);
            waiting->hide();
            waiting->deleteLater();
        });
    };
    // No is the default: Enter never throws away hours of work.
    platform.Confirm = [owner](const QString& text) {
        // Only a clicked Yes compares equal, so closing the box in another way counts as a
        // refusal.
        return QMessageBox::question(owner, QString::fromStdString(ApplicationTitle), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    // exec runs until the dialog is closed, so it can live on the stack; the layout, view and
    // buttons are its children and go with it.
    platform.ShowText = [owner](const QString& title, const QString& text) {
        QDialog dialog(owner);
        dialog.setWindowTitle(title);
        auto* layout = new QVBoxLayout(&dialog);
        auto* view = new QPlainTextEdit(text, &dialog);
        view->setReadOnly(true);
        // Long lines stay whole and scroll sideways.
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(view);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
        // A Close button has the reject role, so it raises rejected and not accepted.
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        dialog.resize(640, 400);
        dialog.exec();
    };
    platform.ShowOptions = [owner] {
        TfrmOptions dialog(owner);
        dialog.exec();
    };
    platform.ShowAbout = [owner] {
        TfrmAbout dialog(owner);
        dialog.exec();
    };
    // The caller learns only whether the file went; the reason ends up in the log.
    platform.MoveToTrash = [](const QString& path) {
        QString error;
        if (MoveToTrash(path, error))
            return true;
        qWarning().noquote() << "Cannot move" << path << "to the trash:" << error;
        return false;
    };
    platform.OpenFolder = [](const QString& folder) {
        // fromLocalFile keeps characters such as # and % as part of the path, where parsing the
        // string as a URL would give them a meaning.
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    platform.PowerOff = [owner] {
        // The power-off request is handed over as a function and not called here; the dialog
        // decides about it.
        TfrmShutdown dialog(RequestSystemPowerOff, 30, owner);
        dialog.exec();
    };
    // Making the session connects to no bus yet; that waits for its first call.
    platform.Session = std::make_shared<TDBusDesktopSession>();
    return platform;
}

} // namespace tessaly
