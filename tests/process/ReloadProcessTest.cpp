// A reload (SIGHUP) of the headless station whose settings file is broken: the station keeps
// running on the settings it had, says why, and never makes a store of its own because the file
// could not be read. A connection string fixed after a failed one is used at the next connection.
#include "tests/process/StationProcess.h"
#include "tests/support/StationProcessFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class Reload : public StationProcessFixture {
protected:
    void start() { ASSERT_TRUE(startStation(proc, paths.iniFile)); }
    void hangUp() { ::kill(static_cast<pid_t>(proc.processId()), SIGHUP); }
    int sentRows() {
        return db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")).toInt();
    }
    void queue(const QString& dest) {
        db.connection().Execute(
            QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ('%1','hi')").arg(dest));
    }
    QString defaultStore() const { return db.programFolder() + QStringLiteral("/RUZ_Odi.MDB"); }

    OwnKeyFile keys;
};

struct BrokenCase {
    const char* name;
    std::function<void(const QString& file)> breakIt;
};

/** The file's text with `from` replaced by `to`. */
void edit(const QString& file, const QByteArray& from, const QByteArray& to) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    ASSERT_TRUE(text.contains(from)) << text.toStdString();
    text.replace(from, to);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

void replaceWith(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const BrokenCase Broken[] = {
    {"Garbage",
     [](const QString& file) {
         QByteArray bytes;
         for (int i = 0; i < 512; ++i)
             bytes += char((i * 151 + 7) % 256);
         replaceWith(file, bytes);
     }},
    {"Fifo",
     [](const QString& file) {
         ASSERT_TRUE(QFile::remove(file));
         ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
     }},
    // Unreadable for root too: a link that leads to itself.
    {"LinkLoop",
     [](const QString& file) {
         ASSERT_TRUE(QFile::remove(file));
         ASSERT_TRUE(QFile::link(file, file));
     }},
    {"Folder",
     [](const QString& file) {
         ASSERT_TRUE(QFile::remove(file));
         ASSERT_TRUE(QDir().mkdir(file));
     }},
    {"Deleted", [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); }},
    {"NoGatewayHost", [](const QString& file) { edit(file, "Host=", "; Host was here="); }},
    {"MisspeltDBType", [](const QString& file) { edit(file, "DBType=", "DBTyp="); }},
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class BrokenSettings : public Reload, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenSettings, ReloadKeepsTheStationOnItsSettingsAndSaysWhy) {
    configureAll();
    start();
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("短信网关已登录!")); }, 15000))
        << out.toStdString() << err.toStdString();
    GetParam().breakIt(paths.iniFile);
    const qsizetype outMark = out.size();
    const qsizetype errMark = err.size();
    hangUp();
    ASSERT_TRUE(
        waitFor([&] { return err.mid(errMark).contains(QStringLiteral("not reloaded")); }, 15000))
        << "running: " << (proc.state() == QProcess::Running) << "\n"
        << out.mid(outMark).toStdString() << err.mid(errMark).toStdString();
    const QString said = err.mid(errMark);
    EXPECT_TRUE(said.contains(paths.iniFile)) << said.toStdString();

    queue(QStringLiteral("13800000001"));
    ASSERT_TRUE(waitFor([&] { return sentRows() == 1; }, 15000))
        << out.mid(outMark).toStdString() << err.mid(errMark).toStdString();
    EXPECT_EQ(proc.state(), QProcess::Running);
    EXPECT_FALSE(QFileInfo::exists(defaultStore()));
    // Neither side started again: nothing changed for the station.
    EXPECT_FALSE(out.mid(outMark).contains(QStringLiteral("正在连接数据库")));
    EXPECT_FALSE(out.mid(outMark).contains(QStringLiteral("正在登录短信网关")));

    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(5000));
    EXPECT_EQ(proc.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(defaultStore()));
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenSettings, ::testing::ValuesIn(Broken),
                         [](const auto& info) { return std::string(info.param.name); });

// A connection string that fails, then fixed: the reload connects with the new one at once
// rather than trying the old one again for ever.
TEST_F(Reload, FixedConnectStringIsUsedAtTheNextConnection) {
    configureAll();
    const QString good = db.connectionString();
    set("Database", "ConnectString",
        QStringLiteral("Driver=SQLite3;Database=") + db.programFolder() +
            QStringLiteral("/no such folder/sms.db"));
    start();
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("数据库连接失败！")); }, 15000))
        << out.toStdString() << err.toStdString();
    set("Database", "ConnectString", good);
    const qsizetype mark = out.size();
    hangUp();
    // Well inside the 30 s between two tries of a connection that failed.
    ASSERT_TRUE(
        waitFor([&] { return out.mid(mark).contains(QStringLiteral("数据库已连接!")); }, 20000))
        << out.mid(mark).toStdString() << err.toStdString();
    queue(QStringLiteral("13800000002"));
    ASSERT_TRUE(waitFor([&] { return sentRows() == 1; }, 15000)) << out.toStdString();
    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(5000));
    EXPECT_EQ(proc.exitCode(), 0) << err.toStdString();
}

} // namespace
