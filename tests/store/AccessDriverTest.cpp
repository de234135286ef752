// Where an ODBC driver named "Microsoft Access Driver (*.MDB)" is registered, the Access kind
// goes through ODBC as it always did. The SQLite ODBC driver stands in for the real one under
// that name, registered through ODBCSYSINI/ODBCINSTINI in a folder of this test.
#include "store/AccessFile.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "store/Recordset.h"
#include "store/coConfig.h"
#include "tests/support/AccessFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Before any ODBC call of this process.
const AccessFixture::DriverList& accessDriver() {
    static const AccessFixture::DriverList list{
        QByteArray("[Microsoft Access Driver (*.MDB)]\nDescription=SQLite ODBC under the Access "
                   "name\nDriver=" SMSCLIENT_SQLITE_ODBC_DRIVER "\n")};
    return list;
}
const bool g_registered = (accessDriver(), true);

class AccessDriverRegistered : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_registered);
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral(SMSCLIENT_SQLITE_ODBC_DRIVER)));
        qputenv("SMSCLIENT_KEY_FILE", (dir.path() + QStringLiteral("/k.key")).toUtf8());
        paths = ProgramPaths::fromConfigFile(dir.path() + QStringLiteral("/smsclient.ini"));
    }
    QTemporaryDir dir;
    ProgramPaths paths;
};

TEST_F(AccessDriverRegistered, TheAccessKindTakesTheOdbcPath) {
    EXPECT_TRUE(AccessFile::driverRegistered());
    const QString path = dir.path() + QStringLiteral("/RUZ_Odi.MDB");
    const QString accessString = coConfig(paths).GetAccessConnStr(QStringLiteral("RUZ_Odi.MDB"));

    // The stand-in reads Database=, not DBQ=, so the designed string reaches it and fails in
    // the driver itself; the embedded engine would have opened it and made the file.
    Connection c(paths.programFolder);
    try {
        c.Open(accessString);
        FAIL() << "the stand-in driver opened a string without Database=";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("SQLite"))) << "the driver's own text";
        EXPECT_FALSE(e.description().contains(QStringLiteral("Can't open lib")))
            << e.description().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path));

    // A real Access file is the driver's business then: no refusal of ours, and it is untouched.
    ASSERT_TRUE(AccessFixture::write(path, AccessFixture::jetHeader()));
    try {
        c.Open(accessString);
        FAIL() << "opened";
    } catch (const DbError& e) {
        EXPECT_FALSE(e.description().contains(QStringLiteral("其它")))
            << e.description().toStdString();
    }
    EXPECT_EQ(AccessFixture::read(path), AccessFixture::jetHeader());

    // Given what it reads, the registered driver opens the file through QODBC.
    const QString store = dir.path() + QStringLiteral("/stand-in.db");
    c.Open(QStringLiteral("Driver={Microsoft Access Driver (*.MDB)};DBQ=") + store +
           QStringLiteral(";Database=") + store);
    EXPECT_FALSE(c.isSQLite());
    EXPECT_FALSE(c.servesAccessFile());
    EXPECT_EQ(c.database().driverName(), QStringLiteral("QODBC"));
    Recordset rs;
    rs.Open(QStringLiteral("SELECT sqlite_version()"), c);
    EXPECT_FALSE(rs.Eof());
}

TEST_F(AccessDriverRegistered, EngineNoteNamesTheDriver) {
    const QString note = AccessFile::engineNote(QStringLiteral("RUZ_Odi.MDB"), paths.programFolder);
    EXPECT_TRUE(note.contains(QStringLiteral("Microsoft Access Driver (*.MDB)")))
        << note.toStdString();
    EXPECT_FALSE(note.contains(QStringLiteral("SQLite")));
}

} // namespace
