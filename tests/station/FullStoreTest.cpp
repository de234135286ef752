// The store's own file system full to the last block in the middle of a drain, for 25 seconds:
// every answer the gateway gave is kept until its row takes it, and no row goes to the gateway
// twice.
#include "store/Connection.h"
#include "store/Recordset.h"
#include "tests/support/DispatcherRig.h"
#include "tests/support/FullDisk.h"
#include "tests/support/MessageRows.h"

#include <gtest/gtest.h>
#include <map>

namespace {

class FullStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.mounted())
            GTEST_SKIP() << disk.why().toStdString();
        connectString = QStringLiteral("Driver=SQLite3;Database=") + disk.file("sms.db");
        rig.configureDatabase(connectString);
        rig.configureGateway();
        rig.startUp();
        ASSERT_TRUE(rig.d->dbConnected());
        store.Open(connectString);
    }
    int count(const QString& where) {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE ") + where, store);
        return rs.Field0().toInt();
    }
    /** Runs the station's timers for `ms`, a tick at a time. */
    void run(int ms) {
        for (int done = 0; done < ms; done += 100)
            rig.timers.advance(100);
    }

    FullDisk disk{"size=1m"};
    DispatcherRig rig{allTestBackends().first()};
    QString connectString;
    Connection store;
};

TEST_F(FullStore, AnswersWaitForTheStoreAndNoRowIsSentTwice) {
    constexpr int Rows = 60;
    insertRows(store, Rows);
    // A gateway that keeps each answer a little: every result is a write of its own.
    GatewaySimulator::Behaviour slow;
    slow.delay = std::chrono::milliseconds(2);
    rig.sim.setBehaviour(GatewaySimulator::Endpoint::Submit, slow);
    bool filled = false;
    rig.host.onYield = [&] {
        if (!filled && rig.sim.submitted().size() >= 20)
            filled = disk.fill();
    };
    rig.sendTick();
    ASSERT_TRUE(filled);
    rig.host.onYield = nullptr;
    ASSERT_FALSE(rig.d->dbConnected()) << rig.host.diagnostics.join(u'\n').toStdString();
    ASSERT_GE(rig.d->heldOutcomeCount(), 1) << "the result whose write failed is kept";

    // 25 s of a full disk: reconnections, send ticks and upkeeps find nothing they can write.
    run(25000);
    disk.free();
    // Then the minutes after, until the upkeep has returned every claim that was never sent.
    run(150000);

    std::map<std::string, int> sent;
    for (const auto& s : rig.sim.submitted())
        ++sent[s.msgId];
    for (const auto& [id, n] : sent)
        EXPECT_EQ(n, 1) << "message " << id << " went to the gateway " << n << " times\n"
                        << rig.host.diagnostics.join(u'\n').toStdString();
    EXPECT_EQ(sent.size(), std::size_t(Rows));
    EXPECT_EQ(count(QStringLiteral("CurrStatu=1")), Rows);
    EXPECT_EQ(rig.d->heldOutcomeCount(), 0);
}

} // namespace
