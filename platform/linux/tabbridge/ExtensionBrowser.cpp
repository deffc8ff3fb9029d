#include "platform/linux/tabbridge/ExtensionBrowser.h"

#include <poll.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <cerrno>

#include "platform/ScriptingDelegate.h"
#include "platform/ScriptingException.h"
#include "platform/ScriptingStatus.h"
#include "platform/linux/tabbridge/StreamWrite.h"
#include "platform/linux/tabbridge/TabBridgeConnection.h"

namespace {

// A browser's answer with every tab of a large session stays far below this.
constexpr quint32 largestAnswer = 64 * 1024 * 1024;

QJsonObject parsedAnswer(const QByteArray& message) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw ScriptingException("the browser's answer is not a JSON object");
    }
    return document.object();
}

QJsonValue field(const QJsonObject& answer, const QString& name) {
    if (answer.contains(QStringLiteral("error"))) {
        throw ScriptingException(answer.value(QStringLiteral("error")).toString().toStdString());
    }
    return answer.value(name);
}

ScriptedTab scriptedTab(const QJsonValue& value) {
    if (!value.isObject()) {
        throw ScriptingException("a tab is not a JSON object");
    }
    const QJsonObject tab = value.toObject();
    return ScriptedTab{tab.value(QStringLiteral("url")).toVariant(),
                       tab.value(QStringLiteral("title")).toVariant()};
}

QJsonObject windowRequest(const char* method, qint64 window) {
    return QJsonObject{{QStringLiteral("method"), QString::fromLatin1(method)},
                       {QStringLiteral("window"), window}};
}

}  // namespace

ExtensionBrowser::ExtensionBrowser(QString socketPath, qint64 browserProcessID)
    : socketPath_(std::move(socketPath)),
      browserProcessID_(browserProcessID),
      decoder_(largestAnswer) {}

QList<qint64> ExtensionBrowser::windows() {
    const std::optional<QJsonObject> answer =
        request(QJsonObject{{QStringLiteral("method"), QStringLiteral("windows")}});
    if (!answer) {
        return {};
    }
    const QJsonValue windows = field(*answer, QStringLiteral("windows"));
    if (!windows.isArray()) {
        throw ScriptingException("the browser's windows are not a list");
    }
    QList<qint64> ids;
    for (const QJsonValue& window : windows.toArray()) {
        if (!window.isDouble()) {
            throw ScriptingException("a window identifier is not a number");
        }
        ids.append(window.toInteger());
    }
    return ids;
}

QList<ScriptedTab> ExtensionBrowser::tabs(qint64 window) {
    const std::optional<QJsonObject> answer = request(windowRequest("tabs", window));
    if (!answer) {
        return {};
    }
    const QJsonValue tabs = field(*answer, QStringLiteral("tabs"));
    if (!tabs.isArray()) {
        throw ScriptingException("a window's tabs are not a list");
    }
    QList<ScriptedTab> scripted;
    for (const QJsonValue& tab : tabs.toArray()) {
        scripted.append(scriptedTab(tab));
    }
    return scripted;
}

std::optional<ScriptedTab> ExtensionBrowser::activeTab(qint64 window) {
    const std::optional<QJsonObject> answer = request(windowRequest("activeTab", window));
    if (!answer) {
        return std::nullopt;
    }
    const QJsonValue tab = field(*answer, QStringLiteral("tab"));
    if (tab.isNull()) {
        return std::nullopt;
    }
    return scriptedTab(tab);
}

std::optional<QJsonObject> ExtensionBrowser::request(QJsonObject message) {
    if (!connected()) {
        fail(ScriptingStatus::refused);
        return std::nullopt;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    message.insert(QStringLiteral("id"), id);
    const QByteArray framed =
        FrameDecoder::frame(QJsonDocument(message).toJson(QJsonDocument::Compact));
    QJsonObject answer;
    const Wait wait = writeAll(socket_->get(), framed) ? awaitAnswer(id, answer) : Wait::closed;
    if (wait == Wait::answered) {
        return answer;
    }
    if (wait == Wait::closed) {
        // The host ended: the extension is no longer connected in that profile.
        socket_.reset();
        refused_ = true;
    }
    fail(wait == Wait::closed ? ScriptingStatus::refused : ScriptingStatus::timedOut);
    return std::nullopt;
}

bool ExtensionBrowser::connected() {
    if (!socket_ && !refused_) {
        socket_ = connectToTabBridge(socketPath_, browserProcessID_);
        refused_ = !socket_;
    }
    return socket_ != nullptr;
}

// Answers to earlier requests that timed out may still come: only this request's answer counts.
ExtensionBrowser::Wait ExtensionBrowser::awaitAnswer(const QString& id, QJsonObject& answer) {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        while (const std::optional<QByteArray> message = decoder_.next()) {
            answer = parsedAnswer(*message);
            if (answer.value(QStringLiteral("id")).toString() == id) {
                return Wait::answered;
            }
        }
        if (decoder_.broken()) {
            throw ScriptingException("the browser's answer is too long");
        }
        Wait wait = Wait::answered;
        if (!receive(deadline, wait)) {
            return wait;
        }
    }
}

// Waits for more bytes until the deadline; false with the reason when none can come.
bool ExtensionBrowser::receive(std::chrono::steady_clock::time_point deadline, Wait& wait) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        wait = Wait::timedOut;
        return false;
    }
    pollfd watched{socket_->get(), POLLIN, 0};
    const int ready = ::poll(&watched, 1, int(left.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return true;  // the deadline is looked at again
    }
    if (ready < 0) {
        wait = Wait::closed;
        return false;
    }
    char chunk[65536];
    const ssize_t got = ::read(socket_->get(), chunk, sizeof chunk);
    if (got > 0) {
        decoder_.append(chunk, got);
        return true;
    }
    if (got < 0 && errno == EINTR) {
        return true;
    }
    wait = Wait::closed;
    return false;
}

void ExtensionBrowser::fail(qint64 code) {
    if (delegate_) {
        delegate_->eventDidFail(code);
    }
}
