#include "app/program_main.h"

#include <QApplication>
#include <cstdio>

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
    if (const auto status = HandleEarlyCommandLine(argc, argv)) {
        return *status;
    }
    ChoosePlatform();
    QApplication qapp(argc, argv);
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
    // The captions in the desktop's language, before the first window is made.
    window::InstallDesktopTranslation();
    // Made after the QApplication and destroyed before it.
    const std::unique_ptr<Application> application = makeApplication();
    server.SetDeliver([&application](QByteArray uriList) {
        application->BringToFront();
        if (!application->QueueDrop(std::move(uriList))) {
            std::fprintf(stderr, "kelvaron: %s\n",
                         qPrintable(QCoreApplication::translate(
                             "kelvaron::app::ProgramMain",
                             "渡されたファイルが多すぎるため、この分は測りません。")));
        }
    });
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
    server.SetDeliver({});
    return status;
}

}  // namespace kelvaron::app
