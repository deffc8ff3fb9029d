#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ScreenCapture.h"

// What the capture tests need around a recording: moving content on the screen and tones in the
// sound server (separate processes, so that our own process plays nothing), a delegate that
// records its calls, and readers of the resulting file (ffprobe, ffmpeg, the MP4 boxes).
namespace capture {

// A command that runs beside the test until the object goes away.
class Background {
public:
    explicit Background(const QStringList& command) {
        process_.setProgram(command.first());
        process_.setArguments(command.mid(1));
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start();
        if (!process_.waitForStarted(5000)) {
            ADD_FAILURE() << "could not start " << command.join(' ').toStdString();
        }
    }
    ~Background() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

// The two tones are an octave apart, so that each one's band tells which source was recorded.
constexpr int speakersHz = 440;
constexpr int microphoneHz = 880;

// Snow in a window at the top left of the screen: content that changes every frame and keeps
// the encoder at its full bitrate. Tones play into the speakers and into the microphone's feed
// of tests/env/with-pulse.sh.
class LiveScene {
public:
    LiveScene()
        : animation_({"gst-launch-1.0", "-q", "videotestsrc", "pattern=snow", "is-live=true", "!",
                      "video/x-raw,width=640,height=360,framerate=30/1", "!", "ximagesink"}),
          speakers_(tone(speakersHz, "speakers")),
          microphone_(tone(microphoneHz, "mic_feed")) {
        // The window must be mapped and the tones flowing before a recording begins.
        if (!QTest::qWaitFor([] { return ready(); }, 20'000)) {
            ADD_FAILURE() << "the snow window or the tones did not come up";
        }
    }

private:
    static QByteArray outputOf(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(10'000) ? process.readAllStandardOutput() : QByteArray();
    }
    // The snow window is shown and both tones are streams of the sound server.
    static bool ready() {
        const bool shown =
            !outputOf("xdotool", {"search", "--onlyvisible", "--name", "^gst-launch-1.0$"})
                 .trimmed()
                 .isEmpty();
        return shown && outputOf("pactl", {"list", "short", "sink-inputs"}).count('\n') >= 2;
    }

    static QStringList tone(int hertz, const QString& sink) {
        return {"gst-launch-1.0",
                "-q",
                "audiotestsrc",
                "is-live=true",
                "volume=0.3",
                QStringLiteral("freq=%1").arg(hertz),
                "!",
                "pulsesink",
                QStringLiteral("device=%1").arg(sink)};
    }

    Background animation_;
    Background speakers_;
    Background microphone_;
};

// Every delegate call, in order, with the errors it carried.
class RecordingDelegate : public CaptureDelegate {
public:
    enum Call { started, finished, failed, stopped };

    void recordingOutputDidStartRecording(CaptureStream* stream) override { note(started, stream); }
    void recordingOutputDidFinishRecording(CaptureStream* stream) override {
        note(finished, stream);
    }
    void recordingOutputDidFail(CaptureStream* stream, const PlatformError& error) override {
        note(failed, stream);
        errors.push_back(error);
    }
    void streamDidStop(CaptureStream* stream, const PlatformError& error) override {
        note(stopped, stream);
        errors.push_back(error);
    }

    // Runs the event loop until `call` has happened, at most `limitMs`.
    bool waitFor(Call call, int limitMs = 30'000) {
        return QTest::qWaitFor([&] { return contains(call); }, limitMs);
    }
    bool contains(Call call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    std::vector<Call> calls;
    std::vector<CaptureStream*> streams;
    std::vector<PlatformError> errors;
    bool offMainThread = false;

private:
    void note(Call call, CaptureStream* stream) {
        calls.push_back(call);
        streams.push_back(stream);
        offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    }
};

inline QByteArray run(const QString& program, const QStringList& arguments,
                      bool errorOutput = false) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    return errorOutput ? process.readAllStandardError() : process.readAllStandardOutput();
}

// ffprobe's view of the file: its streams and format.
inline QJsonObject probe(const QString& path) {
    return QJsonDocument::fromJson(run("ffprobe", {"-v", "error", "-of", "json", "-show_streams",
                                                   "-show_format", path}))
        .object();
}

inline QList<QJsonObject> streamsOf(const QJsonObject& probed, const QString& type) {
    QList<QJsonObject> found;
    for (const QJsonValue& stream : probed["streams"].toArray()) {
        if (stream["codec_type"].toString() == type) {
            found.append(stream.toObject());
        }
    }
    return found;
}

// The presentation times of every packet of the first stream of a type ("v" or "a"), read
// without decoding: what a player would find in the file.
inline std::vector<double> packetTimes(const QString& path, const QString& type) {
    std::vector<double> times;
    const QByteArray lines =
        run("ffprobe", {"-v", "error", "-select_streams", type + ":0", "-show_entries",
                        "packet=pts_time", "-of", "csv=p=0", path});
    for (const QByteArray& line : lines.split('\n')) {
        bool ok = false;
        // A packet with side data (a keyframe's, say) has more fields after its time.
        const double time = line.split(',').first().trimmed().toDouble(&ok);
        if (ok) {
            times.push_back(time);
        }
    }
    return times;
}

// The packets of the first video stream as a player finds them: time, size, keyframe or not.
struct Packet {
    double seconds;
    qint64 bytes;
    bool key;
};
inline std::vector<Packet> videoPackets(const QString& path) {
    std::vector<Packet> packets;
    const QByteArray lines =
        run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                        "packet=pts_time,size,flags", "-of", "csv=p=0", path});
    for (const QByteArray& line : lines.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool timed = false, sized = false;
        if (fields.size() < 3) {
            continue;
        }
        const double seconds = fields[0].toDouble(&timed);
        const qint64 bytes = fields[1].toLongLong(&sized);
        if (timed && sized) {
            packets.push_back({seconds, bytes, fields[2].startsWith('K')});
        }
    }
    std::sort(packets.begin(), packets.end(),
              [](const Packet& a, const Packet& b) { return a.seconds < b.seconds; });
    return packets;
}

// The mean level in dB of the sound in a narrow band around `hertz` (-91 is silence).
inline double bandLevel(const QString& path, int hertz) {
    const QByteArray log =
        run("ffmpeg",
            {"-nostats", "-i", path, "-map", "0:a", "-af",
             QStringLiteral("bandpass=f=%1:width_type=q:width=8,volumedetect").arg(hertz), "-f",
             "null", "-"},
            true);
    const QRegularExpressionMatch match =
        QRegularExpression(R"(mean_volume: (-?[\d.]+) dB)").match(QString::fromUtf8(log));
    return match.hasMatch() ? match.captured(1).toDouble() : -200;
}

// The average colour of the frame at `seconds`, as 8-bit red, green and blue.
inline std::optional<std::array<int, 3>> meanColour(const QString& path, double seconds) {
    const QByteArray pixel =
        run("ffmpeg", {"-v", "error", "-ss", QString::number(seconds), "-i", path, "-frames:v", "1",
                       "-vf", "scale=1:1:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (pixel.size() != 3) {
        return std::nullopt;
    }
    return std::array<int, 3>{quint8(pixel[0]), quint8(pixel[1]), quint8(pixel[2])};
}

// Calls `visit(type, from, to)` for each box in [from, to) of `data`, with its body's bounds.
inline void forEachBox(const QByteArray& data, qsizetype from, qsizetype to,
                       const std::function<void(const QString&, qsizetype, qsizetype)>& visit) {
    qsizetype at = from;
    while (at + 8 <= to) {
        quint64 size = qFromBigEndian<quint32>(data.constData() + at);
        const QString type = QString::fromLatin1(data.mid(at + 4, 4));
        qsizetype header = 8;
        if (size == 1 && at + 16 <= to) {
            size = qFromBigEndian<quint64>(data.constData() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(to - at);
        }
        if (size < quint64(header)) {
            return;
        }
        visit(type, at + header, std::min<qsizetype>(at + qsizetype(size), to));
        at += qsizetype(size);
    }
}

inline QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The types of the boxes at the top level of an MP4 file, and of those inside its moov: a
// regular file has one moov with no "mvex" and no "moof" at all.
inline QStringList boxesOf(const QString& path) {
    const QByteArray data = bytesOf(path);
    QStringList boxes;
    forEachBox(data, 0, data.size(), [&](const QString& type, qsizetype from, qsizetype to) {
        boxes.append(type);
        if (type == "moov") {
            forEachBox(data, from, to, [&](const QString& inner, qsizetype, qsizetype) {
                boxes.append("moov/" + inner);
            });
        }
    });
    return boxes;
}

// How many sample descriptions each track of the movie has, in the order of the tracks.
inline QList<int> sampleDescriptions(const QString& path) {
    const QByteArray data = bytesOf(path);
    QList<int> counts;
    const std::function<void(const QString&, qsizetype, qsizetype)> visit =
        [&](const QString& type, qsizetype from, qsizetype to) {
            if (type == "stsd" && from + 8 <= to) {
                counts.append(int(qFromBigEndian<quint32>(data.constData() + from + 4)));
            } else if (QStringList{"moov", "trak", "mdia", "minf", "stbl"}.contains(type)) {
                forEachBox(data, from, to, visit);
            }
        };
    forEachBox(data, 0, data.size(), visit);
    return counts;
}

}  // namespace capture
