// One QCoreApplication for a whole GoogleTest program whose code needs Qt's
// event loop but no display.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

namespace kelvaron::testing {

class QtCoreEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "core_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

inline ::testing::Environment* const kQtCoreEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

}  // namespace kelvaron::testing
