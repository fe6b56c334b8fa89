#include "app/application.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QWindow>
#include <csignal>

#include "app/display_choice.h"
#include "app/drop_handler.h"
#include "app/drop_queue.h"
#include "app/history_links.h"
#include "app/lifecycle.h"
#include "app/quit_signals.h"
#include "app/shown_hook.h"
#include "window/docking.h"
#include "window/form1.h"
#include "window/form2.h"
#include "window/frame_watcher.h"

namespace kelvaron::app {
namespace {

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
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        return;
    }
    // Only a platform that can connect: asking for xcb where no X server
    // answers costs two warnings from Qt before it falls back.
    const PlatformChoice choice = ChoosePlatformFor(ProbedSessionDisplays());
    if (!choice.platform.empty()) {
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(choice.platform));
    }
}

Application::Application(HelperLimits helperLimits, std::optional<window::Twips> twips) {
    // Qt has its own connection to the display by now.
    CloseProbeConnection();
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
    form1_ = std::make_unique<window::Form1>(state_, twips.value_or(window::Twips::OfScreen()));
    // The history window is the calculator's tool window, owned here.
    form2_ =
        std::make_unique<window::Form2>(state_, historyLoaded_, form1_.get(), form1_->TwipsScale());
    historyLinks_ = std::make_unique<HistoryLinks>(*form1_, *form2_, state_.HistoryList());
    dropHandler_ = std::make_unique<DropHandler>(*form1_, state_, ProbeProgram(), helperLimits);
    // A drop on the history window is measured as one on the calculator.
    const auto accepts = [this](const QMimeData& data) { return dropHandler_->Accepts(data); };
    const auto drop = [this](const QMimeData& data) { dropHandler_->DragDropped(data); };
    const auto left = [this] { dropHandler_->DragLeft(); };
    form1_->SetDropTarget(accepts, drop, left);
    form2_->SetDropTarget(accepts, drop, left);
    dropQueue_ = std::make_unique<DropQueue>(*form1_, *dropHandler_);
    frames_ = std::make_unique<window::FrameWatcher>();
    docking_ = std::make_unique<window::Docking>(*form1_, *form2_, *frames_);
    lifecycle_ = std::make_unique<Lifecycle>(state_.OptionsRecord(), *form1_, *form2_, *docking_,
                                             *dropHandler_, DefaultIniPath());
    QObject::connect(form1_.get(), &window::Form1::Closing, form1_.get(),
                     [this] { lifecycle_->UnloadStep(); });
    // A logout or `kill` closes the calculator as its close box does.
    quitSignals_ = std::make_unique<QuitSignals>([this] { form1_->close(); });
}

Application::~Application() = default;

bool Application::QueueDrop(QByteArray uriList) { return dropQueue_->Add(std::move(uriList)); }

HandOverQueue& Application::HandOvers() { return *dropQueue_; }

void Application::BringToFront() {
    if (form1_->isMinimized()) {
        form1_->showNormal();
    }
    form1_->raise();
    form1_->activateWindow();
}

void Application::Tell(const QString& message) {
    if (told_ == nullptr) {
        told_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kelvaron"), message,
                                QMessageBox::Ok, form1_.get());
        told_->setModal(false);
        told_->setAttribute(Qt::WA_DeleteOnClose);
        // The message names what the user handed over (URLs, paths): text, never markup.
        told_->setTextFormat(Qt::PlainText);
    }
    told_->setText(message);
    BringToFront();
    told_->show();
    told_->raise();
}

int Application::Run() {
    lifecycle_->LoadStep();
    form1_->show();
    dropQueue_->Schedule();  // the files of the command line
    new ShownHook(form1_->windowHandle(), [this] { AfterFirstShow(); });
    return QApplication::exec();
}

// The window icon is decoded only now, to keep it off the way to the first
// picture; the start's own work after that (a plain start looks for another
// copy and listens) comes last.
void Application::AfterFirstShow() {
    lifecycle_->AfterShow();
    form1_->setWindowIcon(ApplicationIcon());
    if (onFirstShown_) {
        onFirstShown_();
    }
}

}  // namespace kelvaron::app
