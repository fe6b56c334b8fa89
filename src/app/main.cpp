// kelvaron: the duration calculator.
#include <memory>

#include "app/application.h"
#include "app/program_main.h"

// Hands ProgramMain a factory instead of a built Application, and returns its result as the exit
// status.
int main(int argc, char** argv) {
    return kelvaron::app::ProgramMain(
        argc, argv, [] { return std::make_unique<kelvaron::app::Application>(); });
}
