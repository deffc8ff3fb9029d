#pragma once

#include <QWidget>

class Dededada;

// The application's one window, "main"; the user cannot resize it.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(Dededada& model, QWidget* parent = nullptr);

private:
    Dededada& model_;
};
