// What keeps the station's cost flat as the tables grow, seen through the dispatcher: indexes
// added to an older store, counters kept without a scan per batch, the daily pass in chunks.
#include "DispatcherRig.h"

#include <gtest/gtest.h>

namespace {

const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

int linesContaining(const QStringList& lines, const QString& part) {
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(part) ? 1 : 0;
    return n;
}

TEST(OlderStore, GetsTheMissingIndexAtTheFirstConnectionAndSaysSoOnce) {
    DispatcherRig rig(sqlite());
    rig.exec(QStringLiteral("DROP INDEX MTSMS_Status"));
    rig.configureDatabase();
    rig.configureGateway();
    rig.startUp();
    ASSERT_TRUE(rig.d->dbConnected());
    const QString line = QStringLiteral("added the index MTSMS_Status");
    EXPECT_EQ(linesContaining(rig.host.diagnostics, line), 1);
    EXPECT_EQ(rig.db
                  .scalar(QStringLiteral("SELECT Count(*) FROM sqlite_master WHERE "
                                         "type='index' AND name='MTSMS_Status'"))
                  .toInt(),
              1);
    // The activity log is as it always was.
    EXPECT_EQ(linesContaining(rig.host.lines, QStringLiteral("index")), 0);

    // A later start on the same store finds it and says nothing.
    rig.d.reset();
    rig.host.diagnostics.clear();
    rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
    rig.startUp();
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(linesContaining(rig.host.diagnostics, line), 0);
}

} // namespace
