// The spool beside the settings file: entries survive the process, in order; a damaged file is
// kept aside under another name with a message naming it; where no file can be written the
// entries live in memory and the station goes on.
#include "spool/Spool.h"

#include "station/HeldResults.h"
#include "tests/support/DispatcherRig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {

Spool::Entry incoming(const QString& from, const QString& text) {
    Spool::Entry e;
    e.kind = Spool::Kind::Incoming;
    e.sReceiveAddr = QStringLiteral("10657");
    e.sSourceAddr = from;
    e.sContent = text;
    e.sReceiveTime = QStringLiteral("2026-05-20 10:00:00");
    e.iSvrID = 9007199254740993; // a gateway number past 32 bits (and a double's precision)
    return e;
}

Spool::Entry outcome(qint64 msgId, qint64 rc) {
    Spool::Entry e;
    e.kind = Spool::Kind::Outcome;
    e.iMsgID = msgId;
    e.rc = rc;
    return e;
}

QStringList texts(const Spool& s) {
    QStringList out;
    for (const Spool::Entry& e : s.entries(Spool::Kind::Incoming))
        out << e.sContent;
    return out;
}

TEST(SpoolFile, EntriesOutliveTheObjectInOrderUntilRemoved) {
    QTemporaryDir dir;
    const QString file = Spool::fileFor(dir.path() + QStringLiteral("/station.ini"));
    EXPECT_EQ(file, dir.path() + QStringLiteral("/station.spool"));
    qint64 second = 0;
    {
        Spool s(file);
        EXPECT_TRUE(s.openMessage().isEmpty());
        EXPECT_TRUE(s.durable());
        EXPECT_FALSE(QFile::exists(file)); // made at the first entry only
        s.add(incoming(QStringLiteral("1"), QStringLiteral("it's first")));
        second = s.add(incoming(QStringLiteral("2"), QStringLiteral("第二")));
        s.add(outcome(12, 1001));
        s.add(outcome(4294967301, 2147483648)); // an SQLite row id, a gateway number past 32 bits
        s.add(incoming(QStringLiteral("3"), QStringLiteral("third")));
        EXPECT_TRUE(QFile::exists(file));
        // Customers' messages: for the station's user alone, like the settings file.
        const QFile::Permissions mode = QFile::permissions(file);
        EXPECT_TRUE(mode.testFlags(QFile::ReadOwner | QFile::WriteOwner));
        EXPECT_FALSE(mode &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    }
    Spool again(file);
    EXPECT_TRUE(again.openMessage().isEmpty()) << again.openMessage().toStdString();
    EXPECT_EQ(texts(again), (QStringList{QStringLiteral("it's first"), QStringLiteral("第二"),
                                         QStringLiteral("third")}));
    EXPECT_EQ(again.entries(Spool::Kind::Incoming).first().iSvrID, 9007199254740993);
    const auto outcomes = again.entries(Spool::Kind::Outcome);
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes[0].iMsgID, 12);
    EXPECT_EQ(outcomes[0].rc, 1001);
    EXPECT_EQ(outcomes[1].iMsgID, 4294967301);
    EXPECT_EQ(outcomes[1].rc, 2147483648); // was kept as its low 32 bits, a negative number
    again.remove(second);
    again.setRefusals(again.entries(Spool::Kind::Incoming).first().id, 2);
    Spool third(file);
    EXPECT_EQ(texts(third), (QStringList{QStringLiteral("it's first"), QStringLiteral("third")}));
    EXPECT_EQ(third.entries(Spool::Kind::Incoming).first().refusals, 2);
}

struct DamageCase {
    const char* name;
    void (*damage)(const QString& file);
};

void truncateToHalf(const QString& file) {
    QFile f(file);
    const qint64 size = f.size();
    ASSERT_GT(size, 4096);
    ASSERT_TRUE(f.resize(size / 2 - 100));
}
void overwriteWithGarbage(const QString& file) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(8192, 'x') + "not a spool at all");
}
void truncateToNothing(const QString& file) {
    QFile f(file);
    ASSERT_TRUE(f.resize(0));
}

class SpoolDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SpoolDamage, IsKeptAsideWithAMessageNamingTheFileAndANewSpoolStarts) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/station.spool");
    {
        Spool s(file);
        for (int i = 0; i < 200; ++i)
            s.add(incoming(QString::number(i), QString(60, u'短')));
    }
    GetParam().damage(file);
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();

    Spool s(file);
    const QString msg = s.openMessage();
    EXPECT_TRUE(msg.contains(file)) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("damaged"))) << msg.toStdString();
    const QStringList aside =
        QDir(dir.path()).entryList({QStringLiteral("station.spool.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << msg.toStdString();
    EXPECT_TRUE(msg.contains(aside[0])) << msg.toStdString();
    QFile kept(dir.path() + u'/' + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes); // never deleted, never changed

    // The new spool works.
    EXPECT_TRUE(s.durable());
    s.add(incoming(QStringLiteral("9"), QStringLiteral("after")));
    EXPECT_EQ(Spool(file).entries(Spool::Kind::Incoming).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoolDamage,
                         ::testing::Values(DamageCase{"Truncated", truncateToHalf},
                                           DamageCase{"Garbage", overwriteWithGarbage},
                                           DamageCase{"Empty", truncateToNothing}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpoolFile, UnwritablePlaceKeepsEntriesInMemoryWithAMessage) {
    QTemporaryDir dir;
    // A folder where the file should be: no file can be made there, whoever runs the test.
    const QString file = dir.path() + QStringLiteral("/station.spool");
    ASSERT_TRUE(QDir().mkdir(file));
    Spool s(file);
    s.add(incoming(QStringLiteral("1"), QStringLiteral("kept")));
    const QString msg = s.openMessage() + s.takeMessages().join(u'\n');
    EXPECT_TRUE(msg.contains(file)) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("memory"))) << msg.toStdString();
    EXPECT_FALSE(s.durable());
    EXPECT_EQ(texts(s), QStringList{QStringLiteral("kept")});
    s.remove(s.entries(Spool::Kind::Incoming).first().id);
    EXPECT_EQ(s.count(Spool::Kind::Incoming), 0);
}

// The disk fills while the station runs: entries the spool file refused live in memory only.
// The stop says so and lists each, content and numbers, for an operator to recover by hand;
// only what the file holds is said to wait in the spool.
TEST(SpoolFile, AStopOnAFullDiskListsWhatIsInMemoryOnly) {
    QTemporaryDir dir;
    Spool s(Spool::fileFor(dir.path() + QStringLiteral("/station.ini")));
    FakeHost host;
    HeldResults held(s, host);
    const auto message = [](const QString& from, const QString& text, qint32 svrId) {
        Spool::Entry e = incoming(from, text);
        e.iSvrID = svrId;
        return e;
    };
    held.holdIncoming({message(QStringLiteral("13900000001"), QStringLiteral("on disk"), 71)});
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = old;
    full.rlim_cur = 0; // no file may grow: a full disk
    ::setrlimit(RLIMIT_FSIZE, &full);
    held.holdIncoming(
        {message(QStringLiteral("13900000002"), QStringLiteral("only in memory"), 72)});
    EXPECT_THROW(
        held.recordOutcome(4294967301, 5012, [] { throw std::runtime_error("row refused"); }),
        std::runtime_error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);
    ASSERT_EQ(s.count(Spool::Kind::Incoming), 2);
    host.diagnostics.clear();
    held.reportAtStop();
    const QString said = host.diagnostics.join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("stopping with 1 incoming message(s) and 0 gateway "
                                             "result(s) not yet stored; they wait in the spool")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("13900000002"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("only in memory"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("(SvrID 72)"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("message 4294967301 (5012)"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("on disk"))) << said.toStdString();
}

TEST(SpoolFile, ReadOnlyFolderIsNamedAtOnce) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    Spool s(dir.path() + QStringLiteral("/station.spool"));
    EXPECT_TRUE(s.openMessage().contains(dir.path())) << s.openMessage().toStdString();
    EXPECT_FALSE(s.durable());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The station with no usable spool: a clear message, and it still sends and stores messages.
TEST(SpoolStation, StationWithoutASpoolFileStillSendsAndStores) {
    DispatcherRig rig(allTestBackends().first());
    const QString file = rig.paths.programFolder + QStringLiteral("/smsclient.spool");
    rig.d.reset();
    ASSERT_TRUE(QDir().mkdir(file));
    rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
    rig.configureDatabase();
    rig.configureGateway();
    rig.startUp();
    ASSERT_TRUE(rig.d->gwLogon());
    const int row = rig.addRow(QStringLiteral("13800000001"));
    rig.sendTick();
    EXPECT_EQ(rig.status(row), 1);
    rig.sim.queueMO({"10657", "13800000003", "hello", "t", "5"});
    rig.pollIncoming();
    EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 1);
    const QString diag = rig.host.diagnostics.join(u'\n');
    EXPECT_TRUE(diag.contains(file)) << diag.toStdString();
}

} // namespace
