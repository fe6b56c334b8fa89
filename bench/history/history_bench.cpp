// The history window with 100,000 entries: appending them one by one as a
// drop does (pending events run after every row), the status line of two
// selections (the one of 50,000 ranges the median of five), copying them to
// the clipboard, deleting them,
// showing the length column in another format, and the memory the rows take.
// Prints each figure beside its goal.
//   kelvaron-bench-history [entries]
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "window/form2.h"
#include "window/list_view.h"

namespace {

using kelvaron::CCollection;
using kelvaron::DisplayFormat;
using kelvaron::window::Form2;
using kelvaron::window::WatchedState;

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

int failures = 0;

void Report(const char* what, double value, double goal, const char* unit) {
    const bool met = value <= goal;
    failures += met ? 0 : 1;
    std::printf("%-52s %9.1f %s  (goal < %g %s: %s)\n", what, value, unit, goal, unit,
                met ? "met" : "NOT MET");
}

struct Bench {
    explicit Bench(int entries) : count(entries) {
        calculator.setGeometry(100, 100, 257, 220);
        calculator.show();
        form.SetShown(true);
        QCoreApplication::processEvents();
    }

    // Entries and rows, one by one, with the pending events run after each.
    double Fill() {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i) {
            const kelvaron::ListDataRef entry = list.Add();
            entry->SetPath("/home/user/Music/Album " + std::to_string(i / 12) + "/Track " +
                           std::to_string(i % 12 + 1) + (i % 3 == 0 ? ".flac" : ".mp3"));
            entry->SetPlayTime(kelvaron::SecondsToDuration(
                kelvaron::Fixed4::FromRaw(1'800'000 + (i % 977) * 10'007)));
            form.ListView_AddItem(*entry);
            QCoreApplication::processEvents();
        }
        // The last rows reach the view with the next batch.
        const QAbstractItemModel* model = form.Model();
        while (model->rowCount() < form.List()->ItemCount()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    // Selecting as the user's select-all or a script does, then the events
    // that bring the status line up to date.
    double Select(bool everyOther) {
        QTreeView* view = form.List()->Widget();
        // The user's selection, made before the clock starts.
        QItemSelection selection;
        if (everyOther) {
            const QAbstractItemModel* model = view->model();
            for (int row = 0; row < count; row += 2) {
                selection.select(model->index(row, 0), model->index(row, 1));
            }
        }
        QElapsedTimer timer;
        timer.start();
        if (everyOther) {
            view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        } else {
            form.Menu_SelectAll_Click();
        }
        selectMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    // The median of runs selections of every other row after none.
    double SelectEveryOther(int runs) {
        std::vector<double> figures;
        for (int run = 0; run < runs; ++run) {
            form.List()->Widget()->clearSelection();
            QCoreApplication::processEvents();
            figures.push_back(Select(true));
        }
        std::sort(figures.begin(), figures.end());
        return figures[figures.size() / 2];
    }

    // The status line alone, summed up again from the selection.
    double StatusLine() {
        QElapsedTimer timer;
        timer.start();
        form.Notify();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    // The selected rows as text on the clipboard; the length of that text.
    double Copy() {
        QElapsedTimer timer;
        timer.start();
        form.Menu_Copy_Click();
        QCoreApplication::processEvents();
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        copiedChars = QGuiApplication::clipboard()->text().size();
        return ms;
    }

    double Delete() {
        QElapsedTimer timer;
        timer.start();
        form.Menu_Delete_Click();
        QCoreApplication::processEvents();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    double RewriteLengths() {
        format = DisplayFormat::Seconds;
        QElapsedTimer timer;
        timer.start();
        form.ListView_LengthsChanged();
        QCoreApplication::processEvents();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    bool Matches() const {
        if (form.List()->ItemCount() != list.Count() + 1) {
            return false;
        }
        for (int row = 0; row <= list.Count(); ++row) {
            const std::string name(kelvaron::FileNameOf(list.Item(row)->Path()));
            if (form.List()->ItemText(row, 0).toStdString() != name) {
                return false;
            }
        }
        return true;
    }

    int count;
    double selectMs = 0;
    qsizetype copiedChars = 0;
    WatchedState state;
    CCollection& list = state.HistoryList();
    bool loaded = false;
    DisplayFormat& format = state.OptionsRecord().format;
    QWidget calculator;
    Form2 form{state, loaded, &calculator};
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::stoi(argv[1]) : 100'000;
    std::printf("platform %s, %d entries\n", qPrintable(QGuiApplication::platformName()), count);

    const long before = ResidentKiB();
    auto bench = std::make_unique<Bench>(count);
    const long shown = ResidentKiB();
    Report("append one by one, events after each row", bench->Fill(), 1000, "ms");
    Report("resident memory of the entries and rows",
           static_cast<double>(ResidentKiB() - shown) / 1024.0, 60, "MB");
    Report("select all + status line", bench->Select(false), 50, "ms");
    std::printf("  of which Qt's selection model and view: %.1f ms\n", bench->selectMs);
    std::printf("  %s\n", qPrintable(bench->form.Bar().Text()));
    Report("rewrite the length column (format change)", bench->RewriteLengths(), 300, "ms");
    Report("copy all selected rows to the clipboard", bench->Copy(), 100, "ms");
    std::printf("  %lld characters\n", static_cast<long long>(bench->copiedChars));
    Report("delete all selected rows (one range)", bench->Delete(), 1000, "ms");
    std::printf("  both lists equal: %s (%d rows)\n", bench->Matches() ? "yes" : "NO",
                bench->form.List()->ItemCount());

    bench = std::make_unique<Bench>(count);
    bench->Fill();
    Report("every other row selected (50,000 ranges) + status", bench->SelectEveryOther(5), 35,
           "ms");
    std::printf("  of which Qt's selection model and view: %.1f ms\n", bench->selectMs);
    Report("  the status line alone, from 50,000 ranges", bench->StatusLine(), 50, "ms");
    std::printf("  %s\n", qPrintable(bench->form.Bar().Text()));
    Report("copy every other row (50,000 ranges)", bench->Copy(), 100, "ms");
    Report("delete every other row", bench->Delete(), 1000, "ms");
    const bool equal = bench->Matches();
    std::printf("  both lists equal: %s (%d rows)\n", equal ? "yes" : "NO",
                bench->form.List()->ItemCount());
    (void)before;
    return failures == 0 && equal ? 0 : 1;
}
