// e2e_change_one_setting CHANGE: `kelvaron` as it starts and runs, which once
// the calculator has first been drawn and the history placed as the settings
// say, makes one change as a user does through the menus or the window
// manager, prints "ready" and runs on until it is closed (SIGTERM included).
// CHANGE: none, drop (ドロップで常に加算), history (履歴 shown), format
// (書式 分:秒 and 設定を保存する), move (the calculator moved by 17, 11).
#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/application.h"
#include "app/program_main.h"
#include "window/form1.h"

namespace {

class ChangeOneSetting final : public kelvaron::app::Application {
public:
    explicit ChangeOneSetting(QString change) : change_(std::move(change)) {}

protected:
    void AfterFirstShow() override {
        Application::AfterFirstShow();
        kelvaron::window::Form1& calculator = MainWindow();
        if (change_ == u"drop") {
            calculator.Menu_DnDisAdd_Click();
        } else if (change_ == u"history") {
            calculator.Menu_History_Click(1);
        } else if (change_ == u"format") {
            calculator.Menu_Format_Type_Click(1);
            calculator.Menu_Format_Save_Click();
        } else if (change_ == u"move") {
            calculator.move(calculator.pos() + QPoint(17, 11));
        }
        std::puts("ready");
        std::fflush(stdout);
    }

private:
    QString change_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: e2e_change_one_setting none|drop|history|format|move\n", stderr);
        return 2;
    }
    const QString change = QString::fromLocal8Bit(argv[1]);
    // The change is this program's own argument, not one of the calculator's.
    argv[1] = argv[0];
    return kelvaron::app::ProgramMain(
        argc - 1, argv + 1, [change] { return std::make_unique<ChangeOneSetting>(change); });
}
