// The database settings dialog against real stores: the SQLite engine and the test servers.
#include "DialogTestSupport.h"
#include "dialogs/StoreSetupConnection.h"
#include "dialogs/frmDBSetting.h"
#include "store/AccessFile.h"
#include "store/coConfig.h"
#include "tests/support/AccessFixture.h"
#include "tests/support/TestDatabase.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

class DBSettingBackend : public ::testing::TestWithParam<TestBackend> {
protected:
    /** The dialog's program folder is the store's, so a relative SQLite file resolves there. */
    ProgramPaths pathsFor(const TestDatabase& db) const {
        ProgramPaths p;
        p.programFolder = db.programFolder();
        p.iniFile = ini.path() + QStringLiteral("/smsclient.ini");
        return p;
    }

    ProgramFolder ini;
    ScriptedBoxes boxes;
};

TEST_P(DBSettingBackend, OtherKindWithAWorkingStringSavesWithoutAMessage) {
    TestDatabase db(GetParam());
    SMSCLIENT_REQUIRE_BACKEND(db);
    const ProgramPaths paths = pathsFor(db);
    frmDBSetting dlg(paths, nullptr, nullptr, &boxes);
    dlg.show();
    dlg.optDBType[2]->click();
    dlg.txtConnStr->setText(QStringLiteral("  ") + db.connectionString() + QStringLiteral(" "));
    dlg.cmdYES->click();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(dlg.Canceled());
    coConfig config(paths);
    EXPECT_EQ(config.DBType(), 9);
    EXPECT_EQ(config.ConnectString(), db.connectionString());
}

TEST_P(DBSettingBackend, OtherKindWithABrokenStringAsksWhetherToSave) {
    TestDatabase db(GetParam());
    SMSCLIENT_REQUIRE_BACKEND(db);
    const ProgramPaths paths = pathsFor(db);
    frmDBSetting dlg(paths, nullptr, nullptr, &boxes);
    dlg.show();
    dlg.optDBType[2]->click();
    // A store that cannot be reached: a file in a missing folder, or a server on a dead port.
    const QString broken =
        db.backend().name == "SQLite"
            ? QStringLiteral("Driver=SQLite3;Database=/nonexistent/folder/x.db")
            : QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=x");
    dlg.txtConnStr->setText(broken);
    boxes.answers = {QMessageBox::Cancel};
    dlg.cmdYES->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("无法连接到数据库！是否要保存？")});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.Canceled());
}

INSTANTIATE_TEST_SUITE_P(Stores, DBSettingBackend, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

/** The dialog on the Access kind where no Access driver is registered (any Debian machine). */
class DBSettingAccessFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (AccessFile::driverRegistered())
            GTEST_SKIP() << "an Access ODBC driver is registered here: the kind goes to ODBC";
    }
    QString file() const { return dir.path() + QStringLiteral("/RUZ_Odi.MDB"); }
    ProgramFolder dir;
    ScriptedBoxes boxes;
};

// Confirmed with its defaults on a fresh folder, the connection test passes on the embedded
// file: saved, closed, no message. The box tells which engine opens the file; the string box
// shows the embedded string as a hint only.
TEST_F(DBSettingAccessFile, DefaultsPassTheConnectionTestOnTheEmbeddedFile) {
    frmDBSetting dlg(dir.paths, nullptr, nullptr, &boxes);
    dlg.show();
    EXPECT_TRUE(dlg.txtAccessFile->toolTip().contains(QStringLiteral("SQLite")))
        << dlg.txtAccessFile->toolTip().toStdString();
    EXPECT_EQ(dlg.txtConnStr->placeholderText(), QStringLiteral("Driver=SQLite3;Database=sms.db"));
    EXPECT_TRUE(dlg.txtConnStr->text().isEmpty());
    dlg.cmdYES->click();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(dlg.Canceled());
    EXPECT_EQ(coConfig(dir.paths).LocalConfig(QStringLiteral("DBType"), QStringLiteral("Database")),
              QStringLiteral("Microsoft Access"));
    EXPECT_TRUE(QFileInfo::exists(file()));
}

// A real Access file fails the test as any unreachable store does, and is not touched; the box
// says why while it names that file.
TEST_F(DBSettingAccessFile, RealAccessFileFailsTheTestUnchangedAndTheBoxSaysWhy) {
    ASSERT_TRUE(AccessFixture::write(file(), AccessFixture::jetHeader()));
    frmDBSetting dlg(dir.paths, nullptr, nullptr, &boxes);
    dlg.show();
    dlg.txtAccessFile->setText(QStringLiteral("other.mdb"));
    dlg.txtAccessFile->setText(QStringLiteral("RUZ_Odi.MDB"));
    const QString tip = dlg.txtAccessFile->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("Access ODBC")) && tip.contains(QStringLiteral("其它")))
        << tip.toStdString();
    boxes.answers = {QMessageBox::Cancel};
    dlg.cmdYES->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("无法连接到数据库！是否要保存？")});
    EXPECT_TRUE(dlg.Canceled());
    EXPECT_EQ(AccessFixture::read(file()), AccessFixture::jetHeader());
}

/** The real setup connection on SQLite: what the SQL Server steps rely on. */
TEST(StoreSetupConnectionTest, OpensProbesTablesRunsStatementsAndReadsAField) {
    TestDatabase db(allTestBackends().front());
    SMSCLIENT_REQUIRE_BACKEND(db);
    ProgramPaths paths;
    paths.programFolder = db.programFolder();
    StoreSetupConnection link(paths);

    EXPECT_FALSE(link.ExecuteSQL(QStringLiteral("SELECT 1"))) << "no connection yet";
    ASSERT_TRUE(link.OpenConnection(db.connectionString()));
    EXPECT_TRUE(link.TableExists(QStringLiteral("MTSMS")));
    EXPECT_TRUE(link.TableExists(QStringLiteral("MOSMS")));
    EXPECT_FALSE(link.TableExists(QStringLiteral("NOSUCH")));
    EXPECT_FALSE(link.TableExists(QStringLiteral("MTSMS; DROP TABLE MOSMS")));
    EXPECT_TRUE(link.TableExists(QStringLiteral("MOSMS")));
    EXPECT_TRUE(link.ExecuteSQL(QStringLiteral("CREATE TABLE extra (a INTEGER)")));
    EXPECT_TRUE(link.TableExists(QStringLiteral("extra")));
    EXPECT_FALSE(link.ExecuteSQL(QStringLiteral("CREATE TABLE extra (a INTEGER)")));
    QVariant value;
    ASSERT_TRUE(link.QueryFirstField(QStringLiteral("SELECT 'C:\\x\\master.mdf'"), value));
    EXPECT_EQ(value.toString(), QStringLiteral("C:\\x\\master.mdf"));
    EXPECT_FALSE(link.QueryFirstField(QStringLiteral("SELECT a FROM extra"), value))
        << "no first row";
    EXPECT_FALSE(link.OpenConnection(QStringLiteral("Driver=SQLite3;Database=/nonexistent/x.db")));
    EXPECT_FALSE(link.TableExists(QStringLiteral("MTSMS"))) << "the old connection was released";
}

} // namespace
