#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Who a Linux process or window is, in the bundle identifiers of the meeting rules: one fixed
// table maps the names a desktop knows an application by (its binary, its WM_CLASS, its
// desktop-file, Flatpak or Snap id) to the identifier and the name people know it by.
namespace ApplicationIdentity {

// What is known about a process or window; any field may be empty.
struct Clues {
    QString binary;       // the executable's file name
    QString command;      // the process's own name (comm) or the base name of its argv[0]
    QString package;      // Flatpak id, Snap name or desktop-file id (without ".desktop")
    QStringList classes;  // WM_CLASS instance and class
};

struct Known {
    QString bundleID;       // as the meeting rules spell it, "com.google.Chrome"
    QString localizedName;  // "Google Chrome"
    bool helper = false;    // an auxiliary process (renderer, audio service) of the application

    // The identifier the audio list and the running applications report: a helper's is the
    // application's followed by ".helper".
    QString identifier() const { return helper ? bundleID + QLatin1String(".helper") : bundleID; }

    bool operator==(const Known&) const = default;
};

// The application the clues name, nothing when none of them is in the table. A package id
// outranks a binary, a binary a window class.
std::optional<Known> identify(const Clues& clues);

}  // namespace ApplicationIdentity
