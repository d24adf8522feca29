/*
 * Registers a googletest environment during static initialisation, so including this header is
 * enough to have a QApplication before the first test and none after the last.
 */
#pragma once

#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace ReviewUITest {

/// One QApplication (Fusion style) for the whole test program.
class WidgetEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QApplication::instance()) {
            app_ = std::make_unique<QApplication>(argc_, argv_);
            QApplication::setStyle(QStyleFactory::create("Fusion"));
        }
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps references to these, so they must outlive it.
    inline static int argc_ = 1;
    inline static char name_[] = "ReviewUITests";
    inline static char* argv_[] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Being inline, it registers once however many files include it; googletest owns the environment.
inline const auto* const widgetEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetEnvironment);

} // namespace ReviewUITest
