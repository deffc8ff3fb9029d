#include "platform/FileCopy.h"

#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace {

// The portable way, through a buffer of `chunk` bytes.
bool appendThroughMemory(QFile& input, QFile& output, qint64 chunk) {
    QByteArray piece;
    for (;;) {
        piece = input.read(chunk);
        if (piece.isEmpty()) {
            return input.error() == QFileDevice::NoError;
        }
        if (output.write(piece) != piece.size()) {
            return false;
        }
    }
}

}  // namespace

bool appendFile(QFile& input, QFile& output, qint64 chunk) {
    if (!output.flush()) {
        return false;
    }
    // copy_file_range works on the descriptors' own offsets: line them up with the QFiles'.
    const int from = input.handle();
    const int to = output.handle();
    if (lseek(from, input.pos(), SEEK_SET) < 0 || lseek(to, output.pos(), SEEK_SET) < 0) {
        return appendThroughMemory(input, output, chunk);
    }
    qint64 copied = 0;
    for (;;) {
        const ssize_t step = copy_file_range(from, nullptr, to, nullptr, size_t(chunk), 0);
        if (step > 0) {
            copied += step;
            continue;
        }
        const int failure = step < 0 ? errno : 0;
        // Keep the QFiles' idea of their positions true for whatever follows.
        input.seek(input.pos() + copied);
        output.seek(output.pos() + copied);
        if (step == 0) {
            return true;
        }
        if (failure == EINTR) {
            copied = 0;
            continue;
        }
        // Not supported between these files (other file systems, old kernels): copy the rest
        // through memory; a real read or write failure shows up there with its message.
        return appendThroughMemory(input, output, chunk);
    }
}
