// The claim journal beside the spool: what a run left claimed goes back to pending at the next
// connection, unless the claim is old enough to be another station's by now or the spool holds
// the gateway's answer for it; a line cut short by a kill is skipped.
#include "spool/ClaimJournal.h"

#include "DispatcherRig.h"
#include "spool/Spool.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

TEST(ClaimJournalFile, KeepsTheSliceUntilGivenBackAndSkipsACutLine) {
    QTemporaryDir dir;
    const QString file = ClaimJournal::fileFor(dir.path() + QStringLiteral("/station.ini"));
    EXPECT_EQ(file, dir.path() + QStringLiteral("/station.claims"));
    const QDateTime t0(QDate(2026, 5, 20), QTime(10, 0));
    {
        ClaimJournal j(file);
        EXPECT_FALSE(QFile::exists(file)); // nothing claimed yet, no file
        j.claimed({11, 12, 13, 14}, t0);
        j.answered(11, 5011);
        j.answered(12, -100042); // not taken by the gateway
        EXPECT_EQ(j.unsubmitted(t0.addSecs(1)), (QVector<qint64>{13, 14}));
        // Given back at 25 s or later they may be another station's already.
        EXPECT_TRUE(j.unsubmitted(t0.addSecs(ClaimJournal::TakeBackSecs)).isEmpty());
        j.forgetUnsubmitted();
        EXPECT_TRUE(j.unsubmitted(t0).isEmpty());
    }
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("9000000000 "); // a kill in the middle of a line
    }
    ClaimJournal again(file);
    // The row the gateway took is written, not given back; the one it refused goes back.
    EXPECT_EQ(again.leftOver(t0.addSecs(3)), (QVector<qint64>{12}));
    EXPECT_EQ(again.leftOverAnswers(t0.addSecs(3)), (QVector<QPair<qint64, qint32>>{{11, 5011}}));
    EXPECT_TRUE(again.leftOver(t0.addSecs(40)).isEmpty());
    EXPECT_TRUE(again.leftOverAnswers(t0.addSecs(40)).isEmpty());
    again.forgetLeftOver();
    EXPECT_TRUE(ClaimJournal(file).leftOver(t0).isEmpty());
    EXPECT_TRUE(ClaimJournal(file).leftOverAnswers(t0).isEmpty());
}

// A run that ended without giving its claims back (a kill): the next connection returns the
// young ones at once, leaves an old one to the upkeep, and writes a held answer (in the spool,
// or in the journal when the kill came while its row was being written) rather than sending
// its row again.
TEST(ClaimJournalRestart, YoungClaimsOfTheLastRunArePendingAtTheConnection) {
    DispatcherRig rig(sqlite());
    rig.configureDatabase();
    rig.configureGateway();
    const QDateTime now = rig.clock.now();
    const int young =
        rig.addRow(QStringLiteral("13800000001"), QStringLiteral("a"), -1, {}, {}, now.addSecs(-5));
    const int answered =
        rig.addRow(QStringLiteral("13800000002"), QStringLiteral("b"), -1, {}, {}, now.addSecs(-5));
    const int old = rig.addRow(QStringLiteral("13800000003"), QStringLiteral("c"), -1, {}, {},
                               now.addSecs(-40));
    const int taken =
        rig.addRow(QStringLiteral("13800000004"), QStringLiteral("d"), -1, {}, {}, now.addSecs(-5));
    rig.d.reset();
    {
        ClaimJournal j(ClaimJournal::fileFor(rig.paths.iniFile));
        j.claimed({old}, now.addSecs(-40));
    }
    {
        // The slice of the kill, appended by hand after the older one.
        QFile f(ClaimJournal::fileFor(rig.paths.iniFile));
        ASSERT_TRUE(f.open(QIODevice::Append));
        const QByteArray ms = QByteArray::number(now.addSecs(-5).toMSecsSinceEpoch());
        f.write(QByteArray::number(young) + ' ' + ms + '\n' + QByteArray::number(answered) + ' ' +
                ms + '\n' + QByteArray::number(taken) + ' ' + ms + '\n');
        f.write("= " + QByteArray::number(taken) + " 4343\n");
    }
    {
        Spool spool(Spool::fileFor(rig.paths.iniFile));
        Spool::Entry e;
        e.kind = Spool::Kind::Outcome;
        e.iMsgID = answered;
        e.rc = 4242;
        spool.add(e);
    }
    rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
    rig.startUp();
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.status(young), 0);
    EXPECT_EQ(rig.status(answered), 1);
    EXPECT_EQ(rig.field(answered, QStringLiteral("SvrID")).toInt(), 4242);
    EXPECT_EQ(rig.status(old), -1);
    EXPECT_EQ(rig.status(taken), 1);
    EXPECT_EQ(rig.field(taken, QStringLiteral("SvrID")).toInt(), 4343);
    EXPECT_TRUE(rig.host.diagnostics.join(u'\n').contains(
        QStringLiteral("1 message(s) claimed by the last run and not answered are pending again")))
        << rig.host.diagnostics.join(u'\n').toStdString();
    rig.sendTick();
    EXPECT_EQ(rig.status(young), 1);
    ASSERT_EQ(rig.sim.submitted().size(), 1u);
    EXPECT_EQ(rig.sim.submitted()[0].msgId, std::to_string(young));
    // Given back once: the journal names only the slice of this pass now, answered.
    const ClaimJournal after(ClaimJournal::fileFor(rig.paths.iniFile));
    EXPECT_TRUE(after.leftOver(rig.clock.now()).isEmpty());
    const auto answers = after.leftOverAnswers(rig.clock.now());
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].first, young);
    EXPECT_EQ(answers[0].second, rig.field(young, QStringLiteral("SvrID")).toInt());
}

} // namespace
