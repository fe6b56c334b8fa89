// The yardsticks of the start-up benchmark: the smallest Qt Widgets program
// that shows a window, empty, (with --text) showing one line of text, which
// makes Qt load its font database, or (with --japanese) showing the
// calculator's Japanese menu captions in its CJK font, the least any window
// pays that shows them at start. Like kelvaron-bench-shown it prints "shown"
// and leaves once its window has been exposed.
#include <QApplication>
#include <QEvent>
#include <QFont>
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
    const QByteArrayView mode = argc > 1 ? QByteArrayView(argv[1]) : QByteArrayView();
    if (mode == "--text") {
        auto* label = new QLabel(QStringLiteral("00:00:00"), &window);
        label->move(8, 8);
    } else if (mode == "--japanese") {
        QFont font(QStringLiteral("Noto Sans CJK JP"));  // the calculator's font
        font.setPointSize(9);
        QApplication::setFont(font);
        auto* label = new QLabel(QStringLiteral("編集(&E)  表示(&V)"), &window);
        label->move(8, 8);
    }
    window.resize(257, 176);
    window.show();
    ExitWhenShown hook;
    window.windowHandle()->installEventFilter(&hook);
    return QApplication::exec();
}
