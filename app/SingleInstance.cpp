#include "app/SingleInstance.h"

#include "presets/XdgPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tessaly {

namespace {

constexpr int WaitMs = 2000;

} // namespace

QString InstanceServerName(const std::string& queueFile) {
    // Without a runtime folder, the toolkit's own (a private folder under /tmp), else /tmp.
    QString folder = QString::fromStdString(XdgFolderPath(TXdgFolder::Runtime));
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!QDir::isAbsolutePath(folder))
        folder = QDir::tempPath();
    const QByteArray key = QCryptographicHash::hash(
        QFileInfo(QString::fromStdString(queueFile)).absoluteFilePath().toUtf8(),
        QCryptographicHash::Sha256);
    return QDir(folder).filePath("tessaly-" + QString::fromLatin1(key.toHex().left(16)));
}

bool HandOverToRunningWindow(const QString& name, const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(WaitMs))
        return false;
    // A path a line; an empty line ends the list.
    QByteArray message;
    for (const QString& file : files)
        message += file.toUtf8() + '\n';
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(WaitMs))
        return false;
    // Taken when the window has read it all and closed its end.
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(WaitMs) ||
           socket.state() == QLocalSocket::UnconnectedState;
}

TInstanceServer::TInstanceServer(const QString& name,
                                 std::function<void(const QStringList&)> onFiles, QObject* parent)
    : QObject(parent), OnFiles(std::move(onFiles)) {
    // Only this user may hand files over.
    Server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!Server.listen(name) && Server.serverError() == QAbstractSocket::AddressInUseError) {
        // A socket left by a window that died: no one answers it any more.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (!probe.waitForConnected(WaitMs)) {
            QLocalServer::removeServer(name);
            Server.listen(name);
        }
    }
    connect(&Server, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
}

void TInstanceServer::Accept() {
    while (QLocalSocket* socket = Server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // The list is whole once its empty line has come.
            const QByteArray text = socket->peek(socket->bytesAvailable());
            if (!text.endsWith("\n\n") && text != "\n")
                return;
            QStringList files;
            for (const QByteArray& line : socket->readAll().split('\n'))
                if (!line.isEmpty())
                    files << QString::fromUtf8(line);
            socket->disconnectFromServer();
            if (OnFiles)
                OnFiles(files);
        });
    }
}

} // namespace tessaly
