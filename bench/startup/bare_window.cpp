// The yardsticks of the start-up benchmark: the smallest Qt Widgets program
// that shows a window, empty or (with --text) showing one line of text, which
// makes Qt load its font database. Like `kelvaron` with
// KELVARON_EXIT_AFTER_SHOW=1 it prints "shown" and leaves once its window has
// been exposed.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {

class ExitWhenShown final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window != nullptr && window->isExposed()) {
            window->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::puts("shown");
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    if (argc > 1 && QByteArrayView(argv[1]) == "--text") {
        auto* label = new QLabel(QStringLiteral("00:00:00"), &window);
        label->move(8, 8);
    }
    window.resize(257, 176);
    window.show();
    ExitWhenShown hook;
    window.windowHandle()->installEventFilter(&hook);
    return QApplication::exec();
}
