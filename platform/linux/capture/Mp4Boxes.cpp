/*
 * Judges an MP4 by walking its top-level boxes, reading headers and seeking over the contents, so
 * even a long recording is checked quickly. The walk ends at the first box that is malformed or
 * runs past the end of the file.
 */
#include "platform/linux/capture/Mp4Boxes.h"

#include <QFile>
#include <QtEndian>
#include <optional>

namespace {

struct Box {
    QByteArray type;
    qint64 size;  // header included
};

// The box that starts at the file's current position, if its whole extent lies in the file.
std::optional<Box> nextBox(QFile& file, qint64 fileSize) {
    const qint64 start = file.pos();
    const QByteArray header = file.read(8);
    if (header.size() < 8) {
        return std::nullopt;
    }
    qint64 size = qFromBigEndian<quint32>(header.constData());
    if (size == 1) {
        const QByteArray large = file.read(8);
        if (large.size() < 8) {
            return std::nullopt;
        }
        size = qint64(qFromBigEndian<quint64>(large.constData()));
    } else if (size == 0) {
        size = fileSize - start;  // the last box runs to the end of the file
    }
    // Also rejects a 64-bit size that turned negative in qint64. The minimum of 8 keeps the
    // caller's offset moving forward, so its loop ends.
    if (size < 8 || size > fileSize - start) {
        return std::nullopt;
    }
    return Box{header.mid(4, 4), size};
}

}  // namespace

bool mp4HoldsMedia(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 fileSize = file.size();
    bool movie = false;
    bool media = false;
    bool fragmentOpen = false;
    qint64 offset = 0;
    while (file.seek(offset)) {
        const auto box = nextBox(file, fileSize);
        if (!box) {
            break;
        }
        if (box->type == "moov") {
            movie = true;
        } else if (box->type == "moof") {
            fragmentOpen = true;
        } else if (box->type == "mdat" && box->size > 8) {
            if (fragmentOpen) {
                return true;
            }
            media = true;
        }
        offset += box->size;
    }
    // Decided after the walk because moov may come before or after mdat. With moov, moof and a
    // cut-off mdat, media stays false.
    return movie && media;
}
