#include "app/application.h"

#include <QApplication>
#include <QIcon>
#include <QWindow>
#include <cstdio>

#include "app/shown_hook.h"
#include "window/form1.h"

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
    QCoreApplication::setApplicationName(QStringLiteral("Kelvaron"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARON_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromUtf16(kApplicationId));
    // The menu bar stays in the window, which is laid out and fixed in size
    // around it; this also spares the start a blocking D-Bus query for a
    // desktop-wide menu bar.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication::setFont(window::CalculatorFont());
    form1_ = std::make_unique<window::Form1>();
}

Application::~Application() = default;

int Application::Run() {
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
    if (const QString grab = Environment("KELVARON_GRAB"); !grab.isEmpty()) {
        const bool saved = form1_->grab().save(grab, "PNG");
        std::fprintf(saved ? stdout : stderr, saved ? "saved %s\n" : "cannot save %s\n",
                     qPrintable(grab));
        QCoreApplication::exit(saved ? 0 : 1);
        return;
    }
    if (Environment("KELVARON_EXIT_AFTER_SHOW") == u"1") {
        std::puts("shown");
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return;
    }
    form1_->setWindowIcon(ApplicationIcon());
}

}  // namespace kelvaron::app
