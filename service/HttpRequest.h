#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

// One request as the service client hands it to its HTTP session.
struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;  // sent in this order
    std::optional<QByteArray> data;                // the body, when no file is given
    QString file;                                  // streamed from disk as the body
    int idleSeconds = 60;                          // given up when nothing moves for this long
    int wholeSeconds = 10800;  // given up when the exchange as a whole takes longer
};

// The service's answer: its status and the whole body.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};
