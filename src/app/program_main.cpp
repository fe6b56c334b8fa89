#include "app/program_main.h"

#include <QApplication>
#include <csignal>

#include "app/application.h"
#include "app/command_line.h"
#include "app/handover.h"
#include "window/translation.h"

namespace kelvaron::app {
namespace {

// How long a start waits for a running copy to take its files.
constexpr std::chrono::seconds kHandOverTimeout{3};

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
