// Incoming messages a reply at a time: the whole reply on disk in the spool before any is
// stored, one transaction into MOSMS, one commit out of the spool, one counter refresh; a kill
// at any point loses none and stores none twice.
#include "spool/Spool.h"
#include "station/HeldResults.h"
#include "station/IncomingStore.h"
#include "tests/support/DispatcherRig.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

Spool::Entry message(int n) {
    Spool::Entry e;
    e.kind = Spool::Kind::Incoming;
    e.sReceiveAddr = QStringLiteral("10657");
    e.sSourceAddr = QStringLiteral("1390000000") + QString::number(n);
    e.sContent = QStringLiteral("message ") + QString::number(n);
    e.sReceiveTime = QStringLiteral("2026-05-20 10:00:0") + QString::number(n);
    e.iSvrID = 100 + n;
    return e;
}

TEST(IncomingReply, IsStoredInOrderWithOneCounterRefreshAndItsLinesAfter) {
    DispatcherRig rig(sqlite());
    rig.configureDatabase();
    rig.configureGateway();
    rig.startUp();
    for (int n = 1; n <= 3; ++n)
        rig.sim.queueMO({"10657", "1390000000" + std::to_string(n), "m" + std::to_string(n), "t",
                         std::to_string(n)});
    const int writes = rig.host.counterWrites;
    const qsizetype mark = rig.host.lines.size();
    rig.pollIncoming();
    EXPECT_EQ(rig.db
                  .scalar(QStringLiteral("SELECT group_concat(Content,',') FROM (SELECT "
                                         "Content FROM MOSMS ORDER BY MsgID)"))
                  .toString(),
              QStringLiteral("m1,m2,m3"));
    EXPECT_EQ(rig.host.counterWrites, writes + 5) << "one refresh for the reply";
    EXPECT_EQ(rig.host.counters.value(QStringLiteral("mosms")), QStringLiteral("3"));
    EXPECT_EQ(rig.linesSince(mark),
              (QStringList{QStringLiteral("10657端口收到来自13900000001的上行短信！"),
                           QStringLiteral("10657端口收到来自13900000002的上行短信！"),
                           QStringLiteral("10657端口收到来自13900000003的上行短信！")}));
    EXPECT_EQ(rig.d->heldIncomingCount(), 0);
}

// A reply cut short (three announced, two listed): the two the client read are taken once it has
// given up on the rest, and a stop before that keeps them in the spool for the next start.
TEST(IncomingReply, CutShortIsTakenAfterTheClientGivesUpOrKeptAtAStop) {
    for (const bool stopFirst : {false, true}) {
        DispatcherRig rig(sqlite());
        rig.configureDatabase();
        rig.configureGateway();
        rig.startUp();
        rig.sim.queueMO({"10657", "13900000001", "one", "t", "1"});
        rig.sim.queueMO({"10657", "13900000002", "two", "t", "2"});
        GatewaySimulator::Behaviour b;
        b.result = "3";
        b.remaining = 1;
        rig.sim.setBehaviour(GatewaySimulator::Endpoint::MOPoll, b);
        rig.pollIncoming();
        if (stopFirst) {
            ASSERT_TRUE(rig.d->QueryUnload(2));
            QCoreApplication::processEvents();
            EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 0);
            rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
            rig.startUp();
        } else {
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 2) << stopFirst;
        EXPECT_EQ(rig.d->heldIncomingCount(), 0) << stopFirst;
    }
}

/** The process ends here: nothing after it runs, whatever catches exceptions. */
struct Killed {};

class IncomingKill : public ::testing::Test {
protected:
    QString spoolFile() const { return dir.path() + QStringLiteral("/station.spool"); }
    HeldResults::IncomingStore store() {
        return IncomingStore::on([this]() -> Connection& { return db.connection(); },
                                 [] { return true; }, [](const QString&) {});
    }
    /** A fresh process: a new spool object on the file, the real operations. */
    int restart() {
        Spool spool(spoolFile());
        HeldResults held(spool, host);
        const int stored = held.storeIncoming(store());
        EXPECT_EQ(spool.count(Spool::Kind::Incoming), 0);
        return stored;
    }
    QStringList stored() {
        QStringList out;
        QSqlQuery q = db.connection().run(
            QStringLiteral("SELECT Content,SvrID,Remark FROM MOSMS ORDER BY MsgID"), {});
        while (q.next())
            out << q.value(0).toString() + u'/' + q.value(1).toString() + u'/' +
                       q.value(2).toString();
        return out;
    }
    const QStringList all{QStringLiteral("message 1/101/2026-05-20 10:00:01"),
                          QStringLiteral("message 2/102/2026-05-20 10:00:02"),
                          QStringLiteral("message 3/103/2026-05-20 10:00:03")};
    QTemporaryDir dir;
    TestDatabase db{sqlite()};
    FakeHost host;
};

// Killed while the reply's insert hangs: the whole reply is on disk already, and the next start
// stores every message of it once.
TEST_F(IncomingKill, WhileTheInsertHangsLosesNoneOfTheReply) {
    {
        Spool spool(spoolFile());
        HeldResults held(spool, host);
        held.holdIncoming({message(1), message(2), message(3)});
        HeldResults::IncomingStore hanging = store();
        hanging.insertAll = [this](const QVector<Spool::Entry>& batch) {
            EXPECT_EQ(batch.size(), 3);
            // What another process would find on disk at this moment.
            Spool onDisk(spoolFile());
            EXPECT_EQ(onDisk.count(Spool::Kind::Incoming), 3);
            throw Killed{};
        };
        EXPECT_THROW(held.storeIncoming(hanging), Killed);
    }
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(restart(), 3);
    EXPECT_EQ(stored(), all);
}

// Killed after the transaction committed and before the spool let go of the reply: the next
// start finds the messages in MOSMS and stores none of them twice.
TEST_F(IncomingKill, BetweenTheCommitAndTheSpoolsRemovalStoresNoneTwice) {
    // A message of another reply, stored earlier, with the same text as one of this reply.
    db.connection().Execute(QStringLiteral("INSERT INTO MOSMS (ReceiveAddr,SourceAddr,Content,"
                                           "SvrID,Remark) VALUES ('10657','13900000001',"
                                           "'message 1',101,'2026-05-20 10:00:01')"));
    {
        Spool spool(spoolFile());
        HeldResults held(spool, host);
        held.holdIncoming({message(1), message(2), message(3)});
        HeldResults::IncomingStore dying = store();
        const auto insertAll = dying.insertAll;
        dying.insertAll = [insertAll](const QVector<Spool::Entry>& batch) {
            insertAll(batch);
            throw Killed{};
        };
        EXPECT_THROW(held.storeIncoming(dying), Killed);
    }
    EXPECT_EQ(stored().size(), 4);
    EXPECT_EQ(restart(), 3);
    EXPECT_EQ(stored(), QStringList{all[0]} + all) << "the earlier one, then the reply once";
}

} // namespace
