#include "platform/base/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>

#include "platform/base/PlatformError.h"
#include "platform/base/RegularFile.h"
#include "platform/base/SettingsKeys.h"
#include "platform/base/SystemErrorText.h"

namespace {

// The settings are a few kilobytes; a file far larger is not ours to read whole into memory.
constexpr qint64 settingsLimit = 1024 * 1024;

// A damaged file may still hold readable "key": value lines (the file is written one key a
// line); each is parsed on its own so that one bad byte loses one key, not all of them.
QJsonObject salvage(const QByteArray& content) {
    QJsonObject found;
    for (QByteArray line : content.split('\n')) {
        line = line.trimmed();
        if (line.endsWith(',')) {
            line.chop(1);
        }
        if (!line.startsWith('"')) {
            continue;
        }
        const QJsonDocument piece = QJsonDocument::fromJson("{" + line + "}");
        if (piece.isObject()) {
            const QJsonObject pair = piece.object();
            for (auto it = pair.begin(); it != pair.end(); ++it) {
                found.insert(it.key(), it.value());
            }
        }
    }
    return found;
}

}  // namespace

Settings::Settings(QString filePath, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)) {}

Settings& Settings::standard() {
    static Settings settings(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/vornic-dededada/settings.json"));
    return settings;
}

std::optional<QString> Settings::string(const QString& key) const {
    const QJsonValue value = object(key);
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

bool Settings::boolean(const QString& key) const {
    const QJsonValue value = object(key);
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        return value.toDouble() != 0;
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") ||
               text.toLongLong() != 0;
    }
    return SettingsKeys::fallback(key).toBool();
}

QJsonValue Settings::object(const QString& key) const {
    return values().value(key);
}

QJsonValue Settings::value(const QString& key) const {
    const QJsonValue stored = object(key);
    const QJsonValue fallback = SettingsKeys::fallback(key);
    if (fallback.isUndefined() || stored.type() == fallback.type()) {
        return stored;
    }
    return fallback;
}

bool Settings::set(const QString& key, const QJsonValue& value) {
    if (value.isUndefined()) {
        return remove(key);
    }
    const bool same = values().value(key) == value;
    values_->insert(key, value);
    const bool saved = save();
    if (!same) {
        emit changed(key);
    }
    return saved;
}

bool Settings::remove(const QString& key) {
    if (!values().contains(key)) {
        return true;
    }
    values_->remove(key);
    const bool saved = save();
    emit changed(key);
    return saved;
}

const QJsonObject& Settings::values() const {
    if (!values_) {
        load();
    }
    return *values_;
}

void Settings::load() const {
    values_ = QJsonObject();
    QByteArray content;
    try {
        const std::optional<QByteArray> read = readRegularFile(filePath_, settingsLimit);
        if (!read) {
            return;
        }
        content = *read;
    } catch (const PlatformError& error) {
        // Too large: damaged, and set aside unread at the next write. Unreadable: as if absent.
        damaged_ = error.code() == EFBIG;
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        values_ = document.object();
        return;
    }
    damaged_ = true;
    values_ = salvage(content);
}

bool Settings::save() {
    if (damaged_) {
        setAsideDamagedFile();
        if (damaged_) {
            // Never write over a damaged file that could not be kept aside.
            return failed(QStringLiteral("повреждённый файл нельзя отложить"));
        }
    }
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (!QDir().mkpath(folder)) {
        return failed(QStringLiteral("не удалось создать папку «%1»").arg(folder));
    }
    // A temporary file moved into place: the old file stays whole until the new one is.
    // Unbuffered: a buffered QFileDevice takes a short write (a full disk) for a whole one and
    // would move a cut file into place.
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return failed(fileError(file, errno).description());
    }
    const QByteArray content = QJsonDocument(*values_).toJson(QJsonDocument::Indented);
    const qint64 written = file.write(content);
    if (written != content.size()) {
        const QString reason =
            written < 0 ? fileError(file, errno).description()
                        : QStringLiteral("записано %1 байт из %2").arg(written).arg(content.size());
        file.cancelWriting();
        return failed(reason);
    }
    if (!file.commit()) {
        return failed(fileError(file, errno).description());
    }
    return true;
}

bool Settings::failed(const QString& reason) {
    emit writeFailed(QStringLiteral("Не удалось сохранить настройки в «%1»: %2")
                         .arg(QDir::toNativeSeparators(filePath_), reason));
    return false;
}

void Settings::setAsideDamagedFile() {
    const QString aside =
        filePath_ + QStringLiteral(".damaged-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz"));
    if (QFile::rename(filePath_, aside) || !QFile::exists(filePath_)) {
        damaged_ = false;
    }
}
