// The files a station keeps beside its settings, met by real second processes, links and
// FIFOs: two settings files never share them, one settings file reached by any path runs one
// station, and a file that is not what it should be is refused at once.
#include "StationProcess.h"
#include "spool/ClaimJournal.h"
#include "spool/Spool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class StationFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.usable()) << db.skipReason().toStdString();
        ASSERT_TRUE(startGateway(sim));
    }
    void TearDown() override { sim.stop(); }

    /** A station whose settings file is `name` in the shared folder, configured. */
    std::unique_ptr<StationProcess> station(const QString& name) {
        auto s = std::make_unique<StationProcess>();
        s->paths = ProgramPaths::fromConfigFile(folder() + u'/' + name);
        s->configure(db.connectionString(), sim.host());
        return s;
    }
    QString folder() const { return db.programFolder(); }
    static bool loggedOn(StationProcess& s) {
        return s.waitFor([&] { return s.loggedOn(); }, 30000);
    }
    /** Runs the program on `ini` and returns its status; -1 when it still runs after 10 s. */
    static int runToEnd(const QString& ini, QString& err) {
        QProcess p;
        startStation(p, ini);
        const bool ended = p.waitForFinished(10000);
        if (!ended) {
            p.terminate();
            if (!p.waitForFinished(5000))
                p.kill();
            p.waitForFinished(5000);
        }
        err = QString::fromUtf8(p.readAllStandardError());
        return ended ? p.exitCode() : -1;
    }
    int sent() {
        return db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")).toInt();
    }

    OwnKeyFile keys;
    TestDatabase db{allTestBackends().first()};
    GatewaySimulator sim;
};

struct NamePair {
    const char* name;
    const char* first;
    const char* second;
};

class TwoSettingsNames : public StationFiles, public ::testing::WithParamInterface<NamePair> {};

// Two settings files whose names differ only in the extension's case or by the extension shared
// one claim journal: the second station took the first one's live claims back as "claimed by
// the last run", and rows went out twice. Each now has its own spool and journal.
TEST_P(TwoSettingsNames, KeepTheirOwnFilesAndSendEveryRowOnce) {
    const NamePair& c = GetParam();
    const QString first = folder() + u'/' + QLatin1String(c.first);
    const QString second = folder() + u'/' + QLatin1String(c.second);
    EXPECT_NE(Spool::fileFor(first).toStdString(), Spool::fileFor(second).toStdString());
    EXPECT_NE(ClaimJournal::fileFor(first).toStdString(),
              ClaimJournal::fileFor(second).toStdString());

    constexpr int Rows = 600;
    // A gateway that takes a little time per message, so that the first station has claims on
    // the wire when the second starts.
    GatewaySimulator::Behaviour slow;
    slow.delay = std::chrono::milliseconds(20);
    sim.setBehaviour(GatewaySimulator::Endpoint::Submit, slow);
    insertRows(db.connection(), Rows);
    std::vector<std::unique_ptr<StationProcess>> stations;
    stations.push_back(station(QLatin1String(c.first)));
    stations.push_back(station(QLatin1String(c.second)));
    stations[0]->start();
    ASSERT_TRUE(waitForStations(
        stations, [&] { return sim.submitted().size() >= 20; }, 30000))
        << stations[0]->err.toStdString();
    stations[1]->start();
    const bool drained = waitForStations(
        stations, [&] { return sent() == Rows; }, 120000);
    for (auto& s : stations)
        s->stop(SIGTERM, 5000);
    ASSERT_TRUE(drained) << sent() << " of " << Rows << " sent\n" << stations[1]->err.toStdString();
    int twice = 0;
    for (const auto& [id, n] : submissionsPerMsgId(sim))
        twice += n > 1;
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(submissionsPerMsgId(sim).size(), std::size_t(Rows));
    // Both took part: the second was not refused.
    EXPECT_GT(stations[1]->submittedLines(), 0) << stations[1]->err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoSettingsNames,
                         ::testing::Values(NamePair{"ExtensionCase", "st.ini", "st.INI"},
                                           NamePair{"NoExtension", "st.ini", "st"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OtherPath {
    const char* name;
    /** Makes another path to `ini` (in `folder`) and returns it. */
    QString (*make)(const QString& ini, const QString& folder);
};

class AnotherPath : public StationFiles, public ::testing::WithParamInterface<OtherPath> {};

// A second station started through another path to the same settings file ran beside the first
// (the lock was named after the path): it is refused as a second station on the same file is.
TEST_P(AnotherPath, ToTheSameSettingsIsRefusedAsASecondStation) {
    auto first = station(QStringLiteral("st.ini"));
    first->start();
    ASSERT_TRUE(loggedOn(*first)) << first->err.toStdString();
    const QString other = GetParam().make(first->paths.iniFile, folder());
    ASSERT_FALSE(other.isEmpty());
    QString err;
    EXPECT_EQ(runToEnd(other, err), 4) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("already running"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::number(first->proc.processId()))) << err.toStdString();
    EXPECT_TRUE(first->running());
}

QString symbolicLink(const QString& ini, const QString& folder) {
    const QString link = folder + QStringLiteral("/link.ini");
    return ::symlink(QFile::encodeName(ini).constData(), QFile::encodeName(link).constData()) == 0
               ? link
               : QString();
}

QString hardLink(const QString& ini, const QString& folder) {
    const QString link = folder + QStringLiteral("/hard.ini");
    return ::link(QFile::encodeName(ini).constData(), QFile::encodeName(link).constData()) == 0
               ? link
               : QString();
}

QString linkedFolder(const QString& ini, const QString& folder) {
    const QString link = folder + QStringLiteral("/again");
    return ::symlink(QFile::encodeName(folder).constData(), QFile::encodeName(link).constData()) ==
                   0
               ? link + u'/' + QFileInfo(ini).fileName()
               : QString();
}

INSTANTIATE_TEST_SUITE_P(Cases, AnotherPath,
                         ::testing::Values(OtherPath{"SymbolicLink", symbolicLink},
                                           OtherPath{"HardLink", hardLink},
                                           OtherPath{"LinkedFolder", linkedFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

// The last guard: with the lock file deleted by hand and the settings rewritten (a new inode),
// a second station on the same settings still meets the claim journal the first one holds.
TEST_F(StationFiles, ASecondStationMeetingTheFilesOfARunningOneIsRefused) {
    auto first = station(QStringLiteral("st.ini"));
    first->start();
    ASSERT_TRUE(loggedOn(*first)) << first->err.toStdString();
    ASSERT_TRUE(QFile::remove(first->paths.iniFile + QStringLiteral(".lock")));
    coConfig(first->paths)
        .setLocalConfig(QStringLiteral("LogStyle"), QStringLiteral("Service"), QStringLiteral("0"));
    QString err;
    EXPECT_EQ(runToEnd(first->paths.iniFile, err), 4) << err.toStdString();
    EXPECT_TRUE(err.contains(ClaimJournal::fileFor(first->paths.iniFile))) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::number(first->proc.processId()))) << err.toStdString();
    EXPECT_TRUE(first->running());
}

// An upgrade: a station on `st.INI` kept its spool as `st.spool` before the names were told
// apart. That file becomes the station's own, so a waiting entry is stored, not left behind.
TEST_F(StationFiles, AnUpgradeKeepsTheEntriesWaitingUnderTheOldName) {
    auto s = station(QStringLiteral("st.INI"));
    {
        Spool old(folder() + QStringLiteral("/st.spool"));
        Spool::Entry e;
        e.sReceiveAddr = QStringLiteral("10657");
        e.sSourceAddr = QStringLiteral("13900000001");
        e.sContent = QStringLiteral("kept over the upgrade");
        e.sReceiveTime = QStringLiteral("2026-05-20 10:00:00");
        e.iSvrID = 77;
        old.add(e);
    }
    s->start();
    ASSERT_TRUE(loggedOn(*s)) << s->err.toStdString();
    std::vector<std::unique_ptr<StationProcess>> one;
    one.push_back(std::move(s));
    EXPECT_TRUE(waitForStations(
        one,
        [&] {
            return db.scalar(QStringLiteral("SELECT Count(*) FROM MOSMS WHERE SvrID=77")).toInt() ==
                   1;
        },
        30000))
        << one[0]->err.toStdString();
    one[0]->stop(SIGTERM, 5000);
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/st.spool")));
}

struct HostileFile {
    const char* name;
    /** Which file: "claims", "lock", "spool", "spool-wal", "ini", "key", "ca". */
    const char* file;
    /** "fifo", or "link": a symbolic link another user placed, to a file of the station's. */
    const char* kind;
};

class HostileStationFile : public StationFiles,
                           public ::testing::WithParamInterface<HostileFile> {};

// A FIFO in the place of the claim journal or the lock hung the start for good; a symbolic link
// another user placed there was followed and the file it named truncated. Every file the
// station opens by name is refused at once instead (status 5, a line naming it), and nothing
// is written through such a link.
TEST_P(HostileStationFile, IsRefusedAtOnceAndNothingIsWrittenThroughIt) {
    const HostileFile& c = GetParam();
    const bool link = QByteArray(c.kind) == "link";
    if (link && ::geteuid() != 0)
        GTEST_SKIP() << "only root places a link owned by another user";
    auto s = station(QStringLiteral("st.ini"));
    const QByteArray which(c.file);
    const QString ini = s->paths.iniFile;
    const QString caFile = folder() + QStringLiteral("/ca.pem");
    if (which == "ca")
        coConfig(s->paths).setLocalConfig(QStringLiteral("CAFile"), QStringLiteral("Gateway"),
                                          caFile);
    // A row to claim, so that a journal that is opened is also written.
    db.connection().Execute(
        QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ('13800000001','one')"));
    const QString target = which == "claims"      ? ClaimJournal::fileFor(ini)
                           : which == "lock"      ? ini + QStringLiteral(".lock")
                           : which == "spool"     ? Spool::fileFor(ini)
                           : which == "spool-wal" ? Spool::fileFor(ini) + QStringLiteral("-wal")
                           : which == "key"       ? keys.path()
                           : which == "ca"        ? caFile
                                                  : ini;
    // What the link names: a file of the station's user that must come through unchanged.
    const QString victim = folder() + QStringLiteral("/victim");
    QByteArray kept;
    if (which == "ini") {
        ASSERT_TRUE(QFile::rename(ini, victim));
    } else {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("the station user's own data\n");
    }
    {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::ReadOnly));
        kept = v.readAll();
    }
    QFile::remove(target);
    const QByteArray name = QFile::encodeName(target);
    if (link) {
        ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), name.constData()), 0);
        ASSERT_EQ(::lchown(name.constData(), 65534, 65534), 0);
    } else {
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    }

    QString err;
    const int status = runToEnd(ini, err);
    EXPECT_EQ(status, 5) << (status == -1 ? "still running after 10 s\n" : "") << err.toStdString();
    EXPECT_TRUE(err.contains(target + QStringLiteral(" is "))) << err.toStdString();
    EXPECT_EQ(sim.requestCount(), 0u);
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), kept);
    ::unlink(name.constData());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileStationFile,
                         ::testing::Values(HostileFile{"ClaimsFifo", "claims", "fifo"},
                                           HostileFile{"ClaimsLink", "claims", "link"},
                                           HostileFile{"LockFifo", "lock", "fifo"},
                                           HostileFile{"LockLink", "lock", "link"},
                                           HostileFile{"SpoolLink", "spool", "link"},
                                           HostileFile{"SpoolWalLink", "spool-wal", "link"},
                                           HostileFile{"SettingsLink", "ini", "link"},
                                           HostileFile{"KeyLink", "key", "link"},
                                           HostileFile{"CaFifo", "ca", "fifo"},
                                           HostileFile{"CaLink", "ca", "link"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
