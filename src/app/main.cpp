// kelvaron: the duration calculator.
#include <QApplication>

#include "app/application.h"
#include "app/command_line.h"

int main(int argc, char** argv) {
    if (const auto status = kelvaron::app::HandleEarlyCommandLine(argc, argv)) {
        return *status;
    }
    kelvaron::app::ChoosePlatform();
    QApplication qapp(argc, argv);
    if (const auto status = kelvaron::app::CheckRemainingArguments()) {
        return *status;
    }
    kelvaron::app::Application application;
    return application.Run();
}
