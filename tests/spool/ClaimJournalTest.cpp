// The claim journal beside the spool: what a run left claimed goes back to pending at the next
// connection, unless the claim is old enough to be another station's by now or the spool holds
// the gateway's answer for it; a line cut short by a kill is skipped.
#include "spool/ClaimJournal.h"

#include "spool/Spool.h"
#include "tests/support/DispatcherRig.h"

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
        j.answered(12, -100042);    // not taken by the gateway
        j.answered(13, 2147483648); // a gateway number past 32 bits, once unreadable here
        EXPECT_EQ(j.unsubmitted(t0.addSecs(1)), (QVector<qint64>{14}));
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
    EXPECT_EQ(again.leftOverAnswers(t0.addSecs(3)),
              (QVector<QPair<qint64, qint64>>{{11, 5011}, {13, 2147483648}}));
    EXPECT_TRUE(again.leftOver(t0.addSecs(40)).isEmpty());
    EXPECT_TRUE(again.leftOverAnswers(t0.addSecs(40)).isEmpty());
    again.forgetLeftOver();
    EXPECT_TRUE(ClaimJournal(file).leftOver(t0).isEmpty());
    EXPECT_TRUE(ClaimJournal(file).leftOverAnswers(t0).isEmpty());
}

/** What the file names: claimed rows ("MsgID claim-ms") and answers ("= MsgID rc"). */
struct FileLines {
    QVector<qint64> rows;
    QVector<QPair<qint64, qint64>> answers;
};
FileLines readLines(const QString& file) {
    FileLines out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3 && parts[0] == "=")
            out.answers.append({parts[1].toLongLong(), parts[2].toInt()});
        else if (parts.size() == 2)
            out.rows.append(parts[0].toLongLong());
    }
    return out;
}

// With several sessions the next slice is claimed while rows of the last one are still on the
// wire, and their answers come in any order: the journal names every claimed row without an
// answer, from either slice, and a kill leaves exactly those to be given back.
TEST(ClaimJournalFile, RowsOfAnEarlierSliceWithoutAnAnswerStayBesideTheNext) {
    QTemporaryDir dir;
    const QString file = ClaimJournal::fileFor(dir.path() + QStringLiteral("/station.ini"));
    const QDateTime t0(QDate(2026, 5, 20), QTime(10, 0));
    ClaimJournal j(file);
    j.claimed({1, 2, 3, 4}, t0);
    j.answered(1, 5001);
    j.claimed({5, 6, 7}, t0.addSecs(2));
    // Answered before the claim, so written to its row: the file no longer names it.
    EXPECT_EQ(readLines(file).rows, (QVector<qint64>{2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(readLines(file).answers.isEmpty());
    j.answered(6, 5006);
    j.answered(3, 5003);
    j.answered(2, -7); // not taken by the gateway: answered all the same
    EXPECT_EQ(j.unsubmitted(t0.addSecs(3)), (QVector<qint64>{4, 5, 7}));
    // The first slice's rows are too old to give back before the second's are.
    EXPECT_EQ(j.unsubmitted(t0.addSecs(ClaimJournal::TakeBackSecs)), (QVector<qint64>{5, 7}));

    // A kill now: the next run gives back every claimed row the gateway did not take and
    // writes the answers it did.
    {
        const ClaimJournal killed(file);
        EXPECT_EQ(killed.leftOver(t0.addSecs(3)), (QVector<qint64>{2, 4, 5, 7}));
        EXPECT_EQ(killed.leftOverAnswers(t0.addSecs(3)),
                  (QVector<QPair<qint64, qint64>>{{6, 5006}, {3, 5003}}));
    }

    // A stop instead: the unanswered rows are given back, the answered stay named.
    j.forgetUnsubmitted();
    EXPECT_TRUE(j.unsubmitted(t0.addSecs(3)).isEmpty());
    EXPECT_EQ(readLines(file).rows, (QVector<qint64>{2, 3, 6}));
    {
        const ClaimJournal killed(file);
        EXPECT_EQ(killed.leftOver(t0.addSecs(3)), (QVector<qint64>{2}));
        EXPECT_EQ(killed.leftOverAnswers(t0.addSecs(3)),
                  (QVector<QPair<qint64, qint64>>{{6, 5006}, {3, 5003}}));
    }

    // The next claim forgets every answered row, whichever slice it came from.
    j.claimed({8, 9}, t0.addSecs(4));
    const FileLines after = readLines(file);
    EXPECT_EQ(after.rows, (QVector<qint64>{8, 9}));
    EXPECT_TRUE(after.answers.isEmpty());
    j.answered(9, 5009);
    EXPECT_EQ(j.unsubmitted(t0.addSecs(5)), (QVector<qint64>{8}));
    const ClaimJournal killed(file);
    EXPECT_EQ(killed.leftOver(t0.addSecs(5)), (QVector<qint64>{8}));
    EXPECT_EQ(killed.leftOverAnswers(t0.addSecs(5)), (QVector<QPair<qint64, qint64>>{{9, 5009}}));
}

// A row still without an answer when it is too old to give back is no longer this station's
// to name (the pass gave it back itself, or the upkeep returns it): the next claim drops it.
TEST(ClaimJournalFile, AClaimDropsRowsTooOldToGiveBack) {
    const QDateTime t0(QDate(2026, 5, 20), QTime(10, 0));
    struct Case {
        int ageSecs;
        bool kept;
    };
    for (const Case c :
         {Case{ClaimJournal::TakeBackSecs - 1, true}, Case{ClaimJournal::TakeBackSecs, false},
          Case{ClaimJournal::TakeBackSecs + 60, false}}) {
        SCOPED_TRACE(c.ageSecs);
        QTemporaryDir dir;
        const QString file = ClaimJournal::fileFor(dir.path() + QStringLiteral("/station.ini"));
        ClaimJournal j(file);
        j.claimed({1, 2}, t0);
        j.answered(1, 5001);
        const QDateTime later = t0.addSecs(c.ageSecs);
        j.claimed({3}, later);
        const QVector<qint64> open = c.kept ? QVector<qint64>{2, 3} : QVector<qint64>{3};
        EXPECT_EQ(readLines(file).rows, open);
        EXPECT_EQ(ClaimJournal(file).leftOver(t0), open);
        EXPECT_EQ(j.unsubmitted(later), open);
    }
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
