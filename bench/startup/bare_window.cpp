// The yardsticks of the start-up benchmark: the smallest Qt Widgets program
// that shows a window, empty, (with --text) showing one line of text, which
// makes Qt load its font database, or (with --japanese) showing the
// calculator's Japanese menu captions in its CJK font, the least any window
// pays that shows them at start, or (with --japanese-menus) the calculator's
// menu bar and a line of Japanese text. Like kelvaron-bench-shown it prints "shown"
// and leaves once its window has been exposed.
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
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
    } else if (mode == "--japanese-menus") {
        // The calculator's menu bar and a line of Japanese text.
        QFont font(QStringLiteral("Noto Sans CJK JP"));
        font.setPointSize(9);
        QApplication::setFont(font);
        auto* bar = new QMenuBar(&window);
        QMenu* edit = bar->addMenu(QStringLiteral("編集(&E)"));
        edit->addAction(QStringLiteral("コピー(&C)"));
        edit->addAction(QStringLiteral("貼り付け(&P)"));
        QMenu* visual = bar->addMenu(QStringLiteral("表示(&V)"));
        visual->addMenu(QStringLiteral("書式(&F)"))
            ->addAction(QStringLiteral("設定を保存する(&S)"));
        visual->addAction(QStringLiteral("ドロップで常に加算(&A)"));
        visual->addAction(QStringLiteral("履歴(&H)"));
        auto* label = new QLabel(QStringLiteral("0 で除算しました。"), &window);
        label->move(8, 32);
    }
    window.resize(257, 176);
    window.show();
    ExitWhenShown hook;
    window.windowHandle()->installEventFilter(&hook);
    return QApplication::exec();
}
