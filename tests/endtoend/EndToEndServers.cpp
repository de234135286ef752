#include "EndToEndCase.h"

// PostgreSQL and MariaDB through ODBC; skipped when the servers are not offered.
INSTANTIATE_TEST_SUITE_P(Servers, DispatcherEndToEnd, ::testing::ValuesIn(allTestBackends().mid(1)),
                         [](const auto& info) { return info.param.name; });
