#pragma once

#include <QVariant>

// One tab as a scripted browser describes it. The values are what the browser gave: either may
// be missing (invalid) or of another type than text.
struct ScriptedTab {
    QVariant url;
    QVariant title;
};
