#pragma once
// Test support for GoogleTest programs: the fixture that gives every test
// its own temporary root, with the helpers of TestRoot.h.

#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

namespace sp::test {

// Fixture: every test gets its own root in root_.
class RootedTest : public ::testing::Test {
protected:
    TempRoot root_;
};

} // namespace sp::test
