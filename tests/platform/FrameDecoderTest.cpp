/*
 * Feeds streams built with frame() to a decoder and drains it, checking that messages survive any
 * split and that an oversized length breaks it.
 */
#include <gtest/gtest.h>

#include <QList>

#include "platform/linux/tabbridge/FrameDecoder.h"

namespace {

QList<QByteArray> drain(FrameDecoder& decoder) {
    QList<QByteArray> messages;
    // Only an empty optional ends the loop; a message of zero bytes still counts as one.
    while (std::optional<QByteArray> message = decoder.next()) {
        messages.append(*message);
    }
    return messages;
}

// Messages arrive in pieces of any size, several at once or split anywhere, even in the length.
TEST(FrameDecoder, ReassemblesMessagesFromAnyPieces) {
    const QList<QByteArray> sent{R"({"id":"1"})", "", R"({"tabs":[]})"};
    QByteArray stream;
    for (const QByteArray& message : sent) {
        stream += FrameDecoder::frame(message);
    }
    for (qsizetype piece = 1; piece <= stream.size(); ++piece) {
        FrameDecoder decoder(1024);
        QList<QByteArray> received;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            // mid() stops at the end of the stream, so the last piece may be shorter.
            const QByteArray part = stream.mid(at, piece);
            decoder.append(part.constData(), part.size());
            received += drain(decoder);
        }
        EXPECT_EQ(received, sent) << "pieces of " << piece;
        EXPECT_FALSE(decoder.broken());
    }
}

TEST(FrameDecoder, RefusesALengthAboveTheLargest) {
    // The limit is inclusive: eight bytes pass, nine break the decoder, and the message before
    // them is still delivered.
    FrameDecoder decoder(8);
    const QByteArray stream = FrameDecoder::frame("12345678") + FrameDecoder::frame("123456789");
    decoder.append(stream.constData(), stream.size());
    EXPECT_EQ(drain(decoder), QList<QByteArray>{"12345678"});
    EXPECT_TRUE(decoder.broken());
}

}  // namespace
