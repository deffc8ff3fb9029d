#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The status texts that meeting detection writes to the recorder.
namespace DetectorTexts {

// "Обнаружена встреча: " and the providers in ascending order, or that none is detected.
QString meetingStatus(const QSet<QString>& providers);

// Which browsers could not be read: refusals of automation come first, then failed reads;
// "" when every browser was read. Names are in the order given.
QString browserAccessNote(const QStringList& refused, const QStringList& failed);

// The name people know a browser by, or its bundle identifier when it is no known browser.
QString browserName(const QString& bundle);

}  // namespace DetectorTexts
