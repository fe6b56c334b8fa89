#include "app/program_main.h"

#include <QApplication>

#include "app/application.h"
#include "app/command_line.h"
#include "window/translation.h"

namespace kelvaron::app {

int ProgramMain(int argc, char** argv,
                const std::function<std::unique_ptr<Application>()>& makeApplication) {
    if (const auto status = HandleEarlyCommandLine(argc, argv)) {
        return *status;
    }
    ChoosePlatform();
    QApplication qapp(argc, argv);
    if (const auto status = CheckRemainingArguments()) {
        return *status;
    }
    // The captions in the desktop's language, before the first window is made.
    window::InstallDesktopTranslation();
    // Made after the QApplication and destroyed before it.
    const std::unique_ptr<Application> application = makeApplication();
    return application->Run();
}

}  // namespace kelvaron::app
