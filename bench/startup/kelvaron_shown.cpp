// kelvaron-bench-shown: `kelvaron` as it starts, the same application object
// on the same start path, leaving as soon as the calculator has first been
// drawn: it prints "shown" and ends before the history window, the icon and
// the look for another running copy, which all come after the first picture.
// The start-up benchmark times it against the bare window.
#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "app/application.h"
#include "app/program_main.h"

namespace {

class ShownThenLeave final : public kelvaron::app::Application {
protected:
    void AfterFirstShow() override {
        std::puts("shown");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    return kelvaron::app::ProgramMain(argc, argv,
                                      [] { return std::make_unique<ShownThenLeave>(); });
}
