// The gateway's CA file is read by libcurl on a session's thread at the log-on: a FIFO named
// there (set by hand, or swapped in before a reload) held that thread for good. It is refused
// with a line naming it, and the gateway is not asked.
#include "tests/support/DispatcherRig.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(HostileCaFile, AFifoIsRefusedBeforeTheLogOn) {
    DispatcherRig rig{allTestBackends().first()};
    rig.configureDatabase();
    rig.configureGateway();
    const QString fifo = rig.db.programFolder() + QStringLiteral("/ca.pem");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("CAFile"), fifo);
    rig.startUp();
    EXPECT_FALSE(rig.d->gwLogon());
    EXPECT_EQ(rig.sim.requestCount(), 0u);
    const QStringList said =
        rig.host.diagnostics.filter(fifo + QStringLiteral(" is a FIFO, not a regular file"));
    EXPECT_EQ(said.size(), 1) << rig.host.diagnostics.join(u'\n').toStdString();
}

} // namespace
