// Every file the station writes whole, on a real full file system: the write says it failed and
// leaves the folder as it was (the old file byte for byte, no new or half file beside it); once
// there is room again the same write goes through.
#include "tests/support/FullDisk.h"

#include "spool/KeptReply.h"
#include "store/ProgramPaths.h"
#include "store/ValueProtection.h"
#include "store/coConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

const QByteArray Settings =
    "[Database]\nDBType=Other\nConnectString=Driver=SQLite3;Database=sms.db\n"
    "BatchSize=5000\nLogStyle=1\n\n[Gateway]\nHost=127.0.0.1:8080\n"
    "UID=demo\nConnections=4\nMaxRate=0\n\n[Window]\nPanelFile=panels.txt\n"
    "; kept as written by the operator, comments and all\n";

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

/** Every entry of the folder but the filler: its bytes, or where a link points. */
std::map<std::string, std::string> folderAsItIs(const FullDisk& disk) {
    std::map<std::string, std::string> out;
    const QDir dir(disk.path());
    for (const QFileInfo& e :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (e.fileName() == QLatin1String(".filler"))
            continue;
        const std::string name = e.fileName().toStdString();
        if (e.isSymLink()) {
            out[name] = "-> " + e.symLinkTarget().toStdString();
            continue;
        }
        QFile f(e.filePath());
        out[name] = f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "(unreadable)";
    }
    return out;
}

ProgramPaths settingsIn(const FullDisk& disk, const char* name = "smsclient.ini") {
    return ProgramPaths::fromConfigFile(disk.file(QString::fromLatin1(name)));
}

struct WriterCase {
    const char* name;
    std::function<void(FullDisk&)> prepare;
    /** True when the writer says it wrote; `why` gets its reason where it gives one. */
    std::function<bool(FullDisk&, QString& why)> write;
};

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

void settingsFile(FullDisk& disk) {
    put(disk.file(QStringLiteral("smsclient.ini")), Settings);
}

const WriterCase Writers[] = {
    // What a stop writes back: one key of a settings file that holds everything else.
    {"SettingsFile", settingsFile,
     [](FullDisk& disk, QString&) {
         return coConfig(settingsIn(disk))
             .setLocalConfig(QStringLiteral("LogStyle"), QString(), QStringLiteral("0"));
     }},
    // Reached through a link: the link stays, its target is the file that must stay whole.
    {"SettingsFileThroughALink",
     [](FullDisk& disk) {
         settingsFile(disk);
         ASSERT_TRUE(QFile::link(disk.file(QStringLiteral("smsclient.ini")),
                                 disk.file(QStringLiteral("station.ini"))));
     },
     [](FullDisk& disk, QString&) {
         return coConfig(settingsIn(disk, "station.ini"))
             .setLocalConfig(QStringLiteral("Host"), QStringLiteral("Gateway"),
                             QStringLiteral("127.0.0.2:8080"));
     }},
    // The first protected value makes the key file: never an empty or short key in its place.
    {"KeyFile", settingsFile,
     [](FullDisk&, QString&) {
         return ValueProtection::protect(QStringLiteral("demo-pw")).has_value();
     }},
    {"KeptReply", [](FullDisk&) {},
     [](FullDisk& disk, QString& why) {
         return !KeptReply::keep(disk.file(QStringLiteral("smsclient.spool")),
                                 QByteArray(6000, '<'), QDateTime::currentDateTime(), why)
                     .isEmpty();
     }},
};

class FullDiskWriter : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override {
        if (!disk.mounted())
            GTEST_SKIP() << disk.why().toStdString();
        qputenv("SMSCLIENT_KEY_FILE", disk.file(QStringLiteral("secret.key")).toUtf8());
    }
    void TearDown() override { qunsetenv("SMSCLIENT_KEY_FILE"); }
    FullDisk disk;
};

TEST_P(FullDiskWriter, FailsAndLeavesTheFolderAsItWas) {
    GetParam().prepare(disk);
    const auto before = folderAsItIs(disk);
    ASSERT_TRUE(disk.fill());
    QString why;
    EXPECT_FALSE(GetParam().write(disk, why));
    EXPECT_EQ(folderAsItIs(disk), before);
    if (!why.isEmpty()) {
        EXPECT_TRUE(why.contains(QStringLiteral("space"))) << why.toStdString();
    }

    disk.free();
    EXPECT_TRUE(GetParam().write(disk, why)) << why.toStdString();
    EXPECT_NE(folderAsItIs(disk), before);
}

INSTANTIATE_TEST_SUITE_P(Writers, FullDiskWriter, ::testing::ValuesIn(Writers),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
