// A GoogleTest fixture that gives each test a fresh temporary tree below the
// test temporary directory and fails the test when the tree cannot be made or
// removed. Only GoogleTest suites include this header (they link GoogleTest
// themselves); fuzz targets and benchmarks use temp_tree.hpp.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kelu/test_support/temp_tree.hpp"

namespace kelu::test_support {

class TempTreeFixture : public ::testing::Test, public TempTree {
protected:
    void SetUp() override { ASSERT_TRUE(make(::testing::TempDir())); }
    void TearDown() override { ASSERT_TRUE(remove()) << root; }

    void link(const std::string& target, const std::string& relative) const {
        ASSERT_TRUE(TempTree::link(target, relative)) << relative;
    }
};

}  // namespace kelu::test_support
