#pragma once

#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <functional>

#include "platform/Workspace.h"

// A browser that does what the user does on the sign-in page: `onPage` decides what happens
// with each page it is asked to open (by default nothing, as if the user walked away). Every
// settings pane is there unless listed in `withoutSettings`.
class FakeWorkspace : public Workspace {
public:
    bool openUrl(const QUrl& url) override {
        opened << url;
        return onPage ? onPage(url) : opens;
    }
    void activateApplication() override { ++activations; }
    bool hasSystemSettings(SettingsPane pane) override { return !withoutSettings.contains(pane); }
    bool openSystemSettings(SettingsPane pane) override {
        settingsOpened << pane;
        return hasSystemSettings(pane);
    }

    // Sends the browser's redirect to the listener named in the page's fragment.
    static void callBack(const QUrl& page, const QString& code) {
        const QUrlQuery fragment(page.fragment());
        const quint16 port = fragment.queryItemValue("port").toUShort();
        const QByteArray request = "GET /callback?code=" + code.toUtf8() +
                                   "&state=" + fragment.queryItemValue("state").toUtf8() +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        auto* socket = new QTcpSocket();
        QObject::connect(socket, &QTcpSocket::connected, socket,
                         [socket, request] { socket->write(request); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->connectToHost(QHostAddress::LocalHost, port);
    }

    QList<QUrl> opened;
    QList<SettingsPane> withoutSettings;  // panes this desktop lacks
    QList<SettingsPane> settingsOpened;
    bool opens = true;
    int activations = 0;
    std::function<bool(const QUrl&)> onPage;
};
