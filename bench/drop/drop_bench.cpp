// A drop of the given paths on the calculator, as a file manager's drag
// reaches it (it enters the window, then drops), run a few times: the time
// from the drop to the window restored,
// the largest gap between two ticks of a 5 ms timer on the user-interface
// thread while it ran (how long the window could not answer), and last each
// run's time, sorted, comma-separated. The paths are the arguments, or the
// NUL-separated names in a file (a selection of many files can be more than
// some systems take as arguments).
// With --history the history window is open too, and shows every row.
//   kelvaron-bench-drop RUNS [--history] PATH...
//   kelvaron-bench-drop RUNS [--history] --paths-from FILE
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/application.h"
#include "app/drop_handler.h"
#include "window/form1.h"
#include "window/form2.h"

namespace {

// The data of a drop from another program: the list's bytes as they came,
// as Qt's own drop data gives them. (A QMimeData filled by setData() keeps a
// uri-list as URLs and writes them out again at each data() call, which no
// real drop does.)
class DroppedData final : public QMimeData {
public:
    explicit DroppedData(QByteArray uriList) : uriList_(std::move(uriList)) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override {
        return hasFormat(format) ? QVariant(uriList_) : QVariant();
    }

private:
    QByteArray uriList_;
};

// The paths: the arguments from first on, or "--paths-from FILE". Empty on
// an error, said on stderr.
QList<QByteArray> Paths(int first, int argc, char** argv) {
    QList<QByteArray> paths;
    if (argc == first + 2 && std::strcmp(argv[first], "--paths-from") == 0) {
        QFile list(QFile::decodeName(argv[first + 1]));
        if (!list.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "kelvaron-bench-drop: cannot read %s\n", argv[first + 1]);
            return {};
        }
        paths = list.readAll().split('\0');
    } else {
        for (int i = first; i < argc; ++i) {
            paths.append(argv[i]);
        }
    }
    paths.removeAll(QByteArray());
    return paths;
}

// As a file manager writes it: one URL a line, CRLF after each.
QByteArray UriList(const QList<QByteArray>& paths) {
    QByteArray uriList;
    for (const QByteArray& path : paths) {
        uriList += QUrl::fromLocalFile(QFile::decodeName(path)).toEncoded() + "\r\n";
    }
    return uriList;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const bool history = argc >= 3 && std::strcmp(argv[2], "--history") == 0;
    const int first = history ? 3 : 2;
    const QList<QByteArray> paths = argc > first ? Paths(first, argc, argv) : QList<QByteArray>();
    if (paths.isEmpty()) {
        std::fprintf(stderr,
                     "usage: kelvaron-bench-drop RUNS [--history] PATH...\n"
                     "       kelvaron-bench-drop RUNS [--history] --paths-from FILE\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const DroppedData data(UriList(paths));

    kelvaron::app::Application app;
    app.MainWindow().show();
    if (history) {
        app.HistoryWindow().show();
    }
    QCoreApplication::processEvents();
    double best = 1e18;
    double total = 0;
    std::vector<double> times;
    qint64 worstGap = 0;
    for (int run = 0; run < runs; ++run) {
        app.HistoryList().Clear();
        QElapsedTimer sinceTick;
        qint64 gap = 0;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, &ticks,
                         [&] { gap = std::max(gap, sinceTick.restart()); });
        // The drag enters before the button is released: the drop is timed.
        QWidget& window = app.MainWindow();
        const QPoint at = window.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        if (!enter.isAccepted()) {
            std::fprintf(stderr, "kelvaron-bench-drop: the drag was refused\n");
            return 1;
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticks.start();
        QCoreApplication::sendEvent(&window, &drop);
        while (app.Drops().Busy()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        gap = std::max(gap, sinceTick.elapsed());
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        ticks.stop();
        best = std::min(best, ms);
        times.push_back(ms);
        total += ms;
        worstGap = std::max(worstGap, gap);
    }
    std::sort(times.begin(), times.end());
    QByteArray each;
    for (const double ms : times) {
        each += (each.isEmpty() ? "" : ",") + QByteArray::number(ms, 'f', 2);
    }
    std::printf("%s\t%.1f\t%.1f\t%lld\t%d\t%s\t%s\n", qPrintable(QGuiApplication::platformName()),
                total / runs, best, static_cast<long long>(worstGap), app.HistoryList().Count() + 1,
                qPrintable(app.MainWindow().Label1()->text()), each.constData());
    return 0;
}
