#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

// One piece of a streamed request body: bytes held in memory, or the whole of a file on disk.
struct HttpBodyPiece {
    QByteArray bytes;
    QString file;  // when not empty, the piece is this file's content and `bytes` is unused

    static HttpBodyPiece ofBytes(QByteArray bytes) { return {std::move(bytes), {}}; }
    static HttpBodyPiece ofFile(QString path) { return {{}, std::move(path)}; }
};

// One request as the service client hands it to its HTTP session.
struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;  // sent in this order
    std::optional<QByteArray> data;                // the body, when `stream` is empty
    QList<HttpBodyPiece> stream;  // the body read from these pieces in order, files from disk
    // Given up when no byte has moved either way for this long.
    std::chrono::milliseconds silence = std::chrono::seconds(60);
    // Given up when the exchange as a whole takes longer.
    std::chrono::milliseconds whole = std::chrono::seconds(10800);
    // When not empty, the answer's body is written to this file (made anew) instead of memory.
    QString saveTo;
    // The answer's body may not be longer: one announced longer is refused before it comes,
    // one that grows past it is cut off. Either ends as a TransportError.
    std::optional<qint64> bodyLimit;
    // Redirects followed to a secure address, at most this many; none by default, so that a
    // redirect reaches the caller as the answer.
    int redirects = 0;
};

// The service's answer: its status and the whole body.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};
