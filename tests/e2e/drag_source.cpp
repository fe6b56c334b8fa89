// The drag source of the end-to-end test: a small window titled "drag-source"
// that starts a real drag of the files named on its command line when the
// mouse is pressed on it, as a file manager does.
//   drag_source FILE...          once the mouse is released: prints "copy" when
//                                the target took the drop as a copy, else
//                                "ignore", "move" or "link"; then "finished"
//                                once the target has finished the drop
//   drag_source --print-clipboard
//                                prints the clipboard's text and exits
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QLabel>
#include <QList>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <cstdio>

namespace {

class DragSource final : public QLabel {
public:
    explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
        setText(QStringLiteral("drag me"));
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("drag-source"));
        setFixedSize(160, 100);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || dragging_) {
            return;
        }
        dragging_ = true;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(urls_);
        drag->setMimeData(mime);
        // Qt deletes the drag once the target has finished the drop. Until
        // then the target may still ask for the data: the program stays.
        connect(drag, &QObject::destroyed, this, [] { Say("finished"); });
        // exec() returns as soon as the drop is sent, with the action the
        // target accepted.
        Say(ActionName(drag->exec(Qt::CopyAction)));
    }

private:
    static void Say(const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
    static const char* ActionName(Qt::DropAction action) {
        switch (action) {
            case Qt::CopyAction:
                return "copy";
            case Qt::MoveAction:
                return "move";
            case Qt::LinkAction:
                return "link";
            default:
                return "ignore";
        }
    }

    QList<QUrl> urls_;
    bool dragging_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--print-clipboard")}) {
        std::printf("%s", QGuiApplication::clipboard()->text().toUtf8().constData());
        return 0;
    }
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: drag_source FILE... | drag_source --print-clipboard\n");
        return 2;
    }
    QList<QUrl> urls;
    for (const QString& file : arguments) {
        urls.append(QUrl::fromLocalFile(file));
    }
    DragSource source(urls);
    source.show();
    return QApplication::exec();
}
