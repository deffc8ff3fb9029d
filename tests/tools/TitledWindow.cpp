// A window with the title given, shown until the program is ended: a stand-in for a meeting
// client's window in tests of the desktop's window lists.
//   TitledWindow TITLE
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        return 2;
    }
    // A main window, as meeting clients show: on the accessibility bus it is a frame.
    QMainWindow window;
    window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    window.resize(480, 320);
    window.show();
    return QApplication::exec();
}
