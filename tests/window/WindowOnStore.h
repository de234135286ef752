#pragma once

#include "tests/support/TestBackends.h"
#include "tests/support/TestDatabase.h"
#include "tests/window/WindowRig.h"

#include <gtest/gtest.h>

/** A window test over the first test store, with the simulator running as its gateway. */
class WindowOnStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.usable());
        ASSERT_TRUE(rig.sim.start());
        rig.configureStore(db.connectionString());
        rig.configureGateway();
    }

    TestDatabase db{allTestBackends().first()};
    WindowRig rig{db.programFolder()};
};
