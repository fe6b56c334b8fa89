// The program `kelvaron` from its arguments to the end of its event loop.
//
// In: the command line and the application object to run. Out: the exit code
// (of --help, --version, a usage error, a missing display, or the event loop).
#pragma once

#include <functional>
#include <memory>

namespace kelvaron::app {

class Application;

// The early options, the platform, the QApplication, the rest of the command
// line, then the object made by makeApplication shown and run. `kelvaron`
// makes a plain Application; programs that time its start or take its picture
// pass a subclass, so that they start exactly as it does.
int ProgramMain(int argc, char** argv,
                const std::function<std::unique_ptr<Application>()>& makeApplication);

}  // namespace kelvaron::app
