#pragma once

#include <QByteArray>
#include <optional>

// The framing of native messaging: each message is its length (4 bytes, native byte order)
// followed by that many bytes of UTF-8 JSON. Our host and the application speak it too.
class FrameDecoder {
public:
    explicit FrameDecoder(quint32 largest) : largest_(largest) {}

    static QByteArray frame(const QByteArray& message);

    void append(const char* data, qsizetype size) { buffer_.append(data, size); }
    // The next whole message, if one has arrived.
    std::optional<QByteArray> next();
    // Part of a message has arrived and waits for the rest.
    bool pending() const { return !buffer_.isEmpty(); }
    // A length above the largest accepted: the stream cannot be trusted any more.
    bool broken() const { return broken_; }

private:
    QByteArray buffer_;
    quint32 largest_;
    bool broken_ = false;
};
