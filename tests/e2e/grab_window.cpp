// e2e_grab_window FILE.png [Qt options]: `kelvaron` as it starts, which, once
// the calculator has first been drawn and the history window placed as the
// settings say, saves a picture of the calculator's client area to FILE.png
// and leaves (exit status 1 when the picture cannot be saved).
// scripts/screenshot takes the README's picture with it.
#include <QCoreApplication>
#include <QPixmap>
#include <QString>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/application.h"
#include "app/program_main.h"
#include "window/form1.h"

namespace {

class GrabThenLeave final : public kelvaron::app::Application {
public:
    explicit GrabThenLeave(QString file) : file_(std::move(file)) {}

protected:
    void AfterFirstShow() override {
        Application::AfterFirstShow();
        const bool saved = MainWindow().grab().save(file_, "PNG");
        std::fprintf(saved ? stdout : stderr, saved ? "saved %s\n" : "cannot save %s\n",
                     qPrintable(file_));
        QCoreApplication::exit(saved ? 0 : 1);
    }

private:
    QString file_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: e2e_grab_window FILE.png [Qt options]\n", stderr);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    // The rest of the command line is the program's own.
    argv[1] = argv[0];
    return kelvaron::app::ProgramMain(argc - 1, argv + 1,
                                      [&file] { return std::make_unique<GrabThenLeave>(file); });
}
