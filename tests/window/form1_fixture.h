// The calculator window shown on the offscreen platform, driven through real
// Qt events, for the window's tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "window/form1.h"
#include "window/options.h"
#include "window/twips.h"

namespace kelvaron::window {

// Gives the window's tests a shown and active calculator, with short ways to drive it and read it
// back. Keys go to the native window, so Qt picks the receiving widget by focus as it does for a
// user; mouse clicks go straight to the widget named. An index of -1 stands for a control that is
// not one of a numbered group.
inline ControlId Id(ControlName name, int index = -1) { return {name, index}; }

class Form1Test : public ::testing::Test {
protected:
    void SetUp() override { Make(15.0); }
    void TearDown() override { form_.reset(); }

    // Also called by tests that need another scale. The options live in state_, which outlasts the
    // window, and a new window takes its check marks from them, so they are reset before it is
    // built.
    void Make(double twipsPerPixel) {
        form_.reset();
        options_ = Options{};
        form_ = std::make_unique<Form1>(state_, Twips(twipsPerPixel, twipsPerPixel));
        form_->show();
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }

    QWindow* Window() const { return form_->windowHandle(); }
    QPushButton* Button(ControlName name, int index = -1) const {
        return form_->Command(Id(name, index));
    }
    QPushButton* Equals() const { return form_->EqualsButton(); }
    static QWidget* Focus() { return QApplication::focusWidget(); }
    // The button shown pressed for a held key; none when no button is down.
    QPushButton* Pressed() const {
        QPushButton* pressed = nullptr;
        for (QPushButton* button : form_->ClientArea()->findChildren<QPushButton*>()) {
            if (button->isDown()) {
                EXPECT_EQ(pressed, nullptr) << "two buttons down";
                pressed = button;
            }
        }
        return pressed;
    }
    std::string Display() const { return form_->Label1()->text().toStdString(); }

    void Type(const char* keys) {
        for (const char* c = keys; *c != '\0'; ++c) {
            QTest::keyClick(Window(), *c);
        }
    }
    void ClickButton(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(widget, button, Qt::NoModifier, widget->rect().center());
    }

    WatchedState state_;  // the application's, here the test's
    Options& options_ = state_.OptionsRecord();
    // Declared last so that it is destroyed before state_, whose record it uses.
    std::unique_ptr<Form1> form_;
};

}  // namespace kelvaron::window
