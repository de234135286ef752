// The Access kind on a machine without an Access ODBC driver: its file is the embedded store,
// created with the bundled tables at the first connection; a real Access file is refused untouched.
#include "store/AccessFile.h"

#include "store/Connection.h"
#include "store/ConnectionString.h"
#include "store/CreateTables.h"
#include "store/DbError.h"
#include "store/EmbeddedTables.h"
#include "store/Recordset.h"
#include "store/coConfig.h"
#include "tests/support/AccessFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Before any ODBC call of this process: no driver registered at all, whatever the machine has.
const AccessFixture::DriverList& noDrivers() {
    // An empty list registers nothing. The static is built at the first call and lives until the
    // process ends, so the setting holds for every test here.
    static const AccessFixture::DriverList list{QByteArray()};
    return list;
}
// The initialiser calls noDrivers() during static initialisation, ahead of the test bodies; the
// comma operator drops the returned reference and yields true.
const bool g_noDrivers = (noDrivers(), true);

// Each test gets a new fixture object and with it a new temporary folder, which serves as program
// folder and holds the INI file, the key file and the databases.
class AccessKind : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_noDrivers);
        // With a driver registered the Access kind would go through ODBC, and the tests below
        // would no longer exercise the embedded engine.
        ASSERT_FALSE(AccessFile::driverRegistered());
        // Keeps the key for protected settings inside the test folder, away from the key file of
        // the user who runs the tests.
        qputenv("SMSCLIENT_KEY_FILE", (dir.path() + QStringLiteral("/k.key")).toUtf8());
        paths = ProgramPaths::fromConfigFile(dir.path() + QStringLiteral("/smsclient.ini"));
    }
    QString file(const char* name) const { return dir.path() + u'/' + QString::fromUtf8(name); }
    /** The Access kind's own string for `name`, as the start-up builds it. */
    QString accessString(const char* name) const {
        // A new coConfig for each call, so the string comes from the settings file as it is now
        // and not from an object's earlier state.
        return coConfig(paths).GetAccessConnStr(QString::fromUtf8(name));
    }
    /** Which of the three message tables the store holds. */
    QStringList tables(Connection& c) {
        // Names are added in the order of the list below, so callers can compare the result with a
        // fixed list.
        QStringList names;
        for (const QString& t :
             {QStringLiteral("MOSMS"), QStringLiteral("MTSMS"), QStringLiteral("MTSMS_HIS")}) {
            Recordset rs;
            rs.Open(QStringLiteral("SELECT Count(*) FROM sqlite_master WHERE type='table' AND "
                                   "name=?"),
                    c, {t});
            // A table name is unique in sqlite_master, so the count is 1 when the table is there
            // and 0 when it is not.
            if (rs.Field0().toInt() == 1)
                names << t;
        }
        return names;
    }

    QTemporaryDir dir;
    ProgramPaths paths;
};

struct FreshFileCase {
    const char* name;
    bool empty; // a zero-byte file in place, else none at all
};

class AccessKindFreshFile : public AccessKind,
                            public ::testing::WithParamInterface<FreshFileCase> {};

// Both starting points, no file and a zero-byte file, have to end the same way: a SQLite database
// under the Access file's own name.
TEST_P(AccessKindFreshFile, OpensWithTheEmbeddedEngineAndGetsTheBundledTablesOnce) {
    const QString path = file("RUZ_Odi.MDB");
    if (GetParam().empty) {
        ASSERT_TRUE(AccessFixture::write(path, QByteArray()));
    }
    Connection c(paths.programFolder);
    c.Open(accessString("RUZ_Odi.MDB"));
    EXPECT_TRUE(c.isSQLite());
    // This flag goes beyond isSQLite(): the connection is on SQLite because an Access file name
    // was asked for.
    EXPECT_TRUE(c.servesAccessFile());
    EXPECT_EQ(QFileInfo(c.database().databaseName()).absoluteFilePath(), path);

    // True means that tables were created by this call; the repeated call below finds all three
    // and returns false.
    EXPECT_TRUE(EmbeddedTables::createMissing(c));
    EXPECT_EQ(tables(c), (QStringList{QStringLiteral("MOSMS"), QStringLiteral("MTSMS"),
                                      QStringLiteral("MTSMS_HIS")}));
    EXPECT_FALSE(EmbeddedTables::createMissing(c)) << "a second connection finds them";
    // Read from the disk and not through the connection: these are the first bytes of every SQLite
    // 3 database file.
    EXPECT_TRUE(AccessFixture::read(path).startsWith("SQLite format 3"));
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessKindFreshFile,
                         ::testing::Values(FreshFileCase{"Missing", false},
                                           FreshFileCase{"Empty", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Access kind's statements, written in its dialect, run on the embedded file as they are.
TEST_F(AccessKind, AccessDialectRunsOnTheEmbeddedFile) {
    Connection c(paths.programFolder);
    c.Open(accessString("data.mdb"));
    // The statements below need the bundled tables, so a failure here ends the test at once.
    ASSERT_TRUE(EmbeddedTables::createMissing(c));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // One row dated today and one from 2001, so that the date filter below has one row to keep and
    // one to leave out.
    c.Execute(QStringLiteral("INSERT INTO MOSMS (ReceiveAddr,SourceAddr,Content,ReceiveTime) "
                             "VALUES ('1','2','#1# stays','") +
              today + QStringLiteral(" 08:00:00'),('1','2','old','2001-01-01 08:00:00')"));
    c.Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ('13800000001','a')"));
    // The row inserted above names no CurrStatu, so this matches it only because the column starts
    // at 0. It then carries -1 and the present time.
    c.Execute(QStringLiteral("UPDATE MTSMS SET CurrStatu=-1,CalloutTime=Now() WHERE CurrStatu=0"));
    // Resets claims that are at least 60 seconds old. The claim was made just before, so DateDiff
    // gives far less than 60 and the row has to keep its -1.
    c.Execute(QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                             "DateDiff('s',CalloutTime,Now())>=60"));
    Recordset rs;
    // The #...# literal becomes a quoted text. As text, today's date followed by " 08:00:00" sorts
    // after the bare date and the 2001 row before it, which leaves a count of 1.
    rs.Open(QStringLiteral("SELECT Count(*) FROM MOSMS WHERE ReceiveTime>=#") + today + u'#', c);
    EXPECT_EQ(rs.Field0().toInt(), 1);
    rs.Close();
    rs.Open(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=-1"), c);
    EXPECT_EQ(rs.Field0().toInt(), 1) << "claimed a moment ago: not reset";
    rs.Close();
    // Here the # signs stand inside a quoted text and have to reach LIKE unchanged, or the stored
    // "#1# stays" would not be found.
    rs.Open(QStringLiteral("SELECT Content FROM MOSMS WHERE Content LIKE '%#1#%'"), c);
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Field0().toString(), QStringLiteral("#1# stays"));
}

// Only a year-month-day literal, with or without a time, is rewritten. A doubled quote does not
// end a quoted text: in 'it''s #2026-05-20#' the date stays, while the one after OR is changed.
// The forms 12/22/2026, #x#, a lone # and ## pass through as they are.
TEST(AccessDates, OnlyDateLiteralsOutsideQuotesBecomeTexts) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"SELECT 1 WHERE d>=#2026-05-20#", "SELECT 1 WHERE d>='2026-05-20'"},
        {"WHERE d<#2026-05-20 10:00:00# AND 1", "WHERE d<'2026-05-20 10:00:00' AND 1"},
        {"WHERE c='#2026-05-20#'", "WHERE c='#2026-05-20#'"},
        {"WHERE c='it''s #2026-05-20#' OR d=#2026-01-01#",
         "WHERE c='it''s #2026-05-20#' OR d='2026-01-01'"},
        {"SELECT \"#2026-01-01#\" FROM t", "SELECT \"#2026-01-01#\" FROM t"},
        {"WHERE d=#12/22/2026#", "WHERE d=#12/22/2026#"},
        {"WHERE d=#x# OR #", "WHERE d=#x# OR #"},
        {"##", "##"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessFile::withQuotedDates(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;
}

struct RefusedCase {
    const char* name;
    // A function and not the bytes themselves, so the content is produced when the test runs.
    QByteArray (*bytes)();
    const char* says; // besides the file's name
};

class AccessKindRefusal : public AccessKind, public ::testing::WithParamInterface<RefusedCase> {};

// A real Access file is never handed to SQLite (which would write its own header over it):
// the refusal names the file and the ways out, and the file keeps every byte and its time.
TEST_P(AccessKindRefusal, NamesTheFileAndLeavesItUnchanged) {
    const QString path = file("RUZ_Odi.MDB");
    // Content and modification time are taken before the first attempt to open, as the reference
    // for the checks at the end.
    const QByteArray before = GetParam().bytes();
    ASSERT_TRUE(AccessFixture::write(path, before));
    const QDateTime modified = QFileInfo(path).lastModified();

    Connection c(paths.programFolder);
    try {
        c.Open(accessString("RUZ_Odi.MDB"));
        FAIL() << "opened";
    } catch (const DbError& e) {
        // The whole path has to be in the message, not just the file name.
        EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QString::fromUtf8(GetParam().says)))
            << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QStringLiteral("其它")));
    }
    // A refused Open must not leave the connection half open.
    EXPECT_FALSE(c.isOpen());
    // The same refusal comes back from the preview as a plain false, not as an exception.
    EXPECT_FALSE(coConfig(paths).PreviewDBConnect(0, QStringLiteral("RUZ_Odi.MDB"), {}, {}, {}));

    // --create-tables on the Access kind says the same and changes nothing either.
    coConfig(paths).setDBType(0);
    // The streams write into these strings but may hold text back, so flush() has to come before a
    // string is read.
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    EXPECT_NE(createTablesCommand(paths, out, err), 0);
    err.flush();
    EXPECT_TRUE(errText.contains(path)) << errText.toStdString();

    EXPECT_EQ(AccessFixture::read(path), before);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
    // The trailing * also matches names such as RUZ_Odi.MDB-journal or RUZ_Odi.MDB-wal, which
    // SQLite would put beside the database.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("RUZ_Odi.MDB*")}, QDir::Files),
              QStringList{QStringLiteral("RUZ_Odi.MDB")})
        << "no journal or WAL file beside it";
}

// The two Access headers are refused with a pointer to the ODBC driver. Plain text, which is no
// database at all, gets a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessKindRefusal,
    ::testing::Values(RefusedCase{"Jet", &AccessFixture::jetHeader, "Access ODBC driver"},
                      RefusedCase{"Ace", &AccessFixture::aceHeader, "Access ODBC driver"},
                      RefusedCase{"NeitherSqliteNorEmpty",
                                  [] { return QByteArray("name,phone\n1,2\n"); }, "neither"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the type is set and no AccessFile, so the command has to fall back to RUZ_Odi.MDB. Opening
// that name afterwards and finding no table missing shows that it was the file the command made.
TEST_F(AccessKind, CreateTablesMakesTheEmbeddedFileOnTheDefaultSettings) {
    coConfig(paths).setDBType(0);
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    EXPECT_EQ(createTablesCommand(paths, out, err), 0);
    err.flush();
    out.flush();
    EXPECT_TRUE(outText.contains(QStringLiteral("SQLite"))) << errText.toStdString();
    Connection c(paths.programFolder);
    c.Open(accessString("RUZ_Odi.MDB"));
    EXPECT_FALSE(EmbeddedTables::createMissing(c));
}

// The answer depends on the file found: with none in place the note speaks of SQLite, and with an
// Access header it names the ODBC driver that is needed.
TEST_F(AccessKind, EngineNoteTellsWhatOpensTheFile) {
    EXPECT_TRUE(AccessFile::engineNote(QStringLiteral("RUZ_Odi.MDB"), paths.programFolder)
                    .contains(QStringLiteral("SQLite")));
    ASSERT_TRUE(AccessFixture::write(file("real.mdb"), AccessFixture::jetHeader()));
    const QString note = AccessFile::engineNote(QStringLiteral("real.mdb"), paths.programFolder);
    EXPECT_TRUE(note.contains(QStringLiteral("Access ODBC"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("其它"))) << note.toStdString();
}

/**
 * `check` where `path` cannot be read: in this process after a chmod 000, or for root (who
 * reads anything) in a child running as nobody. True when `check` held.
 */
bool holdsWhereUnreadable(const QString& path, const std::function<bool()>& check) {
    const QByteArray name = QFile::encodeName(path);
    if (::chmod(name.constData(), 0000) != 0)
        return false;
    if (::geteuid() != 0) {
        const bool held = check();
        ::chmod(name.constData(), 0600);
        return held;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const uid_t nobody = 65534;
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        ::_exit(check() ? 0 : 1);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    ::chmod(name.constData(), 0600);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A store file the station may not read is said so, not taken for a file of another kind.
TEST_F(AccessKind, AnUnreadableFileIsSaidToBeUnreadable) {
    ASSERT_TRUE(AccessFixture::write(file("RUZ_Odi.MDB"), QByteArray("SQLite format 3")));
    // The folder must let nobody reach the file.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const auto items = ConnectionString::parse(accessString("RUZ_Odi.MDB"));
    ASSERT_TRUE(items);
    EXPECT_TRUE(holdsWhereUnreadable(file("RUZ_Odi.MDB"), [&] {
        try {
            AccessFile::embeddedFile(*items, paths.programFolder);
        } catch (const DbError& e) {
            return e.description().contains(QStringLiteral("cannot be read")) &&
                   !e.description().contains(QStringLiteral("neither"));
        }
        return false;
    }));
    EXPECT_TRUE(holdsWhereUnreadable(file("RUZ_Odi.MDB"), [&] {
        return AccessFile::engineNote(QStringLiteral("RUZ_Odi.MDB"), paths.programFolder)
            .contains(QStringLiteral("无法读取"));
    }));
}

// Server kinds and the SQLite3 string keep their roads: nothing here sends them elsewhere.
TEST(AccessStrings, OnlyTheAccessDriverNameIsServedByTheEmbeddedEngine) {
    // This test has no fixture to check the driver list for it.
    ASSERT_TRUE(g_noDrivers);
    QTemporaryDir d;
    // The first string has a DBQ= naming an .mdb file but another driver, and the last has Access
    // only as its DSN: neither is enough to be served here.
    for (const char* s :
         {"Driver={PostgreSQL Unicode};Server=127.0.0.1;DBQ=x.mdb", "Driver=SQLite3;Database=x.db",
          "Provider=SQLOLEDB.1;Server=h;UID=u;PWD=p;Database=d", "DSN=Access"}) {
        const auto items = ConnectionString::parse(QString::fromUtf8(s));
        // Has to stop the test on failure, since the parsed result is dereferenced on the next
        // line.
        ASSERT_TRUE(items);
        EXPECT_FALSE(AccessFile::embeddedFile(*items, d.path())) << s;
    }
    // The driver name is written in lower case to show that case does not matter. The relative DBQ
    // is resolved against the folder passed in.
    const auto access = ConnectionString::parse(
        QStringLiteral("driver={microsoft access driver (*.mdb)};DBQ=sub/x.mdb"));
    ASSERT_TRUE(access);
    EXPECT_EQ(AccessFile::embeddedFile(*access, d.path()), d.path() + QStringLiteral("/sub/x.mdb"));
}

} // namespace
