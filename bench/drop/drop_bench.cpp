// A drop of the given paths on the calculator, as a file manager's drop
// reaches it, run a few times: the time from the drop to the window restored,
// and the largest gap between two ticks of a 5 ms timer on the user-interface
// thread while it ran (how long the window could not answer).
//   kelvaron-bench-drop RUNS PATH...
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "app/application.h"
#include "app/drop_handler.h"
#include "window/form1.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kelvaron-bench-drop RUNS PATH...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    QByteArray uriList;
    for (int i = 2; i < argc; ++i) {
        uriList += QUrl::fromLocalFile(QFile::decodeName(argv[i])).toEncoded() + "\r\n";
    }
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);

    kelvaron::app::Application app;
    app.MainWindow().show();
    QCoreApplication::processEvents();
    double best = 1e18;
    double total = 0;
    qint64 worstGap = 0;
    for (int run = 0; run < runs; ++run) {
        app.HistoryList().Clear();
        QElapsedTimer sinceTick;
        qint64 gap = 0;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, &ticks,
                         [&] { gap = std::max(gap, sinceTick.restart()); });
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticks.start();
        app.Drops().OLEDragDrop(data);
        while (app.Drops().Busy()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        gap = std::max(gap, sinceTick.elapsed());
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        ticks.stop();
        best = std::min(best, ms);
        total += ms;
        worstGap = std::max(worstGap, gap);
    }
    std::printf("%s\t%.1f\t%.1f\t%lld\t%d\t%s\n", qPrintable(QGuiApplication::platformName()),
                total / runs, best, static_cast<long long>(worstGap), app.HistoryList().Count() + 1,
                qPrintable(app.MainWindow().Label1()->text()));
    return 0;
}
