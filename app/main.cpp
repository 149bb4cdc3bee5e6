// The desktop converter: the main window over the engine, with the Qt previewer back end.
// tessaly [FILE...] adds the files as if dropped on the list ("Open with" of the desktop).
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/QtBackends.h"
#include "app/QueueFile.h"
#include "app/SingleInstance.h"
#include "app/frm_Main.h"
#include "media/ModuleLoader.h"
#include "media/Thumbnail.h"
#include "presets/XdgPaths.h"

#include "engine/EngineComponent.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/resource.h>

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

void DeclareOptions(QCommandLineParser& parser) {
    for (const tessaly::TWindowOption& option : tessaly::WindowOptions) {
        QStringList names{option.Long};
        if (*option.Short)
            names.prepend(option.Short);
        parser.addOption(QCommandLineOption(names, option.Help));
    }
    QCommandLineOption quit(QuitAfterStartSwitch.mid(2));
    quit.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(quit);
    parser.addPositionalArgument("FILE", tessaly::WindowOperandsHelp, tessaly::WindowOperands);
}

void PrintHelp() {
    std::printf("Usage: tessaly [OPTIONS] %s\n\n%s.\n\nOptions:\n", tessaly::WindowOperands,
                tessaly::WindowSummary);
    for (const tessaly::TWindowOption& option : tessaly::WindowOptions) {
        const std::string names =
            (*option.Short ? std::string("-") + option.Short + ", " : std::string()) + "--" +
            option.Long;
        std::printf("  %-20s %s\n", names.c_str(), option.Help);
    }
    std::printf("\nArguments:\n  %-20s %s\n", "FILE...", tessaly::WindowOperandsHelp);
}

// --help and --version answer on the terminal before the window is made, which needs a
// display; Qt's own options are still in the list then, so only these two are looked for.
bool AnsweredOnTheTerminal(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    DeclareOptions(parser);
    parser.parse(arguments);
    if (parser.isSet("help")) {
        PrintHelp();
        return true;
    }
    if (parser.isSet("version")) {
        std::printf("tessaly %s (engine %s)\n", TESSALY_VERSION,
                    tessaly::TEngineComponent::Version().c_str());
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    // Before any thread: the toolkit then uses the folders the rules give.
    tessaly::DropIgnoredXdgVariables();
    // Past a file size limit, a write should fail with a text naming the file, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    // A run of a long queue holds each queued row's source open: the soft limit of open files
    // (often 1 024) is raised to what the system allows this process.
    rlimit openFiles{};
    if (getrlimit(RLIMIT_NOFILE, &openFiles) == 0 && openFiles.rlim_cur < openFiles.rlim_max) {
        openFiles.rlim_cur = openFiles.rlim_max;
        setrlimit(RLIMIT_NOFILE, &openFiles);
    }
    if (AnsweredOnTheTerminal(argc, argv))
        return 0;
    tessaly::TApplication app(argc, argv);
    // Qt has taken its own options out by now: whatever option is left is a mistake.
    QCommandLineParser parser;
    DeclareOptions(parser);
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "tessaly: %s\nTry 'tessaly --help'.\n",
                     parser.errorText().toLocal8Bit().constData());
        return 2;
    }
    // The window speaks the desktop's language (LC_ALL, LC_MESSAGES, LANG) where it has it; what
    // is said on the terminal, the parser's complaints included, stays English.
    tessaly::InstallTranslations(QLocale::system());
    tessaly::SetPreviewBackend(std::make_shared<tessaly::TQtPreviewBackend>());
    // The rows' pictures outlive the session.
    tessaly::UseThumbnailCache(
        {tessaly::TessalyFolder(tessaly::TXdgFolder::Cache) + "/thumbnails"});
    const bool quitAfterStart = parser.isSet(QuitAfterStartSwitch.mid(2));
    QStringList files;
    for (const QString& argument : parser.positionalArguments())
        files << QFileInfo(argument).absoluteFilePath();
    // The queue moved from the configuration folder to the state folder.
    if (std::string error; !tessaly::MoveQueueFile(tessaly::FormerQueueFileName(),
                                                   tessaly::DefaultQueueFileName(), error))
        std::fprintf(stderr, "tessaly: %s\n", error.c_str());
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
        QGuiApplication::setDesktopFileName(TESSALY_APP_ID);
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
