/*
 * Checks the statements that create the message tables on each kind of store, and the command that
 * runs them. The SQL Server statements are compared as exact text; for the other kinds the column
 * names are read out of the schema text and held against one list, so that the kinds cannot drift
 * apart. The command tests store settings with coConfig in a temporary folder, run the command on
 * the same paths and judge it by its exit status and captured output. No server is needed, as the
 * one address used refuses connections.
 */
#include "store/CreateTables.h"

#include "store/MessageSchema.h"
#include "store/MessageTables.h"
#include "store/coConfig.h"
#include "tests/support/AccessFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The comparison is exact down to the blank before the line end, so any change of type, default or
// collation has to be made here too.
TEST(SqlServerStatements, AreTheGuardLineCrLfAndTheCreateStatement) {
    EXPECT_EQ(
        MessageTables::sqlServerCreateMTSMS(),
        QStringLiteral(
            "IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE name = 'MTSMS') \r\n"
            "CREATE TABLE MTSMS (MsgID INT NOT NULL IDENTITY(1,1) PRIMARY KEY,DesAddr "
            "VARCHAR(20) COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '',SourceAddr VARCHAR(20) "
            "COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '',Content NVARCHAR(70) COLLATE "
            "Chinese_PRC_CI_AS NOT NULL DEFAULT '',CreateTime DATETIME NOT NULL DEFAULT "
            "GetDate(),CurrStatu INT NOT NULL DEFAULT 0,CalloutTime DATETIME NOT NULL DEFAULT "
            "'1899-12-30',SvrID INT NOT NULL DEFAULT 0,Remark VARCHAR(50) COLLATE "
            "Chinese_PRC_CI_AS NOT NULL DEFAULT '')"));
    // The columns match those of MTSMS, but MsgID has no IDENTITY: a row has to bring its own
    // number instead of being given a new one.
    EXPECT_EQ(
        MessageTables::sqlServerCreateMTSMS_HIS(),
        QStringLiteral(
            "IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE name = 'MTSMS_HIS') \r\n"
            "CREATE TABLE MTSMS_HIS (MsgID INT NOT NULL PRIMARY KEY,DesAddr VARCHAR(20) "
            "COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '',SourceAddr VARCHAR(20) COLLATE "
            "Chinese_PRC_CI_AS NOT NULL DEFAULT '',Content NVARCHAR(70) COLLATE "
            "Chinese_PRC_CI_AS NOT NULL DEFAULT '',CreateTime DATETIME NOT NULL DEFAULT "
            "GetDate(),CurrStatu INT NOT NULL DEFAULT 0,CalloutTime DATETIME NOT NULL DEFAULT "
            "'1899-12-30',SvrID INT NOT NULL DEFAULT 0,Remark VARCHAR(50) COLLATE "
            "Chinese_PRC_CI_AS NOT NULL DEFAULT '')"));
    // MsgID is numbered by the server again. The address and the two times have names of their own
    // here: ReceiveAddr, ReceiveTime and ReadTime.
    EXPECT_EQ(
        MessageTables::sqlServerCreateMOSMS(),
        QStringLiteral(
            "IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE name = 'MOSMS') \r\n"
            "CREATE TABLE MOSMS (MsgID INT NOT NULL IDENTITY(1,1) PRIMARY KEY,ReceiveAddr "
            "VARCHAR(20) COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '',SourceAddr VARCHAR(20) "
            "COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '',Content NVARCHAR(70) COLLATE "
            "Chinese_PRC_CI_AS NOT NULL DEFAULT '',ReceiveTime DATETIME NOT NULL DEFAULT "
            "GetDate(),CurrStatu INT NOT NULL DEFAULT 0,ReadTime DATETIME NOT NULL DEFAULT "
            "'1899-12-30',SvrID INT NOT NULL DEFAULT 0,Remark VARCHAR(50) COLLATE "
            "Chinese_PRC_CI_AS NOT NULL DEFAULT '')"));
    // Each index has its own guard, looked up by index name, so one that is absent can be added to
    // tables that already exist. MTSMS_Pending is a filtered index and holds only the rows with
    // CurrStatu=0. Three tables and three indexes make the six statements counted at the end.
    EXPECT_EQ(MessageTables::sqlServerCreateIndexStatements(),
              (QStringList{QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = "
                                          "'MTSMS_Pending') \r\nCREATE INDEX MTSMS_Pending ON "
                                          "MTSMS (MsgID) WHERE CurrStatu=0"),
                           QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = "
                                          "'MTSMS_Status') \r\nCREATE INDEX MTSMS_Status ON "
                                          "MTSMS (CurrStatu)"),
                           QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = "
                                          "'MOSMS_ReceiveTime') \r\nCREATE INDEX "
                                          "MOSMS_ReceiveTime ON MOSMS (ReceiveTime)")}));
    // Tables first, then their indexes.
    EXPECT_EQ(MessageTables::sqlServerCreateStatements().size(), 6);
}

// From -1 to 5 each code falls into exactly one of the first three classes: -1 and 0 are pending,
// 1 is sent, 2 to 5 are failed. Finished is 1 to 5, so it overlaps sent and failed and excludes
// pending.
TEST(MessageStatusClasses, AreRanges) {
    for (int code = -1; code <= 5; ++code) {
        EXPECT_EQ(MsgStatus::isPending(code), code < 1) << code;
        EXPECT_EQ(MsgStatus::isSent(code), code == 1) << code;
        EXPECT_EQ(MsgStatus::isFailed(code), code > 1) << code;
        EXPECT_EQ(MsgStatus::isFinished(code), code >= 1 && code <= 5) << code;
    }
}

TEST(SchemaFiles, NameTheSameColumnsInTheSameOrderOnEveryKind) {
    // Indexed by the position of the statement, so the first three statements of each schema have
    // to be the tables, with the one holding ReceiveAddr last.
    const QStringList expected[] = {{"MsgID", "DesAddr", "SourceAddr", "Content", "CreateTime",
                                     "CurrStatu", "CalloutTime", "SvrID", "Remark"},
                                    {"MsgID", "DesAddr", "SourceAddr", "Content", "CreateTime",
                                     "CurrStatu", "CalloutTime", "SvrID", "Remark"},
                                    {"MsgID", "ReceiveAddr", "SourceAddr", "Content", "ReceiveTime",
                                     "CurrStatu", "ReadTime", "SvrID", "Remark"}};
    for (SchemaKind kind : {SchemaKind::SQLite, SchemaKind::PostgreSQL, SchemaKind::MariaDB}) {
        const QStringList statements =
            MessageSchema::splitStatements(MessageSchema::schemaText(kind));
        // Has to stop the test when it fails, since the loop below reads statements 0 to 2.
        ASSERT_GE(statements.size(), 3) << MessageSchema::kindName(kind).toStdString();
        for (int t = 0; t < 3; ++t) {
            QStringList columns;
            // Takes all that follows the first parenthesis, including later ones such as those of
            // a column's length. The first word of each line then counts as a column name, so the
            // schema texts need one column per line; a constraint on a line of its own would be
            // read as a column.
            const QString body = statements[t].section(QLatin1Char('('), 1);
            for (const QString& line : body.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!line.trimmed().isEmpty() && !line.trimmed().startsWith(QLatin1Char(')')))
                    columns << line.trimmed().section(QLatin1Char(' '), 0, 0);
            EXPECT_EQ(columns, expected[t]) << statements[t].toStdString();
        }
    }
    // The PostgreSQL body with its semicolons stays one statement.
    const QStringList pg =
        MessageSchema::splitStatements(MessageSchema::schemaText(SchemaKind::PostgreSQL));
    // Three tables, DateDiff, three indexes, the insert notice's function and trigger.
    ASSERT_EQ(pg.size(), 9);
    // The function is the fourth statement. Finding END CASE with its semicolon inside it shows
    // that the splitter did not cut at the semicolons of the body.
    EXPECT_TRUE(pg[3].contains(QStringLiteral("END CASE;")));
}

// Types 0 and 1 settle the kind without any string. Type 9 leaves it to the driver or provider
// named in the string. A DSN does not tell which engine is behind it, and "nonsense" has no items
// at all, so both give Unknown.
TEST(SchemaKindDetection, FollowsTypeCodeThenDriver) {
    const struct {
        int type;
        const char* conn;
        SchemaKind kind;
    } cases[] = {
        {0, "", SchemaKind::Access},
        {1, "", SchemaKind::SqlServer},
        {9, "Driver=SQLite3;Database=a.db", SchemaKind::SQLite},
        {9, "Driver={SQLite3};Database=a.db", SchemaKind::SQLite},
        {9, "Driver={PostgreSQL Unicode};Server=h", SchemaKind::PostgreSQL},
        {9, "Driver={MariaDB Unicode};Server=h", SchemaKind::MariaDB},
        {9, "Provider=SQLOLEDB.1;Server=h;UID=u;PWD=p;Database=d", SchemaKind::SqlServer},
        {9, "DSN=sms", SchemaKind::Unknown},
        {9, "nonsense", SchemaKind::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageSchema::kindFor(c.type, QString::fromUtf8(c.conn)), c.kind) << c.conn;
}

/** Runs the command against an INI of the given lines; returns exit status, fills the texts. */
class CreateTablesCommand : public ::testing::Test {
protected:
    // The key file and the settings both lie in this test's own folder, so no case sees what
    // another one stored.
    void SetUp() override {
        qputenv("SMSCLIENT_KEY_FILE", (dir.path() + QStringLiteral("/k.key")).toUtf8());
        paths = ProgramPaths::fromConfigFile(dir.path() + QStringLiteral("/smsclient.ini"));
    }
    // The variable belongs to the whole process while the folder goes away with the fixture; left
    // set, it would point later tests to a path that no longer exists.
    void TearDown() override { qunsetenv("SMSCLIENT_KEY_FILE"); }
    // Both texts are cleared first, so a test that runs the command more than once judges each run
    // by its own output.
    int run() {
        outText.clear();
        errText.clear();
        QTextStream out(&outText), err(&errText);
        const int rc = createTablesCommand(paths, out, err);
        out.flush();
        err.flush();
        return rc;
    }
    QTemporaryDir dir;
    ProgramPaths paths;
    QString outText, errText;
};

TEST_F(CreateTablesCommand, CreatesTheSqliteStoreBesideTheSettings) {
    {
        // The inner scope ends this object before the command starts, and the command is given
        // only the paths.
        coConfig config(paths);
        config.setDBType(9);
        config.setLocalConfig(QStringLiteral("ConnectString"), QString(),
                              QStringLiteral("Driver=SQLite3;Database=sms.db"));
    }
    EXPECT_EQ(run(), 0) << errText.toStdString();
    // The string names sms.db without a folder, so it has to appear beside the settings file.
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/sms.db")));
    EXPECT_TRUE(outText.contains(QStringLiteral("SQLite")));
    EXPECT_EQ(run(), 0) << "a second run finds the tables and leaves them";
}

// The order of the steps matters: the first run needs a folder in which no setting has been
// written yet, and each later run changes the type left by the one before.
TEST_F(CreateTablesCommand, RefusesAccessAndMissingSettingsClearly) {
    EXPECT_NE(run(), 0);
    EXPECT_TRUE(errText.contains(QStringLiteral("does not exist"))) << errText.toStdString();
    // A real Access file: no tables of ours are put into it, with or without an Access driver.
    ASSERT_TRUE(AccessFixture::write(dir.path() + QStringLiteral("/RUZ_Odi.MDB"),
                                     AccessFixture::jetHeader()));
    // Type 0 without a file name in the settings leads to RUZ_Odi.MDB in the program folder, the
    // file written just above.
    coConfig(paths).setDBType(0);
    EXPECT_NE(run(), 0);
    EXPECT_TRUE(errText.contains(QStringLiteral("Microsoft Access"))) << errText.toStdString();
    // Type 9 takes its target from ConnectString, which was never set here, so the message has to
    // name that setting.
    coConfig(paths).setDBType(9);
    EXPECT_NE(run(), 0);
    EXPECT_TRUE(errText.contains(QStringLiteral("ConnectString"))) << errText.toStdString();
}

TEST_F(CreateTablesCommand, UnreachableSqlServerIsReportedWithoutItsPassword) {
    // Bound but not listening: every connection to it is refused at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one and getsockname reports it. The socket is kept
    // open until the command has returned, which keeps the port from being taken over.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    {
        coConfig config(paths);
        // Type 1 is set up from separate settings instead of one ConnectString, with the port
        // behind a comma in Server.
        config.setDBType(1);
        config.setLocalConfig(QStringLiteral("Server"), QString(),
                              QStringLiteral("127.0.0.1,") + QString::number(ntohs(addr.sin_port)));
        config.setLocalConfig(QStringLiteral("UID"), QString(), QStringLiteral("sa"));
        config.setLocalConfig(QStringLiteral("PWD"), QString(), QStringLiteral("Sql-Secret-7"));
        config.setLocalConfig(QStringLiteral("Database"), QString(), QStringLiteral("sms"));
    }
    // A failed connection has to give exactly 1, whereas the refusals in the test before only have
    // to differ from 0.
    EXPECT_EQ(run(), 1);
    ::close(fd);
    EXPECT_TRUE(errText.contains(QStringLiteral("Microsoft SQL Server"))) << errText.toStdString();
    EXPECT_TRUE(errText.contains(QStringLiteral("connect"), Qt::CaseInsensitive))
        << errText.toStdString();
    // The password was stored as a setting, so this covers the string that the program builds from
    // it, not one typed in by the user.
    EXPECT_FALSE(errText.contains(QStringLiteral("Sql-Secret-7"))) << errText.toStdString();
}

} // namespace
