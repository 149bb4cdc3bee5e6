// The desktop converter: the main window over the engine, with the Qt previewer back end.
// tessaly [FILE...] adds the files as if dropped on the list ("Open with" of the desktop).
#include "app/QtBackends.h"
#include "app/QueueFile.h"
#include "app/SingleInstance.h"
#include "app/frm_Main.h"
#include "media/ModuleLoader.h"

#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <memory>

namespace {

// The hidden switch of the install test: quit once the window is on screen and its start
// checks are done; the status says whether the media libraries bound.
const QString QuitAfterStartSwitch = "--quit-after-start";

void QuitAfterStart(tessaly::TfrmMain& window) {
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll->stop();
        const bool bound =
            window.Logic().Component().LoadMediaLibraries(tessaly::DefaultLibraryFolder(), true);
        QCoreApplication::exit(bound ? 0 : 1);
    });
    // Started after the checks the window queued, so its first look comes after them.
    poll->start(20);
}

} // namespace

int main(int argc, char* argv[]) {
    // Past a file size limit, a write should fail with a text naming the file, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    tessaly::TApplication app(argc, argv);
    tessaly::SetPreviewBackend(std::make_shared<tessaly::TQtPreviewBackend>());
    bool quitAfterStart = false;
    QStringList files;
    // Qt has taken its own options out already.
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument == QuitAfterStartSwitch)
            quitAfterStart = true;
        else
            files << QFileInfo(argument).absoluteFilePath();
    }
    // A window already open takes the files; this start ends there.
    const QString instance = tessaly::InstanceServerName(tessaly::DefaultQueueFileName());
    if (!quitAfterStart && tessaly::HandOverToRunningWindow(instance, files))
        return 0;
    int result;
    {
        tessaly::TfrmMain window;
        // Later starts hand their files here; the window comes to the front.
        tessaly::TInstanceServer later(instance, [&window](const QStringList& more) {
            window.showNormal();
            window.raise();
            window.activateWindow();
            if (!more.isEmpty())
                window.AddFilesLater(more);
        });
        // The window's resources are registered now. The desktop file name ties the window to
        // the menu entry (its icon and name in Wayland's task lists).
        QApplication::setWindowIcon(QIcon(":/tessaly.svg"));
        QGuiApplication::setDesktopFileName("tessaly");
        window.show();
        if (!files.isEmpty())
            window.AddFilesLater(files);
        if (quitAfterStart)
            QuitAfterStart(window);
        result = app.exec();
    }
    // The window's tasks are gone; no preview can be asked for any more.
    tessaly::SetPreviewBackend(nullptr);
    return result;
}
