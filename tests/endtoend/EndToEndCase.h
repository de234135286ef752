#pragma once

#include "tests/support/TestBackends.h"

#include <gtest/gtest.h>

/** One end-to-end run of the dispatcher on a store; instantiated per binary over its backends. */
class DispatcherEndToEnd : public ::testing::TestWithParam<TestBackend> {};
