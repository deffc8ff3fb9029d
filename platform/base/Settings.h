#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <optional>

// The user's settings: a typed key-value store kept in one JSON file, written atomically on
// every change. One instance per file, so a value written anywhere is what every reader sees
// next, and `changed` lets bound views follow it.
class Settings : public QObject {
    Q_OBJECT

public:
    explicit Settings(QString filePath, QObject* parent = nullptr);

    // The user's own settings, in the user's configuration folder.
    static Settings& standard();

    const QString& filePath() const { return filePath_; }

    // Stored text, or nothing when the key is absent or holds another type.
    std::optional<QString> string(const QString& key) const;
    // Stored Boolean; numbers count as true when not zero, texts "true"/"yes"/"1" as true;
    // the settings table's value when absent.
    bool boolean(const QString& key) const;
    // The stored value with its type, `QJsonValue::Undefined` when absent.
    QJsonValue object(const QString& key) const;
    // The stored value when it has the type the settings table gives the key, the table's
    // value otherwise (a key outside the table: as stored).
    QJsonValue value(const QString& key) const;

    // Both return false when the file could not be written: the value still counts for this
    // run, the file keeps what it held before, and `writeFailed` says why.
    bool set(const QString& key, const QJsonValue& value);
    bool remove(const QString& key);

signals:
    void changed(const QString& key);
    void writeFailed(const QString& reason);

private:
    const QJsonObject& values() const;
    void load() const;
    bool save();
    bool failed(const QString& reason);
    void setAsideDamagedFile();

    QString filePath_;
    mutable std::optional<QJsonObject> values_;
    mutable bool damaged_ = false;
};
