// package_menu_captions [LANGUAGE]: the captions of every menu of both
// windows, menu titles and items, in the named translation (none: the
// Japanese texts), one a line, with the access key's mark taken out ("&Edit"
// and "編集(&E)" print as "Edit" and "編集"), so that a test can hold the
// manual page to the menus a user sees. Runs on the offscreen platform.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <cstdio>

#include "history/history_list.h"
#include "window/form1.h"
#include "window/form2.h"
#include "window/options.h"
#include "window/translation.h"

namespace {

QString WithoutAccessKey(QString caption) {
    static const QRegularExpression japanese(QStringLiteral("\\(&[^&]\\)$"));
    caption.remove(japanese);
    // "&&" stands for a "&" of the caption itself.
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    return caption.trimmed();
}

// The items of the window's menu bar (the menus' titles) and of every menu.
void Print(const QWidget& window) {
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (qobject_cast<const QMenuBar*>(widget) == nullptr &&
            qobject_cast<const QMenu*>(widget) == nullptr) {
            continue;
        }
        for (const QAction* action : widget->actions()) {
            if (!action->isSeparator()) {
                std::printf("%s\n", WithoutAccessKey(action->text()).toUtf8().constData());
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString language = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!kelvaron::window::InstallTranslation(language)) {
        std::fprintf(stderr, "no translation '%s'\n", language.toUtf8().constData());
        return 2;
    }
    kelvaron::window::WatchedState state;
    kelvaron::window::Form1 calculator(state);
    bool historyLoaded = false;
    kelvaron::window::Form2 historyWindow(state, historyLoaded, &calculator);
    Print(calculator);
    Print(historyWindow);
    return 0;
}
