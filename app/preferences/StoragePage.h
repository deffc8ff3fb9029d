#pragma once

#include <QWidget>

#include "platform/Platform.h"

class Dededada;

// The "Хранение" page: the recordings folder, the free space on its disk, and a button that
// opens it.
class StoragePage : public QWidget {
    Q_OBJECT

public:
    StoragePage(Dededada& model, Platform platform, QWidget* parent = nullptr);

private:
    Platform platform_;
};
