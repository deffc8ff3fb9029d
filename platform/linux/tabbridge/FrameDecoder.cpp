#include "platform/linux/tabbridge/FrameDecoder.h"

#include <cstring>

QByteArray FrameDecoder::frame(const QByteArray& message) {
    const auto length = static_cast<quint32>(message.size());
    QByteArray framed(reinterpret_cast<const char*>(&length), sizeof length);
    framed.append(message);
    return framed;
}

std::optional<QByteArray> FrameDecoder::next() {
    quint32 length = 0;
    if (broken_ || buffer_.size() < qsizetype(sizeof length)) {
        return std::nullopt;
    }
    std::memcpy(&length, buffer_.constData(), sizeof length);
    if (length > largest_) {
        broken_ = true;
        return std::nullopt;
    }
    if (buffer_.size() < qsizetype(sizeof length + length)) {
        return std::nullopt;
    }
    QByteArray message = buffer_.mid(sizeof length, length);
    buffer_.remove(0, sizeof length + length);
    return message;
}
