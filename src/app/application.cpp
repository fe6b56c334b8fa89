#include "app/application.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <cstdio>

#include "app/docking.h"
#include "app/drop_handler.h"
#include "app/history_links.h"
#include "app/lifecycle.h"
#include "app/quit_signals.h"
#include "app/shown_hook.h"
#include "duration/duration_text.h"
#include "window/form1.h"
#include "window/form2.h"

namespace kelvaron::app {
namespace {

QString Environment(const char* name) { return qEnvironmentVariable(name); }

QIcon ApplicationIcon() {
    QIcon icon;
    // The sizes a window manager shows; the larger ones come from the icon theme.
    for (const int size : {16, 24, 32, 48, 64}) {
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace

void ChoosePlatform() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    }
}

Application::Application() {
    // A helper that ends while the window writes to it must not end the
    // window: writes to its closed pipe fail with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("Kelvaron"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARON_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromUtf16(kApplicationId));
    // The menu bar stays in the window, which is laid out and fixed in size
    // around it; this also spares the start a blocking D-Bus query for a
    // desktop-wide menu bar.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication::setFont(window::CalculatorFont());
    form1_ = std::make_unique<window::Form1>();
    form2_ = std::make_unique<window::Form2>(
        historyList_, historyLoaded_, [this] { return form1_->Format(); }, form1_.get());
    historyLinks_ = std::make_unique<HistoryLinks>(*form1_, *form2_, historyList_);
    dropHandler_ = std::make_unique<DropHandler>(*form1_, *form2_, historyList_, ProbeProgram());
    form1_->SetDropTarget([this](const QMimeData& data) { return dropHandler_->Accepts(data); },
                          [this](const QMimeData& data) { dropHandler_->OLEDragDrop(data); });
    docking_ = std::make_unique<Docking>(*form1_, *form2_);
    lifecycle_ =
        std::make_unique<Lifecycle>(*form1_, *form2_, *docking_, *dropHandler_, DefaultIniPath());
    QObject::connect(form1_.get(), &window::Form1::Closing, form1_.get(),
                     [this] { lifecycle_->UnloadStep(); });
    // A logout or `kill` closes the calculator as its close box does.
    quitSignals_ = std::make_unique<QuitSignals>([this] { form1_->close(); });
    if (const QString list = Environment("KELVARON_HISTORY_FROM"); !list.isEmpty()) {
        FillScreenshotHistory(list);
    }
}

// The screenshot script's history: the lines of a kelvaron-probe run
// ("<seconds>\t<path>"); lines that do not read as a length above 0 are left
// out, as a drop leaves out what it cannot measure.
void Application::FillScreenshotHistory(const QString& listFile) {
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(listFile));
        return;
    }
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n')) {
            line.chop(1);
        }
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0) {
            continue;
        }
        const ParsedDisplay length = ParseDisplayText(line.left(tab).toStdString());
        if (length.failure || length.value.Negative || length.value == ZeroDuration()) {
            continue;
        }
        const ListDataRef entry = historyList_.Add();
        entry->SetPath(line.mid(tab + 1).toStdString());
        entry->SetPlayTime(length.value);
    }
}

Application::~Application() = default;

int Application::Run() {
    lifecycle_->LoadStep();
    form1_->show();
    new ShownHook(form1_->windowHandle(), [this] { AfterFirstShow(); });
    return QApplication::exec();
}

// After the first show: the switches of the benchmark
// (KELVARON_EXIT_AFTER_SHOW=1: print "shown" and leave) and of the screenshot
// script (KELVARON_GRAB=file.png: save a picture of the window and leave),
// then the window icon, decoded only now to keep it off the way to the first
// picture.
void Application::AfterFirstShow() {
    if (Environment("KELVARON_EXIT_AFTER_SHOW") == u"1") {
        std::puts("shown");
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return;
    }
    lifecycle_->AfterShow();
    if (historyList_.Count() >= 0 && !Environment("KELVARON_HISTORY_FROM").isEmpty()) {
        form1_->Menu_History_Click(1);
        if (window::ListView* list = form2_->List(); list != nullptr) {
            list->SelectAllItems();
        }
    }
    if (const QString grab = Environment("KELVARON_GRAB"); !grab.isEmpty() && form2_->isVisible()) {
        // Both windows with their frames, once the window manager has placed
        // them: a picture of the screen.
        QTimer::singleShot(1500, form1_.get(), [this, grab] { GrabHistory(grab); });
        return;
    }
    if (const QString grab = Environment("KELVARON_GRAB"); !grab.isEmpty()) {
        const bool saved = form1_->grab().save(grab, "PNG");
        std::fprintf(saved ? stdout : stderr, saved ? "saved %s\n" : "cannot save %s\n",
                     qPrintable(grab));
        QCoreApplication::exit(saved ? 0 : 1);
        return;
    }
    form1_->setWindowIcon(ApplicationIcon());
}

void Application::GrabHistory(const QString& file) {
    const QRect both = form1_->frameGeometry().united(form2_->frameGeometry());
    QScreen* screen = form1_->screen();
    const bool saved =
        screen->grabWindow(0, both.x(), both.y(), both.width(), both.height()).save(file, "PNG");
    std::fprintf(saved ? stdout : stderr, saved ? "saved %s\n" : "cannot save %s\n",
                 qPrintable(file));
    QCoreApplication::exit(saved ? 0 : 1);
}

}  // namespace kelvaron::app
