#include "app/DesktopSession.h"

#include "presets/XdgPaths.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(DesktopLog, "tessaly.desktop")

const char* const AppName = "Tessaly";
const char* const InhibitReason = QT_TRANSLATE_NOOP("TRunReporter", "Converting videos");

QString Counted(int count, const QString& what) {
    return QString("%1 %2").arg(count).arg(what);
}

QDBusMessage ScreenSaverCall(const char* method) {
    return QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver",
                                          "/org/freedesktop/ScreenSaver",
                                          "org.freedesktop.ScreenSaver", method);
}

// Makes the folder and its missing parents, each for the user alone; false with the reason.
bool MakePrivateFolder(const std::filesystem::path& folder, QString& error) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        const auto isFolder = [&made] {
            struct stat info {};
            return ::stat(made.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        };
        if (isFolder())
            continue;
        // The mode is set again past the umask. Another program may make it at the same time.
        const bool madeHere = ::mkdir(made.c_str(), 0700) == 0;
        if (madeHere ? ::chmod(made.c_str(), 0700) == 0 : errno == EEXIST && isFolder())
            continue;
        error = QString::fromStdString(made.string()) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool MoveToTrash(const QString& path, QString& error) {
    // The toolkit finds the trash by itself: the move goes ahead only where it agrees with the
    // rules (a relative XDG_DATA_HOME, left in the environment, would put it in the current
    // folder).
    const QString data = QString::fromStdString(XdgFolderPath(TXdgFolder::Data));
    if (!QDir::isAbsolutePath(data) ||
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) !=
            QDir::cleanPath(data)) {
        error = "there is no folder for the trash";
        return false;
    }
    for (const char* part : {"/Trash/files", "/Trash/info"})
        if (!MakePrivateFolder((data + part).toStdString(), error)) {
            error = "the trash cannot be made: " + error;
            return false;
        }
    QFile file(path);
    if (!file.moveToTrash()) {
        error = file.errorString();
        return false;
    }
    return true;
}

QString RunSummaryText(const TRunSummary& summary) {
    QString text = Counted(summary.Converted,
                           summary.Converted == 1
                               ? QCoreApplication::translate("TRunReporter", "file converted")
                               : QCoreApplication::translate("TRunReporter", "files converted"));
    if (summary.Failed > 0)
        text +=
            ", " + Counted(summary.Failed, QCoreApplication::translate("TRunReporter", "failed"));
    if (summary.Stopped > 0)
        text +=
            ", " + Counted(summary.Stopped, QCoreApplication::translate("TRunReporter", "stopped"));
    return text;
}

const char* const TDBusDesktopSession::LauncherPath = "/com/tessaly/LauncherEntry";
// The menu entry's name: the desktop matches taskbar entries and notifications to it.
const char* const TDBusDesktopSession::ApplicationUri = "application://" TESSALY_APP_ID ".desktop";

TDBusDesktopSession::TDBusDesktopSession() = default;

TDBusDesktopSession::TDBusDesktopSession(const QDBusConnection& sessionBus,
                                         const QDBusConnection& systemBus)
    : Session(sessionBus), System(systemBus) {}

// An inhibit still held here goes with the connection: the bus drops a cookie whose owner
// left, and logind's lock is a descriptor that closes with us.
TDBusDesktopSession::~TDBusDesktopSession() = default;

QDBusConnection TDBusDesktopSession::SessionBus() {
    if (!Session)
        Session = QDBusConnection::sessionBus();
    return *Session;
}

QDBusConnection TDBusDesktopSession::SystemBus() {
    if (!System)
        System = QDBusConnection::systemBus();
    return *System;
}

void TDBusDesktopSession::LogOnce(bool& logged, const QString& text) {
    if (logged)
        return;
    logged = true;
    qCInfo(DesktopLog).noquote() << text;
}

void TDBusDesktopSession::Inhibit() {
    // A second Inhibit without a Release would leak the first; the caller never does that,
    // and if it did the newer one wins and the older is let go.
    Release();
    auto inhibitor = std::make_shared<TInhibitor>();
    Current = inhibitor;
    // The session's screen saver first: it needs no privilege and its inhibit also keeps the
    // screen on; logind on the system bus where there is none.
    QDBusMessage call = ScreenSaverCall("Inhibit");
    call << QString(AppName) << QCoreApplication::translate("TRunReporter", InhibitReason);
    CallAsync(SessionBus(), call, [this, inhibitor](const QDBusPendingCall& done) {
        const QDBusPendingReply<uint> reply = done;
        if (reply.isError())
            InhibitWithLogind(inhibitor);
        else if (inhibitor->Released)
            UnInhibit(reply.value());
        else
            inhibitor->Cookie = reply.value();
    });
}

void TDBusDesktopSession::CallAsync(QDBusConnection bus, const QDBusMessage& call,
                                    std::function<void(const QDBusPendingCall&)> done) {
    if (!bus.isConnected()) {
        // Qt gives no reply at all for a call on a dead connection.
        const QDBusError error = bus.lastError().isValid()
                                     ? bus.lastError()
                                     : QDBusError(QDBusError::Disconnected, "no D-Bus connection");
        done(QDBusPendingCall::fromError(error));
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                done(*w);
            });
}

void TDBusDesktopSession::InhibitWithLogind(const std::shared_ptr<TInhibitor>& inhibitor) {
    if (inhibitor->Released)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("idle:sleep") << QString(AppName)
         << QCoreApplication::translate("TRunReporter", InhibitReason) << QString("block");
    CallAsync(SystemBus(), call, [this, inhibitor](const QDBusPendingCall& done) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = done;
        if (reply.isError())
            LogOnce(InhibitLogged,
                    "Cannot keep the machine awake during the run: " + reply.error().message());
        else if (!inhibitor->Released) // else the descriptor closes as the reply goes
            inhibitor->Lock = reply.value();
    });
}

void TDBusDesktopSession::UnInhibit(uint cookie) {
    QDBusMessage call = ScreenSaverCall("UnInhibit");
    call << cookie;
    SessionBus().send(call);
}

void TDBusDesktopSession::Release() {
    if (!Current)
        return;
    Current->Released = true;
    if (Current->Cookie)
        UnInhibit(*Current->Cookie);
    // logind's descriptor closes with its record.
    Current.reset();
}

void TDBusDesktopSession::SendLauncherUpdate(double fraction, bool visible) {
    QDBusMessage signal =
        QDBusMessage::createSignal(LauncherPath, "com.canonical.Unity.LauncherEntry", "Update");
    QVariantMap properties;
    properties["progress"] = std::clamp(fraction, 0.0, 1.0);
    properties["progress-visible"] = visible;
    signal << QString(ApplicationUri) << properties;
    // A signal nobody listens to is not an error: most desktops have no such taskbar.
    SessionBus().send(signal);
}

void TDBusDesktopSession::SetProgress(double fraction) {
    SendLauncherUpdate(fraction, true);
}

void TDBusDesktopSession::HideProgress() {
    SendLauncherUpdate(0, false);
}

void TDBusDesktopSession::Notify(const QString& summary, const QString& body) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    hints["desktop-entry"] = QString(TESSALY_APP_ID);
    call << QString(AppName) << uint(0) << QString(TESSALY_APP_ID) << summary << body
         << QStringList() << hints << int(-1);
    CallAsync(SessionBus(), call, [this](const QDBusPendingCall& done) {
        if (done.isError())
            LogOnce(NotifyLogged, "Cannot show a desktop notification: " + done.error().message());
    });
}

} // namespace tessaly
