// What a run tells the desktop: a notification when it ends, the taskbar's progress, and that
// the machine must not fall asleep while it converts. The window's logic calls these; tests
// replace them with recorders.
#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

// How a run's rows ended.
struct TRunSummary {
    int Converted = 0;
    int Failed = 0;
    int Stopped = 0;
};

// "3 files converted, 1 failed": the failed and stopped parts only when there are any.
QString RunSummaryText(const TRunSummary& summary);

// Moves a file to the desktop's trash. Its folders ($XDG_DATA_HOME/Trash/files and info) are
// made first where missing, for the user alone: without them the file would land in a "trash"
// made in the current folder. False, with the reason, when the file stays where it is.
bool MoveToTrash(const QString& path, QString& error);

// The null session: the desktop is told nothing.
class TDesktopSession {
public:
    virtual ~TDesktopSession() = default;
    // Keeps the machine from idle sleep; the caller matches every Inhibit with one Release.
    virtual void Inhibit() {}
    virtual void Release() {}
    // The share done, 0..1, shown on the program's taskbar entry; HideProgress takes it away.
    virtual void SetProgress(double fraction) { (void)fraction; }
    virtual void HideProgress() {}
    virtual void Notify(const QString& summary, const QString& body) {
        (void)summary;
        (void)body;
    }
};

// The freedesktop services over D-Bus. Calls never block the window: replies are handled when
// they arrive. A missing bus or service costs one log line per kind, never a message box.
class TDBusDesktopSession : public QObject, public TDesktopSession {
public:
    // The desktop's session and system buses, connected on first use.
    TDBusDesktopSession();
    // Given buses (tests start their own); the system bus is where logind is looked for.
    TDBusDesktopSession(const QDBusConnection& sessionBus, const QDBusConnection& systemBus);
    ~TDBusDesktopSession() override;

    void Inhibit() override;
    void Release() override;
    void SetProgress(double fraction) override;
    void HideProgress() override;
    void Notify(const QString& summary, const QString& body) override;

    static const char* const LauncherPath;
    static const char* const ApplicationUri;

private:
    // One Inhibit's state: its reply may come after the Release.
    struct TInhibitor {
        bool Released = false;
        std::optional<uint> Cookie;   // the session's screen saver
        QDBusUnixFileDescriptor Lock; // logind's: closing it ends the inhibit
    };

    QDBusConnection SessionBus();
    QDBusConnection SystemBus();
    // The call without waiting; done runs on this thread when the reply or error comes.
    void CallAsync(QDBusConnection bus, const QDBusMessage& call,
                   std::function<void(const QDBusPendingCall&)> done);
    void InhibitWithLogind(const std::shared_ptr<TInhibitor>& inhibitor);
    void UnInhibit(uint cookie);
    void SendLauncherUpdate(double fraction, bool visible);
    void LogOnce(bool& logged, const QString& text);

    std::optional<QDBusConnection> Session, System;
    std::shared_ptr<TInhibitor> Current;
    bool InhibitLogged = false, NotifyLogged = false;
};

} // namespace tessaly
