// A test with both windows shown: the calculator and, beside it, its history
// (empty, in the hours:minutes:seconds format).
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "history/history_list.h"
#include "window/form1.h"
#include "window/form2.h"
#include "window/options.h"
#include "window/twips.h"

namespace kelvaron::window {

class BothWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        calculator_ = std::make_unique<Form1>(state_, Twips(15, 15));
        calculator_->show();
        history_ = std::make_unique<Form2>(state_, loaded_, calculator_.get(), Twips(15, 15));
        history_->SetShown(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(history_.get()));
    }
    void TearDown() override {
        history_.reset();
        calculator_.reset();
    }

    WatchedState state_;
    Options& options_ = state_.OptionsRecord();
    CCollection& list_ = state_.HistoryList();
    bool loaded_ = false;
    std::unique_ptr<Form1> calculator_;
    std::unique_ptr<Form2> history_;
};

}  // namespace kelvaron::window
