#pragma once

#include <QString>

// The application bundle this process runs from: "Vornic Dededada.app" with the executable in
// "Contents/MacOS", the session helper in "Contents/Helpers" and "Contents/Info.json".
namespace Bundle {

QString identifier();  // build setting
// The bundle's root folder, or "" when the executable does not run from a bundle.
QString root();
QString helperPath();

}  // namespace Bundle
