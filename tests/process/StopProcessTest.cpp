// A stop finishes what is on the wire: SIGTERM with requests in flight and a gateway that answers
// records every answer and leaves nothing claimed; after a SIGKILL the next run gives the claims
// back at once instead of leaving them to an upkeep a minute later.
#include "StationProcess.h"
#include "tests/support/FullDisk.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct StopCase {
    const char* name;
    int connections;
};

class StopOnTheWire : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override {
        // A gateway that answers every request, a little later than at once.
        ASSERT_TRUE(startGateway(sim, std::chrono::milliseconds(150)));
        station.configure(db.connectionString(), sim.host(), GetParam().connections);
    }
    int rows(int status) {
        return db
            .scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=") +
                    QString::number(status))
            .toInt();
    }
    std::size_t submitsReceived() const {
        std::size_t n = 0;
        for (const auto& r : sim.requests())
            n += r.endpoint == GatewaySimulator::Endpoint::Submit ? 1 : 0;
        return n;
    }
    /** Until `done` holds (30 s at most), reading the station's output meanwhile. */
    bool waitWhileRunning(const std::function<bool()>& done) {
        return station.waitFor(done, 30000);
    }
    OwnKeyFile keys;
    TestDatabase db{allTestBackends().first()};
    GatewaySimulator sim;
    StationProcess station;
};

// SIGTERM with requests on the wire and a gateway that answers: every answer is recorded,
// nothing is abandoned, nothing is left claimed; a restart sends each remaining row once.
TEST_P(StopOnTheWire, SigtermRecordsEveryAnswerAndLeavesNothingClaimed) {
    ASSERT_TRUE(db.usable());
    constexpr int Rows = 30;
    insertRows(db.connection(), Rows);
    station.start();
    const std::size_t k = static_cast<std::size_t>(GetParam().connections);
    ASSERT_TRUE(waitWhileRunning([&] { return submitsReceived() >= k + 2; }))
        << station.out.toStdString() << station.err.toStdString();
    const qint64 ms = station.stop(SIGTERM, 10000);
    std::printf("[stop on the wire] %s: stop-ms=%lld sent=%d pending=%d claimed=%d\n",
                GetParam().name, static_cast<long long>(ms), rows(1), rows(0), rows(-1));
    ASSERT_GE(ms, 0) << "still running 10 s after SIGTERM";
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(station.proc.exitCode(), 0) << station.err.toStdString();
    EXPECT_FALSE(station.out.contains(QStringLiteral("-1000"))) << station.out.toStdString();
    EXPECT_EQ(rows(-1), 0);
    EXPECT_EQ(static_cast<std::size_t>(rows(1)), submitsReceived());
    EXPECT_EQ(rows(1) + rows(0), Rows);
    EXPECT_TRUE(sim.activeSessions().empty()) << "logged off";

    station.start();
    ASSERT_TRUE(waitWhileRunning([&] { return rows(1) == Rows; }))
        << station.out.toStdString() << station.err.toStdString();
    station.stop(SIGTERM, 5000);
    for (const auto& [id, n] : submissionsPerMsgId(sim))
        EXPECT_EQ(n, 1) << "MsgID " << id;
}

// SIGKILL with a backlog claimed: the next run gives the claims back at once, well before an
// upkeep would; only the request on the wire at the kill may go out twice.
TEST_P(StopOnTheWire, SigkillClaimsGoBackAtTheNextStart) {
    ASSERT_TRUE(db.usable());
    constexpr int Rows = 25;
    insertRows(db.connection(), Rows);
    station.start();
    const std::size_t k = static_cast<std::size_t>(GetParam().connections);
    ASSERT_TRUE(waitWhileRunning([&] { return submitsReceived() >= k + 2; }));
    station.signal(SIGKILL);
    station.proc.waitForFinished(5000);
    ASSERT_GT(rows(-1), 0);

    QElapsedTimer t;
    t.start();
    station.start();
    ASSERT_TRUE(waitWhileRunning([&] { return rows(1) == Rows; }))
        << station.out.toStdString() << station.err.toStdString();
    const qint64 drainedMs = t.elapsed();
    station.stop(SIGTERM, 5000);
    std::printf("[sigkill] %s: all sent %lld ms after the restart\n", GetParam().name,
                static_cast<long long>(drainedMs));
    EXPECT_LT(drainedMs, 30000);
    EXPECT_TRUE(station.err.contains(QStringLiteral("pending again"))) << station.err.toStdString();
    int twice = 0;
    for (const auto& [id, n] : submissionsPerMsgId(sim)) {
        EXPECT_LE(n, 2) << "MsgID " << id;
        twice += n > 1;
    }
    EXPECT_LE(twice, GetParam().connections) << "more than the requests on the wire";
}

// A stop with the settings' file system full to the last block: LogStyle cannot be written back,
// the settings file stays byte for byte (it was emptied once: the new contents' write failed
// and the empty file was renamed over it all the same), and one line says so.
TEST(StopOnAFullDisk, LeavesTheSettingsFileByteForByteAndSaysSo) {
    FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    OwnKeyFile keys;
    TestDatabase db{allTestBackends().first()};
    ASSERT_TRUE(db.usable());
    GatewaySimulator sim;
    ASSERT_TRUE(startGateway(sim));
    StationProcess station;
    station.paths = ProgramPaths::fromConfigFile(disk.file(QStringLiteral("station.ini")));
    station.configure(db.connectionString(), sim.host());
    station.start();
    ASSERT_TRUE(station.waitFor([&] { return station.loggedOn(); }, 30000))
        << station.out.toStdString() << station.err.toStdString();
    QFile ini(station.paths.iniFile);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();
    ASSERT_TRUE(disk.fill());

    ASSERT_GE(station.stop(SIGTERM, 10000), 0) << "still running 10 s after SIGTERM";
    EXPECT_EQ(station.proc.exitCode(), 0) << station.err.toStdString();
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), before);
    const QStringList said =
        station.err.split(u'\n').filter(QStringLiteral("LogStyle was not written back"));
    ASSERT_EQ(said.size(), 1) << station.err.toStdString();
    EXPECT_TRUE(said[0].contains(station.paths.iniFile)) << said[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, StopOnTheWire,
                         ::testing::Values(StopCase{"OneSession", 1}, StopCase{"FourSessions", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
