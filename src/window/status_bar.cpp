#include "window/status_bar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSizeGrip>
#include <QStatusBar>
#include <algorithm>

#include "window/accessibility.h"

namespace kelvaron::window {

StatusBar::~StatusBar() { Destroy(); }

void StatusBar::Create(QWidget* parent) {
    Destroy();
    bar_ = new QStatusBar(parent);
    bar_->setObjectName(QStringLiteral("StatusBar"));
    // The grip is for the mouse; to a screen reader it is an unknown object.
    // Before the name is set, which may already ask for the description.
    DescribeAs(*bar_, QAccessible::StatusBar);
    if (auto* grip = bar_->findChild<QSizeGrip*>(); grip != nullptr) {
        LeaveOut(*grip);
    }
    // The bar is named; its part reads as the text it shows.
    bar_->setAccessibleName(
        QCoreApplication::translate("kelvaron::window::StatusBar", "選択の合計"));
    bar_->setSizeGripEnabled(true);  // as a new bar has it
    // The part is placed by hand (Resize), not by the bar's own layout, so that
    // its right edge is where the owner says.
    part_ = new QLabel(bar_);
    part_->setObjectName(QStringLiteral("StatusPart"));
    part_->setTextFormat(Qt::PlainText);
    part_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    part_->setIndent(2);
    bar_->resize(bar_->sizeHint().width(),
                 std::max(bar_->sizeHint().height(), part_->sizeHint().height() + 2));
    bar_->show();
    part_->show();
}

void StatusBar::Destroy() {
    delete bar_;
    bar_ = nullptr;
    part_ = nullptr;
}

int StatusBar::Height() const { return bar_ != nullptr ? bar_->height() : 0; }

void StatusBar::Resize(int rightEdge) {
    if (bar_ == nullptr) {
        return;
    }
    if (QWidget* parent = bar_->parentWidget(); parent != nullptr) {
        const int height = bar_->height();
        bar_->setGeometry(0, parent->height() - height, parent->width(), height);
    }
    part_->setGeometry(0, 0, std::max(rightEdge, 0), bar_->height());
}

void StatusBar::SetText(const QString& text) {
    if (part_ != nullptr) {
        part_->setText(text);
    }
}

QString StatusBar::Text() const { return part_ != nullptr ? part_->text() : QString(); }

}  // namespace kelvaron::window
