/*
 * Runs the shared end-to-end case on the first listed backend.
 */
#include "EndToEndCase.h"

INSTANTIATE_TEST_SUITE_P(Embedded, DispatcherEndToEnd, ::testing::Values(allTestBackends().first()),
                         [](const auto& info) { return info.param.name; });
