// One window per user session: a later start of the program hands its files to the window
// that runs (over a local socket only this user can open) and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <string>

namespace tessaly {

// The socket of the window that keeps this queue file, in the user's runtime folder.
QString InstanceServerName(const std::string& queueFile);
// Gives the files to the running window of that name; true when one took them.
bool HandOverToRunningWindow(const QString& name, const QStringList& files);

// The running window's end: each later start's files reach onFiles (empty: just show it).
class TInstanceServer : public QObject {
    Q_OBJECT
public:
    TInstanceServer(const QString& name, std::function<void(const QStringList&)> onFiles,
                    QObject* parent = nullptr);
    bool Listening() const { return Server.isListening(); }

private:
    void Accept();

    QLocalServer Server;
    std::function<void(const QStringList&)> OnFiles;
};

} // namespace tessaly
