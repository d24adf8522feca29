#pragma once

#include "LocalCoachingServer.h"

#include <gtest/gtest.h>

namespace CoachingTest {

/// A test suite sharing one local coaching server.
class LocalServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new LocalCoachingServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    static LocalCoachingServer& server() { return *server_; }

private:
    static inline LocalCoachingServer* server_ = nullptr;
};

} // namespace CoachingTest
