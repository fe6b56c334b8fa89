#include "app/program_main.h"

#include <QApplication>
#include <QMessageBox>
#include <csignal>

#include <unistd.h>

#include "app/application.h"
#include "app/command_line.h"
#include "app/handover.h"
#include "window/translation.h"

namespace kelvaron::app {
namespace {

// How long a start waits for a running copy to take its files.
constexpr std::chrono::seconds kHandOverTimeout{3};
// Refusals shown in a window at most, the rest counted.
constexpr qsizetype kShownRefusals = 10;

// Every file given was refused: no calculator is opened. The refusals are
// on stderr already; a start from the desktop, where nobody reads it, shows
// them in the running calculator's window, or in a box of its own.
int NothingToMeasure(const QStringList& refused) {
    if (::isatty(STDERR_FILENO) == 1) {
        return kUsageError;
    }
    QString text = QCoreApplication::translate("kelvaron::app::ProgramMain",
                                               "渡されたものはどれも測れません。");
    for (qsizetype i = 0; i < refused.size() && i < kShownRefusals; ++i) {
        text += u'\n' + refused[i];
    }
    if (refused.size() > kShownRefusals) {
        text += u'\n' + QCoreApplication::translate("kelvaron::app::ProgramMain", "ほか %1 件")
                            .arg(refused.size() - kShownRefusals);
    }
    if (!TellRunningCopy(HandOverSocketPath(), text, kHandOverTimeout)) {
        // The refused arguments are shown as text, never as markup.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Kelvaron"), text, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    return kUsageError;
}

}  // namespace

int ProgramMain(int argc, char** argv,
                const std::function<std::unique_ptr<Application>()>& makeApplication) {
    // A peer or helper that goes while this process writes to it must not
    // end it: the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    if (const auto status = HandleEarlyCommandLine(argc, argv)) {
        return *status;
    }
    ChoosePlatform();
    QApplication qapp(argc, argv);
    // The desktop's language, before the command line's refusals are said
    // and the first window is made.
    window::InstallDesktopTranslation();
    const RemainingArguments arguments = CheckRemainingArguments(argc, argv);
    if (arguments.exitStatus) {
        return *arguments.exitStatus;
    }
    if (arguments.everyFileRefused) {
        return NothingToMeasure(arguments.refused);
    }
    // Files go to a calculator of this user that runs already; when none
    // runs, this one listens for the files of later starts. A copy that
    // does not answer in time keeps nothing: the files are measured here.
    HandOverServer server;
    if (!arguments.uriList.isEmpty() &&
        StartOrHandOver(HandOverSocketPath(), arguments.uriList, server, kHandOverTimeout) ==
            StartRole::HandedOver) {
        return 0;
    }
    // Made after the QApplication and destroyed before it.
    const std::unique_ptr<Application> application = makeApplication();
    server.SetQueue(&application->HandOvers());
    QObject::connect(&server, &HandOverServer::HandedOver, &server,
                     [&application] { application->BringToFront(); });
    QObject::connect(&server, &HandOverServer::Told, &server,
                     [&application](const QString& message) { application->Tell(message); });
    if (!arguments.uriList.isEmpty()) {
        application->QueueDrop(arguments.uriList);
    } else {
        // A plain start opens a calculator of its own whatever runs; it
        // looks for another copy (and listens when there is none) once its
        // window is shown, off the way to the first picture.
        application->SetOnFirstShown(
            [&server] { StartOrHandOver(HandOverSocketPath(), {}, server, kHandOverTimeout); });
    }
    const int status = application->Run();
    server.SetQueue(nullptr);
    return status;
}

}  // namespace kelvaron::app
