// kelvaron: the duration calculator.
#include <QApplication>

#include "app/application.h"

int main(int argc, char** argv) {
    kelvaron::app::ChoosePlatform();
    QApplication qapp(argc, argv);
    kelvaron::app::Application application;
    return application.Run();
}
