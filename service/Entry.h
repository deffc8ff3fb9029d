#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

// A UUID as the queue and the service write it: upper-case, hyphenated, no braces.
QString uuidText(const QUuid& id);

// One queued recording: its identity (also its identity at the service), the user who made it,
// the moment it started, and the MP4's name inside the recordings folder.
struct Entry {
    QUuid id;
    QString owner;
    QDateTime date;
    QString filename;

    // The id as the queue and the service write it.
    QString idText() const { return uuidText(id); }

    // The queue file's JSON: "date" is seconds since 2001-01-01 UTC with fraction.
    QByteArray encoded() const;
    // An id written by someone else: only the plain 36-character form, in either letter case
    // (no braces, no surrounding text, nothing after it).
    static std::optional<QUuid> idFromText(const QString& text);

    // Throws PlatformError when the bytes are not an entry with all four members.
    static Entry decoded(const QByteArray& bytes, const QString& source);

    bool operator==(const Entry&) const = default;
};
