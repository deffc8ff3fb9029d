#include "app/LaunchRelay.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

// A hand-off is a few short addresses; anything longer is not one.
constexpr qint64 maxMessage = 16 * 1024;
constexpr int handOffMilliseconds = 2000;
// How often an instance that waits for the one before it asks whether that one is gone.
constexpr int releaseProbeMilliseconds = 200;

}  // namespace

LaunchRelay::LaunchRelay(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

LaunchRelay::~LaunchRelay() = default;

QString LaunchRelay::defaultName() {
    // The runtime folder is the user's own (mode 0700): no other user can take the name.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder + QStringLiteral("/") + QStringLiteral(VORNIC_BUNDLE_ID) +
           QStringLiteral(".launch");
}

bool LaunchRelay::handOff(const QStringList& links) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(handOffMilliseconds)) {
        return false;
    }
    QByteArray message;
    for (const QString& link : links) {
        message += link.toUtf8() + '\n';
    }
    // An empty line ends the message, so that the running instance knows it has all of it.
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(handOffMilliseconds)) {
        return false;
    }
    // The running instance closes the connection once it has the message.
    socket.waitForDisconnected(handOffMilliseconds);
    return true;
}

bool LaunchRelay::waitForRelease(int waitMilliseconds) const {
    const QDeadlineTimer deadline(waitMilliseconds);
    while (answers()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(releaseProbeMilliseconds);
    }
    return true;
}

std::unique_ptr<QLockFile> LaunchRelay::decide(int waitMilliseconds) const {
    auto lock = std::make_unique<QLockFile>(name_ + QStringLiteral(".lock"));
    // A lock left by a launch that died is taken over (QLockFile checks its process).
    if (!lock->tryLock(waitMilliseconds)) {
        return nullptr;
    }
    return lock;
}

bool LaunchRelay::listen() {
    // With access options Qt moves its new socket over any file of the same name, so the
    // socket of a running instance has to be spared here.
    if (answers()) {
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket left behind by an instance that ended without removing it is stale.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            delete server_;
            server_ = nullptr;
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &LaunchRelay::accept);
    return true;
}

void LaunchRelay::close() {
    delete server_;
    server_ = nullptr;
}

bool LaunchRelay::answers() const {
    QLocalSocket probe;
    probe.connectToServer(name_);
    return probe.waitForConnected(handOffMilliseconds);
}

void LaunchRelay::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A launch that never finishes its message is dropped.
        QTimer::singleShot(handOffMilliseconds, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maxMessage) {
                socket->abort();
                return;
            }
            const QByteArray buffered = socket->peek(socket->bytesAvailable());
            if (!buffered.endsWith("\n\n") && buffered != "\n") {
                return;
            }
            QStringList links;
            for (const QByteArray& line : socket->readAll().split('\n')) {
                if (!line.isEmpty()) {
                    links << QString::fromUtf8(line);
                }
            }
            socket->disconnectFromServer();
            emit opened(links);
        });
    }
}
