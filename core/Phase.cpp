#include "core/Phase.h"

#include <QMetaEnum>

QString phaseName(Phase phase) {
    return QString::fromLatin1(QMetaEnum::fromType<Phase>().valueToKey(static_cast<int>(phase)));
}
