/*
 * Covers connection strings as text and connections as live objects. The text tests parse a string
 * and hand its items to the FreeTDS, QODBC and host list code, while password masking takes the
 * raw text. The live tests open SQLite stores in temporary folders or in memory, and try servers
 * only at a loopback port that refuses, so no database server has to run. Opens that must fail go
 * through one helper, which turns the DbError into its description so that a test can look for
 * wording and for a leaked password.
 */
#include "store/Connection.h"

#include "common/Clock.h"
#include "store/ConnectionString.h"
#include "store/DbError.h"
#include "store/Recordset.h"
#include "store/ServerList.h"
#include "store/SqliteFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/** A loopback port that is bound but never listens, so every connection to it is refused. */
class ClosedPort {
public:
    // The zero port in the cleared address lets the kernel choose a free one, and getsockname
    // reads back which. m_port is set only when all three calls succeed, so port() returning 0
    // means the setup failed; a test has to check that before it builds a string from it.
    ClosedPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // In and out: getsockname takes this as the buffer size and writes the address length
        // back.
        socklen_t len = sizeof addr;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
    }
    // The port stays reserved only while the descriptor is open. Closed earlier, it could be taken
    // by another process that does listen.
    ~ClosedPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Opens the string on a new connection and returns the description of the error. A successful open
// is recorded as a failure before the empty string is returned, so a caller that only checks that
// a password is absent cannot pass by accident.
QString openError(const QString& connectionString, const QString& folder = {}) {
    Connection c(folder);
    try {
        c.Open(connectionString);
    } catch (const DbError& e) {
        // A failed Open has to leave the connection closed, whichever string caused it.
        EXPECT_FALSE(c.isOpen());
        return e.description();
    }
    ADD_FAILURE() << "opened: " << connectionString.toStdString();
    return {};
}

// The server value as written in the provider string, and the whole driver string it must turn
// into.
struct FreeTdsCase {
    const char* server;
    const char* expected;
};

class FreeTdsTranslation : public ::testing::TestWithParam<FreeTdsCase> {};

// The backend is asserted first: the provider name alone must mark the string as SQL Server before
// its translation means anything.
TEST_P(FreeTdsTranslation, ServerSpellingsBecomeHostAndPort) {
    const auto items = ConnectionString::parse(QStringLiteral("Provider=SQLOLEDB.1;Server=") +
                                               QString::fromUtf8(GetParam().server) +
                                               QStringLiteral(";UID=sa;PWD=p;Database=sms"));
    ASSERT_TRUE(items);
    ASSERT_EQ(ConnectionString::backendOf(*items), ConnectionBackend::SqlServer);
    EXPECT_EQ(ConnectionString::toFreeTds(*items), QString::fromUtf8(GetParam().expected));
}

// A plain name gets port 1433. A port after a comma moves to its own item, so "db1,1444" becomes
// Server=db1;Port=1444. A named instance keeps its backslash and gets no Port at all. An empty
// server still gives a complete string, with Server= left empty.
INSTANTIATE_TEST_SUITE_P(
    Table, FreeTdsTranslation,
    ::testing::Values(
        FreeTdsCase{
            "db1", "Driver=FreeTDS;Server=db1;Port=1433;UID=sa;PWD=p;Database=sms;TDS_Version=7.4"},
        FreeTdsCase{
            "db1,1444",
            "Driver=FreeTDS;Server=db1;Port=1444;UID=sa;PWD=p;Database=sms;TDS_Version=7.4"},
        FreeTdsCase{
            R"(db1\SQLEXPRESS)",
            R"(Driver=FreeTDS;Server=db1\SQLEXPRESS;UID=sa;PWD=p;Database=sms;TDS_Version=7.4)"},
        FreeTdsCase{"",
                    "Driver=FreeTDS;Server=;Port=1433;UID=sa;PWD=p;Database=sms;TDS_Version=7.4"}));

// Braces protect semicolons, and a doubled closing brace within them stands for one, so {a;b}}c}
// reads as a;b}c. The empty item between the two semicolons is not counted, which leaves four.
// Keys are found in any case. An unbraced value loses its leading blank but keeps the closing one:
// " u " reads as "u ".
TEST(ConnectionStringText, ParsesBracesAndRejectsMalformedText) {
    const auto items = ConnectionString::parse(
        QStringLiteral("Driver={PostgreSQL Unicode};Server=h;Pwd={a;b}}c};;Uid= u "));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 4);
    EXPECT_EQ(ConnectionString::find(*items, {QStringLiteral("DRIVER")}),
              QStringLiteral("PostgreSQL Unicode"));
    EXPECT_EQ(ConnectionString::find(*items, {QStringLiteral("pwd")}), QStringLiteral("a;b}c"));
    EXPECT_EQ(ConnectionString::find(*items, {QStringLiteral("uid")}), QStringLiteral("u "));
    // In turn: an item without an equals sign, the same after a good item, a value without a key,
    // and a brace that is never closed. One bad item rejects the whole string.
    for (const char* bad : {"garbage", "Driver=x;garbage", "=value", "Pwd={open"})
        EXPECT_FALSE(ConnectionString::parse(QString::fromUtf8(bad))) << bad;
    // The brace in the value is doubled and the whole is wrapped, so the result ends in three: two
    // for the one inside and one that closes.
    EXPECT_EQ(ConnectionString::quoteValue(QStringLiteral(" a;}")), QStringLiteral("{ a;}}}"));
}

// Found by fuzz_connection_string: the last value lost its closing blanks on the way to QODBC,
// so a password ending in a blank reached the driver without it.
TEST(ConnectionStringText, QodbcStringKeepsEveryValueAndDropsOnlyEmptyItems) {
    // With a driver named, the values keep their own spelling and only blank items and the closing
    // semicolon go. The DSN case is rebuilt instead: the name stands first without its key, and
    // the password loses its leading blank and gets braces to hold the closing one.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        // The fuzzer's input, its undecodable bytes as they read.
        {"\xff\xff\xff\xff\xff\xff\xff\x02UID=u;Psw\xa4ord= spsw\xa4o ;",
         "\xff\xff\xff\xff\xff\xff\xff\x02UID=u;Psw\xa4ord= spsw\xa4o "},
        {"Driver={MariaDB Unicode};Server=h;Pwd=ends in blank ;",
         "Driver={MariaDB Unicode};Server=h;Pwd=ends in blank "},
        {"Driver=x;Server=h; ; ;  ", "Driver=x;Server=h"},
        {"Driver=x;Pwd={a; }; ", "Driver=x;Pwd={a; }"},
        {"DSN=sms;UID=u;Password= spaced ;", "sms;UID=u;Password={spaced }"},
    };
    for (const auto& c : cases) {
        // A blank before the closing semicolon is out of reach of trimmed(), so "ends in blank ;"
        // still carries it into parse. Only blanks at the very ends of the text go here.
        const QString text = QString::fromUtf8(c.in).trimmed();
        const auto items = ConnectionString::parse(text);
        ASSERT_TRUE(items) << c.in;
        const QString odbc = ConnectionString::forQodbc(*items, text);
        EXPECT_EQ(odbc, QString::fromUtf8(c.out)) << c.in;
    }
}

// Strings naming several PostgreSQL servers: psqlODBC keeps 9 characters of Port, so a longer
// list goes to libpq through pqopt, ahead of what pqopt held; every other string stays as it is.
TEST(ConnectionStringText, PsqlOdbcPortListTooLongForTheDriverGoesToPqopt) {
    // "25432,25433" has eleven characters, so Port is dropped and its list written as port= in
    // pqopt, which is added at the end if the string had none. In the second case the existing
    // pqopt keeps its place, and the blank after the comma is gone, since a blank separates
    // options there. "5432,5433" has nine characters and stays.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Driver={PostgreSQL Unicode};Server=h1,h2;Port=25432,25433;Database=d;Uid=u;Pwd=p",
         "Driver={PostgreSQL "
         "Unicode};Server=h1,h2;Database=d;Uid=u;Pwd=p;pqopt={port=25432,25433}"},
        {"Driver={PostgreSQL Unicode};Server=h1,h2;Port=25432, 25433;pqopt={target_session_attrs="
         "read-write};Uid=u",
         "Driver={PostgreSQL Unicode};Server=h1,h2;pqopt={port=25432,25433 target_session_attrs="
         "read-write};Uid=u"},
        // Nine characters are kept whole; other drivers read Port themselves.
        {"Driver={PostgreSQL Unicode};Server=h1,h2;Port=5432,5433;",
         "Driver={PostgreSQL Unicode};Server=h1,h2;Port=5432,5433"},
        {"Driver={MariaDB Unicode};Server=h;Port=3306330633;",
         "Driver={MariaDB Unicode};Server=h;Port=3306330633"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.in);
        const auto items = ConnectionString::parse(text);
        ASSERT_TRUE(items) << c.in;
        EXPECT_EQ(ConnectionString::forQodbc(*items, text), QString::fromUtf8(c.out)) << c.in;
    }
}

// What libpq would refuse in a host list, said before the first connection: the ports pair up
// with the hosts (one for all, or one each), wherever they are given.
TEST(ConnectionStringText, PostgresHostListsPairTheirPortsAsLibpqDoes) {
    // The ports are counted against the hosts: a,b with 1,2,3 is two against three. A quoted list
    // in pqopt is counted without its quotes, so '1,2' is two ports for three hosts. Giving no
    // port is fine, and 99999 fails as it lies above 65535, the highest port. The same mismatch
    // under the MariaDB driver gives no complaint, because the rule is for PostgreSQL strings
    // only.
    const struct {
        const char* in;
        const char* problem; ///< a piece of it; empty when the string is fine
    } cases[] = {
        {"Driver={PostgreSQL Unicode};Server=a,b;Port=1,2", ""},
        {"Driver={PostgreSQL Unicode};Server=a,b;Port=5432", ""},
        {"Driver={PostgreSQL Unicode};Server=a,b;pqopt={port=1,2 target_session_attrs=read-write}",
         ""},
        {"Driver={PostgreSQL Unicode};Server=a,b", ""},
        {"Driver={PostgreSQL Unicode};Server=a,b;Port=1,2,3", "2 host(s) and the ports are 3"},
        {"Driver={PostgreSQL Unicode};Server=a,b,c;pqopt={port='1,2'}",
         "3 host(s) and the ports are 2"},
        {"Driver={PostgreSQL Unicode};Server=a,,b", "empty host"},
        {"Driver={PostgreSQL Unicode};Server=a;Port=99999", "\"99999\" is not a number"},
        {"Driver={MariaDB Unicode};Server=a,b;Port=1,2,3", ""},
    };
    for (const auto& c : cases) {
        const auto items = ConnectionString::parse(QString::fromUtf8(c.in));
        ASSERT_TRUE(items) << c.in;
        const QString problem = ServerList::problem(*items);
        // The empty case needs its own branch: contains() is true for an empty piece whatever the
        // text, so an unwanted complaint would go unnoticed.
        if (*c.problem)
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem)))
                << c.in << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.isEmpty()) << c.in << ": " << problem.toStdString();
    }
}

// The input is plain text that need not parse, such as the server message in the last case, which
// stays whole because no equals sign follows the word. Otherwise the value is hidden up to the
// next semicolon outside braces. {se;cret} therefore disappears as one value, and "Pwd=one and
// PASSWORD=two" is covered by a single mask.
TEST(ConnectionStringText, MasksEveryPasswordWhateverItsSpelling) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Driver=x;PWD=secret;UID=u", "Driver=x;PWD=***;UID=u"},
        {"pwd=secret", "pwd=***"},
        {"Uid=u;Password = {se;cret};Port=1", "Uid=u;Password = ***;Port=1"},
        {"a Pwd=one and PASSWORD=two", "a Pwd=***"},
        // Text after a closing brace is part of what is masked, whatever blank precedes it.
        {"Pwd=\t{se}cret;UID=u", "Pwd=\t***;UID=u"},
        {"PWD={a;b}c;d=1", "PWD=***;d=1"},
        {"password authentication failed for user \"u\"",
         "password authentication failed for user \"u\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionString::maskPasswords(QString::fromUtf8(c.in)),
                  QString::fromUtf8(c.out))
            << c.in;
    // Found by fuzz_connection_string (its input, NUL byte included): the tab before the value
    // stays, the value does not.
    const QByteArray found("PD=sa;PWD=\t\0"
                           "2p;D=s$RsS~m",
                           24);
    // The array is built with an explicit length because the NUL would end it early: ten
    // characters, the tab, the NUL and twelve more make 24. Its literal is split after \0, since a
    // 2 directly behind it would be read as part of the same octal escape.
    EXPECT_EQ(ConnectionString::maskPasswords(QString::fromUtf8(found)),
              QStringLiteral("PD=sa;PWD=\t***;D=s$RsS~m"));
}

// Text of blanks only counts as empty, not as malformed. For SQLite the message names the item
// that is absent.
TEST(ConnectionOpen, BadStringsGiveClearErrors) {
    EXPECT_TRUE(openError(QString()).contains(QStringLiteral("empty")));
    EXPECT_TRUE(openError(QStringLiteral("   ")).contains(QStringLiteral("empty")));
    EXPECT_TRUE(openError(QStringLiteral("just some words")).contains(QStringLiteral("malformed")));
    EXPECT_TRUE(openError(QStringLiteral("Driver=SQLite3")).contains(QStringLiteral("Database")));
    // Either wording will do. What has to hold in both cases is that the password does not show up
    // in the message.
    const QString unknown = openError(QStringLiteral("Driver={No Such Driver};Uid=u;PWD=hunter22"));
    EXPECT_TRUE(unknown.contains(QStringLiteral("not found"), Qt::CaseInsensitive) ||
                unknown.contains(QStringLiteral("driver"), Qt::CaseInsensitive))
        << unknown.toStdString();
    EXPECT_FALSE(unknown.contains(QStringLiteral("hunter22")));
    // Only the failure is checked, not its words, as these can depend on whether an Access ODBC
    // driver is registered.
    const QString access =
        openError(QStringLiteral("Driver={Microsoft Access Driver (*.MDB)};DBQ=/x/RUZ_Odi.MDB"));
    EXPECT_FALSE(access.isEmpty());
}

TEST(ConnectionOpen, UnreachableServersNameTheProblemButNotThePassword) {
    // Has to live until the last of the three opens, since its destructor gives the port back.
    const ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const QString port = QString::number(closed.port());
    const QString pg =
        openError(QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=") + port +
                  QStringLiteral(";Database=d;Uid=u;Pwd=Pg-Secret-9;"));
    EXPECT_TRUE(pg.contains(QStringLiteral("refused"), Qt::CaseInsensitive) ||
                pg.contains(QStringLiteral("connect"), Qt::CaseInsensitive))
        << pg.toStdString();
    EXPECT_FALSE(pg.contains(QStringLiteral("Pg-Secret-9"))) << pg.toStdString();

    const QString maria =
        openError(QStringLiteral("Driver={MariaDB Unicode};Server=127.0.0.1;Port=") + port +
                  QStringLiteral(";Database=d;Uid=u;Pwd=My-Secret-9;"));
    EXPECT_TRUE(maria.contains(QStringLiteral("connect"), Qt::CaseInsensitive))
        << maria.toStdString();
    EXPECT_FALSE(maria.contains(QStringLiteral("My-Secret-9"))) << maria.toStdString();

    // SQL Server strings carry the port after a comma in Server, so this also sends the comma
    // spelling through a real open.
    const QString tds = openError(QStringLiteral("Provider=SQLOLEDB.1;Server=127.0.0.1,") + port +
                                  QStringLiteral(";UID=sa;PWD=Tds-Secret-9;Database=sms"));
    EXPECT_FALSE(tds.isEmpty());
    EXPECT_TRUE(tds.contains(QStringLiteral("connect"), Qt::CaseInsensitive)) << tds.toStdString();
    EXPECT_FALSE(tds.contains(QStringLiteral("Tds-Secret-9"))) << tds.toStdString();
}

// The relative name must land in the folder given to the constructor, not in the working directory
// of the test.
TEST(ConnectionOpen, SqliteFileResolvesAgainstTheProgramFolderInWalModeWithNormalSync) {
    QTemporaryDir dir;
    Connection c(dir.path());
    c.Open(QStringLiteral("Driver={SQLite3};Database=sub.db"));
    EXPECT_TRUE(c.isSQLite());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/sub.db")));
    // Both settings are read through the connection under test. SQLite stores the WAL mode in the
    // file, but synchronous belongs to each connection, so another one could not tell its value.
    Recordset rs;
    rs.Open(QStringLiteral("PRAGMA journal_mode"), c);
    EXPECT_EQ(rs.Field0().toString(), QStringLiteral("wal"));
    rs.Close();
    // NORMAL (1): commits survive a crash of the program without an fdatasync each.
    rs.Open(QStringLiteral("PRAGMA synchronous"), c);
    EXPECT_EQ(rs.Field0().toInt(), 1);
    rs.Close();
    // A closed recordset has no position to report, so Eof() throws instead of answering true.
    EXPECT_THROW(rs.Eof(), DbError);
    c.Close();
    EXPECT_FALSE(c.isOpen());
    // Execute does not reopen a closed connection; it throws.
    EXPECT_THROW(c.Execute(QStringLiteral("SELECT 1")), DbError);
}

// The embedded store's file and its companions are opened by name like the station's other
// files: a FIFO there would hold the open (and the station) for good, and a link another user
// placed would have the store written through it.
TEST(ConnectionOpen, EmbeddedStoreFilesThatAreNotRegularAreRefusedAtOnce) {
    struct Case {
        const char* name;
        bool foreignLink;
    };
    // In the -wal and -shm cases sub.db itself is absent, so the refusal has to come from a look
    // at the companion names and not just at the database file.
    for (const Case& c : {Case{"sub.db", false}, Case{"sub.db-wal", false},
                          Case{"sub.db-shm", false}, Case{"sub.db", true}}) {
        SCOPED_TRACE(c.name);
        if (c.foreignLink && ::geteuid() != 0)
            continue; // only root can give a link to another user
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path() + u'/' + QLatin1String(c.name));
        const QByteArray target = QFile::encodeName(dir.path() + QStringLiteral("/elsewhere"));
        if (c.foreignLink) {
            ASSERT_EQ(::symlink(target.constData(), path.constData()), 0);
            // lchown changes the owner of the link itself; chown would follow it to a target that
            // does not exist.
            ASSERT_EQ(::lchown(path.constData(), 65534, 65534), 0);
        } else {
            ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
        }
        // Opening a FIFO can block without end, so the open runs on its own thread and the wait
        // below limits it. The Connection is created inside the lambda because Qt allows a
        // database connection to be used only on the thread that created it.
        auto opening = std::async(std::launch::async, [&] {
            Connection conn(dir.path());
            try {
                conn.Open(QStringLiteral("Driver={SQLite3};Database=sub.db"));
            } catch (const DbError& e) {
                return e.description();
            }
            return QString();
        });
        // A future from std::async waits for its thread when destroyed, so leaving through FAIL
        // with the open still blocked would hang the test itself.
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the hung open go (a writer on the FIFO), then say what happened.
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            // A non-blocking open for writing fails when no reader is waiting on the FIFO, so
            // there may be nothing to close.
            if (fd >= 0)
                ::close(fd);
            FAIL() << "the open waited on " << c.name;
        }
        const QString why = opening.get();
        EXPECT_TRUE(why.contains(QLatin1String(c.name))) << why.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String("not a regular file"))) << why.toStdString();
        // Nothing created this file beforehand, so finding it would mean that the store was
        // written through the link.
        EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(target)));
    }
}

// The table made through one connection is used by the other, and the row added there is counted
// through the first, so both work on the same file at the same time.
TEST(ConnectionOpen, ManyConnectionsLiveSideBySide) {
    QTemporaryDir dir;
    const QString cs =
        QStringLiteral("Driver=SQLite3;Database=") + dir.path() + QStringLiteral("/a.db");
    Connection a, b;
    a.Open(cs);
    b.Open(cs);
    a.Execute(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    b.Execute(QStringLiteral("INSERT INTO t VALUES (1)"));
    Recordset rs;
    rs.Open(QStringLiteral("SELECT COUNT(*) FROM t"), a);
    EXPECT_EQ(rs.Field0().toInt(), 1);
    a.Open(cs); // reopening replaces the old connection
    EXPECT_TRUE(a.isOpen());
}

TEST(SqliteDateFunctions, NowAndGetDateFollowTheConnectionsClock) {
    // Declared before the connection, so it is destroyed after it; the connection holds a pointer
    // to it.
    ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    Connection c;
    c.setClock(&clock);
    c.Open(QStringLiteral("Driver=SQLite3;Database=:memory:"));
    Recordset rs;
    rs.Open(QStringLiteral("SELECT Now(), GetDate(), DateDiff('s', '2026-03-04 05:05:07', Now())"),
            c);
    // Rows are indexed by column first, as in ADO: rows[2][0] is the third column of the first
    // row. From 05:05:07 to 05:06:07 is 60 seconds.
    const auto rows = rs.GetRows();
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("2026-03-04 05:06:07"));
    EXPECT_EQ(rows[1][0].toString(), QStringLiteral("2026-03-04 05:06:07"));
    EXPECT_EQ(rows[2][0].toInt(), 60);
    // The connection is already open, so this shows that the clock is asked at each call and not
    // once at opening: 05:06:07 plus 3600 seconds is 06:06:07.
    clock.advanceSecs(3600);
    rs.Open(QStringLiteral("SELECT now()"), c);
    EXPECT_EQ(rs.Field0().toString(), QStringLiteral("2026-03-04 06:06:07"));
}

// An unknown unit, a text that is no date and a day that does not exist (February 30) all raise
// errors, while a NULL argument gives a NULL result.
TEST(SqliteDateFunctions, BadArgumentsRaiseErrorsAndNullStaysNull) {
    Connection c;
    c.Open(QStringLiteral("Driver=SQLite3;Database=:memory:"));
    EXPECT_THROW(c.Execute(QStringLiteral("SELECT DateDiff('w', '2026-01-01', '2026-01-02')")),
                 DbError);
    Recordset rs;
    EXPECT_THROW(rs.Open(QStringLiteral("SELECT DateDiff('d', 'yesterday', '2026-01-02')"), c),
                 DbError);
    EXPECT_THROW(rs.Open(QStringLiteral("SELECT DateDiff('d', '2026-02-30', '2026-01-02')"), c),
                 DbError);
    rs.Open(QStringLiteral("SELECT DateDiff('d', NULL, '2026-01-02')"), c);
    EXPECT_TRUE(rs.Field0().isNull());
    // Qt binds a QDateTime as ISO text with 'T' and milliseconds.
    rs.Open(QStringLiteral("SELECT DateDiff('s', ?, '2026-01-01 00:00:01')"), c,
            {QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 999))});
    // Only a millisecond lies between 00:00:00.999 and 00:00:01, yet the result is 1: the fraction
    // is dropped and whole seconds are compared.
    EXPECT_EQ(rs.Field0().toInt(), 1);
}

} // namespace
