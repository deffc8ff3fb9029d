#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>

#include "platform/ScriptableBrowser.h"
#include "platform/base/OwnedFd.h"
#include "platform/linux/tabbridge/FrameDecoder.h"

// One profile of a Chromium-family browser scripted through our extension: each read is one
// request over the socket of the native-messaging host that the extension keeps running there. A
// host that is not there (or not trusted) reads as a refusal.
class ExtensionBrowser : public ScriptableBrowser {
public:
    ExtensionBrowser(QString socketPath, qint64 browserProcessID);

    void setDelegate(ScriptingDelegate* delegate) override { delegate_ = delegate; }
    void setTimeout(std::chrono::milliseconds timeout) override { timeout_ = timeout; }

    QList<qint64> windows() override;
    QList<ScriptedTab> tabs(qint64 window) override;
    std::optional<ScriptedTab> activeTab(qint64 window) override;

private:
    enum class Wait { answered, timedOut, closed };

    // The answer to one request; nothing when the request failed (reported to the delegate).
    std::optional<QJsonObject> request(QJsonObject message);
    bool connected();
    Wait awaitAnswer(const QString& id, QJsonObject& answer);
    bool receive(std::chrono::steady_clock::time_point deadline, Wait& wait);
    void fail(qint64 code);

    QString socketPath_;
    qint64 browserProcessID_;
    ScriptingDelegate* delegate_ = nullptr;
    std::chrono::milliseconds timeout_{2000};
    std::unique_ptr<OwnedFd> socket_;
    bool refused_ = false;
    FrameDecoder decoder_;
};
