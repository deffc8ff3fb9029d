#pragma once

#include <QHash>

#include "platform/Screens.h"

// Screens described by the test. A display can have a size without a name, as one that the
// capture knows and the screen list does not.
class FakeScreens : public Screens {
public:
    std::optional<QString> localizedName(quint32 displayID) override {
        const auto found = names.constFind(displayID);
        return found == names.cend() ? std::nullopt : std::optional<QString>(*found);
    }
    QSize pixelSize(quint32 displayID) override { return pixels.value(displayID); }
    QRect frame(quint32 displayID) override { return frames.value(displayID); }
    quint32 mainDisplayID() override { return mainID; }

    QHash<quint32, QString> names{{11, "Built-in Retina Display"}, {22, "DELL U2415"}};
    QHash<quint32, QSize> pixels{{11, {2880, 1800}}, {22, {1920, 1200}}};
    QHash<quint32, QRect> frames{{11, {0, 0, 1440, 900}}, {22, {1440, 0, 1920, 1200}}};
    quint32 mainID = 11;
};
