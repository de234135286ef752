/*
 * Clicks and types in the settings dialog as a user would, with a recording connection in place of
 * a server and scripted answers in place of message boxes. The checks then compare three traces:
 * the boxes shown, the calls the connection logged and the keys left in the ini file. What the
 * connection pretends to hold and the answers to give must be set before OK is clicked, because
 * the whole decision runs inside that click. The statement text for a new database and the folder
 * it is given are tested separately, without a dialog.
 */
#include "dialogs/frmDBSetting.h"

#include "DialogTestSupport.h"
#include "RecordingSetupConnection.h"
#include "dialogs/CreateDatabaseSql.h"
#include "dialogs/frmSelFile.h"
#include "store/MessageTables.h"
#include "store/coConfig.h"
#include "ui/Twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The ini section, not a key. One of the keys in it has the same name, so stored("Database") reads
// key Database in section Database.
const QString Db = QStringLiteral("Database");

// Google Test builds a new fixture for each test, so ini contents, recorded calls and answers do
// not leak between tests. The dialog receives the addresses of link and boxes; as a local of the
// test body it is destroyed before these members.
class DBSetting : public ::testing::Test {
protected:
    // Shows the dialog without a modal loop, so the test keeps control and a click() returns once
    // its handling is done. Values meant to be loaded from the ini must be stored before this
    // call.
    std::unique_ptr<frmDBSetting> open() {
        auto dlg = std::make_unique<frmDBSetting>(dir.paths, nullptr, &link, &boxes);
        dlg->show();
        return dlg;
    }
    // Builds a new coConfig for each read, so the result does not come from an object the dialog
    // holds. An empty result is how the tests recognise a key that was not written.
    QString stored(const char* key) const {
        return coConfig(dir.paths).LocalConfig(QString::fromUtf8(key), Db);
    }
    // Passes the value on with its blanks, so that a test can check that they are gone once the
    // dialog has loaded it.
    void store(const char* key, const QString& value) {
        coConfig(dir.paths).setLocalConfig(QString::fromUtf8(key), Db, value);
    }
    /** Selects SQL Server with a database name typed as given. */
    std::unique_ptr<frmDBSetting> openSqlServer(const QString& database) {
        // The option is clicked first because the server boxes are disabled on an empty ini, which
        // opens on Access. The database name goes in with its blanks, since some tests depend on
        // how these are carried along.
        auto dlg = open();
        dlg->optDBType[1]->click();
        dlg->txtDB_Server->setText(QStringLiteral("srv"));
        dlg->txtDB_UID->setText(QStringLiteral("sa"));
        dlg->txtDB_PWD->setText(QStringLiteral("pw"));
        dlg->txtDB_Database->setText(database);
        return dlg;
    }
    // The connection string expected for what openSqlServer types. The server, user and password
    // here must stay equal to the ones typed there. The name is appended as it is: " Sales " ends
    // the string with "Database= Sales ", and "Master" gives the string for the master database.
    static QString sqlConn(const QString& database) {
        return QStringLiteral("Provider=SQLOLEDB.1;Server=srv;UID=sa;PWD=pw;Database=") + database;
    }

    // Supplies the paths handed to the dialog and reads back the raw ini text and its key order.
    ProgramFolder dir;
    // Plays the server: loginAccepted, databases, tables, nameToCreate, failCreate and masterFile
    // decide how it responds, and calls keeps what was asked of it, in order.
    RecordingSetupConnection link;
    // Holds the answers to give, in the order the boxes appear, and keeps the boxes shown for
    // checking afterwards.
    ScriptedBoxes boxes;
};

// With nothing stored, the dialog must still be usable: option 0 is checked, its file box is
// filled and the boxes of the other two kinds are empty and disabled.
TEST_F(DBSetting, EmptyIniOpensOnAccessWithTheDefaultFile) {
    auto dlg = open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("数据库连接参数"));
    EXPECT_TRUE(dlg->optDBType[0]->isChecked());
    EXPECT_EQ(dlg->txtAccessFile->text(), QStringLiteral("RUZ_Odi.MDB"));
    EXPECT_TRUE(dlg->txtAccessFile->isEnabled());
    EXPECT_TRUE(dlg->cmdSelFile->isEnabled());
    for (QLineEdit* box : {dlg->txtDB_Server, dlg->txtDB_Database, dlg->txtDB_UID, dlg->txtDB_PWD,
                           dlg->txtConnStr}) {
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
        EXPECT_TRUE(box->text().isEmpty());
    }
    EXPECT_EQ(dlg->txtDB_PWD->echoMode(), QLineEdit::Password);
    // The echo mode only says that the text is masked. Which character is drawn is up to the
    // style, so the asterisk has to be checked there.
    EXPECT_EQ(dlg->txtDB_PWD->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), '*');
    // Canceled starts out true and turns false on a successful save, so a caller can rely on it
    // however the dialog was closed.
    EXPECT_TRUE(dlg->Canceled());
    SaveRendering(dlg.get(), QStringLiteral("frmDBSetting"));
}

TEST_F(DBSetting, CaptionsAndLabelsInTheirOrder) {
    auto dlg = open();
    QStringList labels;
    // findChildren follows the object tree, not the position on screen, so creating the labels in
    // another order fails this test even if the form looks the same.
    for (const QLabel* l : dlg->findChildren<QLabel*>())
        labels << l->text();
    // The blanks inside the captions are part of the comparison; they spread the short words to
    // the width of the longer ones.
    EXPECT_EQ(labels,
              (QStringList{"请选择数据库类型，并设置相应的参数！", "文 件 名：", "服 务 器：",
                           "数 据 库：", "用    户：", "口    令：", "连 接 串："}));
    EXPECT_EQ(dlg->optDBType[0]->text(), QStringLiteral("Microsoft Access"));
    EXPECT_EQ(dlg->optDBType[1]->text(), QStringLiteral("Microsoft SQL Server"));
    EXPECT_EQ(dlg->optDBType[2]->text(), QStringLiteral("其它"));
    EXPECT_EQ(dlg->cmdSelFile->text(), QStringLiteral("…"));
    EXPECT_EQ(dlg->cmdYES->text(), QStringLiteral("确定(&O)"));
    EXPECT_EQ(dlg->cmdESC->text(), QStringLiteral("取消(&C)"));
    EXPECT_FALSE(dlg->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(dlg->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << "fixed size";
}

// Laid out from its texts: wherever this machine's face draws them wider than the designed one,
// the form is as wide as they need, and the connection string's box keeps its designed width.
TEST_F(DBSetting, EveryCaptionIsWholeInThisMachinesFace) {
    auto dlg = open();
    dlg->show();
    // Comparing with an empty list, rather than testing a flag, makes a failure print the texts
    // that were cut.
    EXPECT_EQ(cutTexts(dlg.get()), QStringList());
    EXPECT_GE(dlg->txtConnStr->width(), Twips::px(4500));
}

// Stores values with blanks before, after or on both sides, and expects them without. The file
// name and the connection string must be loaded too, although type 1 leaves their boxes disabled;
// otherwise a later save would replace them with blanks or defaults.
TEST_F(DBSetting, LoadsEachStoredValueTrimmedAndSelectsTheStoredType) {
    // Type 1 is SQL Server here and also the index of its option button. The two numberings do not
    // agree throughout: the third option has index 2 but is read back from the configuration as 9.
    coConfig(dir.paths).setDBType(1);
    store("AccessFile", QStringLiteral("  data/sms.mdb "));
    store("Server", QStringLiteral(" srv "));
    store("Database", QStringLiteral(" Sales "));
    store("UID", QStringLiteral(" sa"));
    store("PWD", QStringLiteral(" secret "));
    store("ConnectString", QStringLiteral(" DSN=x "));
    auto dlg = open();
    EXPECT_TRUE(dlg->optDBType[1]->isChecked());
    EXPECT_TRUE(dlg->txtDB_Server->isEnabled());
    EXPECT_FALSE(dlg->txtAccessFile->isEnabled());
    EXPECT_EQ(dlg->txtAccessFile->text(), QStringLiteral("data/sms.mdb"));
    EXPECT_EQ(dlg->txtDB_Server->text(), QStringLiteral("srv"));
    EXPECT_EQ(dlg->txtDB_Database->text(), QStringLiteral("Sales"));
    EXPECT_EQ(dlg->txtDB_UID->text(), QStringLiteral("sa"));
    EXPECT_EQ(dlg->txtDB_PWD->text(), QStringLiteral("secret"));
    EXPECT_EQ(dlg->txtConnStr->text(), QStringLiteral("DSN=x"));
}

// One option button and the groups of boxes that must be enabled after it is clicked.
struct EnablingCase {
    // Index into optDBType, not the number the configuration uses for the type.
    int index;
    // Expected state of the file box with its button, of the four server boxes, and of the
    // connection string box.
    bool access, server, other;
};

// DBSetting already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class DBSettingEnabling : public DBSetting, public ::testing::WithParamInterface<EnablingCase> {};

// Index 0 is the case to watch: that button is already checked on an empty ini, so the click emits
// clicked but not toggled. The default file name must come back even then, which a handler on
// toggled alone would miss.
TEST_P(DBSettingEnabling, EachOptionEnablesExactlyItsBoxesAndKeepsTheOthersTexts) {
    const EnablingCase c = GetParam();
    auto dlg = open();
    dlg->txtDB_Server->setText(QStringLiteral("srv"));
    dlg->txtConnStr->setText(QStringLiteral("DSN=x"));
    // Emptied after opening and before the click, so the default seen below can only have been put
    // back by the click.
    dlg->txtAccessFile->clear();
    dlg->optDBType[c.index]->click();
    EXPECT_TRUE(dlg->optDBType[c.index]->isChecked());
    EXPECT_EQ(dlg->txtAccessFile->isEnabled(), c.access);
    EXPECT_EQ(dlg->cmdSelFile->isEnabled(), c.access);
    for (QLineEdit* box : {dlg->txtDB_Server, dlg->txtDB_Database, dlg->txtDB_UID, dlg->txtDB_PWD})
        EXPECT_EQ(box->isEnabled(), c.server) << box->objectName().toStdString();
    EXPECT_EQ(dlg->txtConnStr->isEnabled(), c.other);
    // An emptied file box comes back with the default, whichever option was clicked.
    EXPECT_EQ(dlg->txtAccessFile->text(), QStringLiteral("RUZ_Odi.MDB"));
    EXPECT_EQ(dlg->txtDB_Server->text(), QStringLiteral("srv"));
    EXPECT_EQ(dlg->txtConnStr->text(), QStringLiteral("DSN=x"));
}

// One row per option, with exactly one group enabled in each.
INSTANTIATE_TEST_SUITE_P(Options, DBSettingEnabling,
                         ::testing::Values(EnablingCase{0, true, false, false},
                                           EnablingCase{1, false, true, false},
                                           EnablingCase{2, false, false, true}));

// Fills in the boxes of all three kinds while switching between them, then saves as the third
// kind. The values of the kinds not chosen must be kept, so that a user can switch back later
// without typing them again.
TEST_F(DBSetting, SavesAllSevenKeysInOrderTrimmedWhateverTheType) {
    auto dlg = open();
    dlg->txtAccessFile->setText(QStringLiteral(" a.mdb "));
    dlg->optDBType[1]->click();
    dlg->txtDB_Server->setText(QStringLiteral(" srv "));
    dlg->txtDB_Database->setText(QStringLiteral(" Sales "));
    dlg->txtDB_UID->setText(QStringLiteral(" sa "));
    dlg->txtDB_PWD->setText(QStringLiteral(" pw "));
    // Leaves SQL Server after its boxes were filled, so what is saved for them comes from boxes
    // that are disabled when OK is clicked.
    dlg->optDBType[2]->click();
    dlg->txtConnStr->setText(QStringLiteral("  DSN=x;PWD=y  "));
    dlg->cmdYES->click();

    EXPECT_TRUE(boxes.shown.empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->Canceled());
    // The order is part of the contract. A save that fails halfway leaves the keys written before
    // the failure, and the password test below counts on PWD coming fifth, ahead of UID.
    EXPECT_EQ(dir.keysOf(Db), (QStringList{"DBType", "AccessFile", "Database", "Server", "PWD",
                                           "UID", "ConnectString"}));
    // The type is stored as a word, not as the option's index: option 2 is written as "Other".
    EXPECT_EQ(stored("DBType"), QStringLiteral("Other"));
    EXPECT_EQ(stored("AccessFile"), QStringLiteral("a.mdb"));
    EXPECT_EQ(stored("Database"), QStringLiteral("Sales"));
    EXPECT_EQ(stored("Server"), QStringLiteral("srv"));
    EXPECT_EQ(stored("PWD"), QStringLiteral("pw"));
    EXPECT_EQ(stored("UID"), QStringLiteral("sa"));
    EXPECT_EQ(stored("ConnectString"), QStringLiteral("DSN=x;PWD=y"));
    // The password and the connection string are not in the file in clear.
    EXPECT_FALSE(dir.iniText().contains(QStringLiteral("DSN=x")));
    EXPECT_FALSE(dir.iniText().contains(QStringLiteral("PWD=pw")));
}

// A failed write shows no message and does not keep the dialog open. Canceled staying true is what
// tells the caller that nothing was saved.
TEST_F(DBSetting, SaveThatDoesNotTakeLeavesCanceledButStillCloses) {
    ProgramPaths unwritable = dir.paths;
    // The folder "missing" does not exist, so the ini file cannot be created there. The program
    // folder is left as it was, which limits the failure to the save.
    unwritable.iniFile = dir.path() + QStringLiteral("/missing/smsclient.ini");
    frmDBSetting dlg(unwritable, nullptr, &link, &boxes);
    dlg.show();
    dlg.cmdYES->click();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.Canceled());
}

// The save writes key by key without undoing anything. When the password cannot be stored
// protected, it stops there instead of writing it in clear, and the keys already written stay in
// the file.
TEST_F(DBSetting, SaveStopsAtThePasswordWhenItCannotBeStoredProtected) {
    auto dlg = open();
    dlg->optDBType[1]->click();
    dlg->txtDB_Server->setText(QStringLiteral("srv"));
    dlg->txtDB_PWD->setText(QStringLiteral("pw"));
    // Yes answers the question that the refused login raises. This leads straight to the save,
    // without any look at the database or its tables.
    boxes.answers = {QMessageBox::Yes};
    link.loginAccepted = false;
    // The variable belongs to the whole process, so its value is kept here and put back right
    // after the click, before the checks and before other tests run.
    const QByteArray keyFile = qgetenv("SMSCLIENT_KEY_FILE");
    // Puts the key file beneath the ini file's own path. The ini is a regular file, not a folder,
    // so no key file can be created there.
    qputenv("SMSCLIENT_KEY_FILE", (dir.paths.iniFile + QStringLiteral("/secret.key")).toUtf8());
    dlg->cmdYES->click();
    qputenv("SMSCLIENT_KEY_FILE", keyFile);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->Canceled());
    // DBType, AccessFile, Database and Server were written before the stop; PWD, UID and
    // ConnectString are missing.
    EXPECT_EQ(dir.keysOf(Db), (QStringList{"DBType", "AccessFile", "Database", "Server"}));
}

// The ways a user can leave the dialog. OK is the one that saves.
enum class CloseBy { OK, CancelButton, Esc, CloseBox };

class DBSettingClose : public DBSetting, public ::testing::WithParamInterface<CloseBy> {};

// OK saves without a question here because the default file name fills the box and the recording
// connection accepts the login unless told otherwise.
TEST_P(DBSettingClose, CanceledIsFalseOnlyAfterASave) {
    auto dlg = open();
    switch (GetParam()) {
    case CloseBy::OK:
        dlg->cmdYES->click();
        break;
    case CloseBy::CancelButton:
        dlg->cmdESC->click();
        break;
    case CloseBy::Esc:
        // Sent to the dialog itself, so this takes the key's path and not the Cancel button's
        // click.
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        break;
    case CloseBy::CloseBox:
        dlg->close();
        break;
    }
    EXPECT_FALSE(dlg->isVisible());
    const bool saved = GetParam() == CloseBy::OK;
    EXPECT_EQ(dlg->Canceled(), !saved);
    // The ini starts empty, so a stored DBType means that a save took place during this test.
    EXPECT_EQ(stored("DBType").isEmpty(), !saved);
}

INSTANTIATE_TEST_SUITE_P(Ways, DBSettingClose,
                         ::testing::Values(CloseBy::OK, CloseBy::CancelButton, CloseBy::Esc,
                                           CloseBy::CloseBox));

/** One path through OK that ends in a message. */
struct MessageCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // Index into optDBType; the table uses 0 for Access and 1 for SQL Server.
    int option;
    // Whether the connection test passes. It applies to the Access rows as well, where no login is
    // involved.
    bool loginAccepted;
    // With option 0 the same text goes into the Access file box instead.
    const char* database; ///< typed into the SQL Server database box
    bool tablesPresent;   ///< MTSMS exists (the other two never do here)
    // Whether the named database can be opened. If not, the dialog offers to create it and does
    // not get as far as the tables.
    bool databasePresent;
    // Used up in the order the boxes appear. It is left empty in the rows whose box just gives a
    // notice with an OK button.
    std::vector<QMessageBox::StandardButton> answers;
    const char* text; ///< the first message
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    // Cancel where the question is about saving settings that do not connect, Yes where it offers
    // to create something.
    QMessageBox::StandardButton defaultButton;
    // Separate from saved, because No to the connection question closes the dialog without saving.
    bool staysOpen;
    bool saved;
};

// Makes Google Test print the row's name in its messages; without it the struct would be printed
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const MessageCase& c) {
    return os << c.name;
}

class DBSettingMessages : public DBSetting, public ::testing::WithParamInterface<MessageCase> {};

// Sets up the connection and the answers from the row, fills the box that belongs to its option
// and clicks OK. Just the first box is compared in full; later ones, such as the notice after a
// creation, have tests of their own.
TEST_P(DBSettingMessages, ShowsTheMessageWithItsButtonsAndFollowsTheAnswer) {
    const MessageCase c = GetParam();
    link.loginAccepted = c.loginAccepted;
    if (c.tablesPresent)
        link.tables.insert(QStringLiteral("MTSMS"));
    if (c.databasePresent)
        link.databases.insert(QString::fromUtf8(c.database));
    // The database that exists once a creation has succeeded. Setting it to the typed name lets
    // the dialog open what it has just created.
    link.nameToCreate = QString::fromUtf8(c.database);
    boxes.answers.assign(c.answers.begin(), c.answers.end());
    auto dlg = open();
    dlg->optDBType[c.option]->click();
    if (c.option == 0)
        dlg->txtAccessFile->setText(QString::fromUtf8(c.database));
    if (c.option == 1) {
        dlg->txtDB_Server->setText(QStringLiteral("srv"));
        dlg->txtDB_Database->setText(QString::fromUtf8(c.database));
    }
    dlg->cmdYES->click();

    // Must stop the test here, since front() on an empty list is undefined.
    ASSERT_FALSE(boxes.shown.empty());
    const ShownBox& box = boxes.shown.front();
    EXPECT_EQ(box.text, QString::fromUtf8(c.text));
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.buttons, c.buttons);
    EXPECT_EQ(box.defaultButton, c.defaultButton);
    EXPECT_EQ(dlg->isVisible(), c.staysOpen);
    // Canceled and the stored type are both compared with saved, so the answer given to the caller
    // cannot drift from what is in the file.
    EXPECT_EQ(dlg->Canceled(), !c.saved);
    EXPECT_EQ(stored("DBType").isEmpty(), !c.saved);
}

constexpr auto Info = QMessageBox::Information;
constexpr auto Question = QMessageBox::Question;
constexpr auto Critical = QMessageBox::Critical;
constexpr auto Ok = QMessageBox::Ok;
constexpr auto Yes = QMessageBox::Yes;
constexpr auto No = QMessageBox::No;
constexpr auto Cancel = QMessageBox::Cancel;
// The button set shared by the questions in the table. Joining the values with | gives a flags
// object, which is what the box reports.
const QMessageBox::StandardButtons YNC = Yes | No | Cancel;

// The rows follow the order of the checks behind OK: connection, then name, then database, then
// tables. SqlLoginRefused has its database present and still gets the connection question;
// DatabaseNameEmpty needs an accepted login to be reached. No means different things: after a
// failed connection it closes without saving, while after a creation offer it skips the creation
// and saves. Cancel keeps the dialog open and saves nothing in all three questions. The blank at
// the end of the missing database text is part of the comparison.
INSTANTIATE_TEST_SUITE_P(Table, DBSettingMessages,
                         ::testing::Values(MessageCase{"AccessFileEmpty",
                                                       0,
                                                       false,
                                                       "",
                                                       false,
                                                       false,
                                                       {},
                                                       "请输入数据库文件！",
                                                       Info,
                                                       Ok,
                                                       Ok,
                                                       true,
                                                       false},
                                           MessageCase{"NoConnectionCancel",
                                                       0,
                                                       false,
                                                       "x.mdb",
                                                       false,
                                                       false,
                                                       {Cancel},
                                                       "无法连接到数据库！是否要保存？",
                                                       Question,
                                                       YNC,
                                                       Cancel,
                                                       true,
                                                       false},
                                           MessageCase{"NoConnectionYes",
                                                       0,
                                                       false,
                                                       "x.mdb",
                                                       false,
                                                       false,
                                                       {Yes},
                                                       "无法连接到数据库！是否要保存？",
                                                       Question,
                                                       YNC,
                                                       Cancel,
                                                       false,
                                                       true},
                                           MessageCase{"NoConnectionNo",
                                                       0,
                                                       false,
                                                       "x.mdb",
                                                       false,
                                                       false,
                                                       {No},
                                                       "无法连接到数据库！是否要保存？",
                                                       Question,
                                                       YNC,
                                                       Cancel,
                                                       false,
                                                       false},
                                           MessageCase{"SqlLoginRefused",
                                                       1,
                                                       false,
                                                       "Sales",
                                                       false,
                                                       true,
                                                       {Cancel},
                                                       "无法连接到数据库！是否要保存？",
                                                       Question,
                                                       YNC,
                                                       Cancel,
                                                       true,
                                                       false},
                                           MessageCase{"DatabaseNameEmpty",
                                                       1,
                                                       true,
                                                       "",
                                                       false,
                                                       false,
                                                       {},
                                                       "请输入数据库！",
                                                       Info,
                                                       Ok,
                                                       Ok,
                                                       true,
                                                       false},
                                           MessageCase{"TablesMissingYes",
                                                       1,
                                                       true,
                                                       "Sales",
                                                       true,
                                                       true,
                                                       {Yes},
                                                       "数据表不存在！是否创建数据表？",
                                                       Question,
                                                       YNC,
                                                       Yes,
                                                       false,
                                                       true},
                                           MessageCase{"TablesMissingNo",
                                                       1,
                                                       true,
                                                       "Sales",
                                                       true,
                                                       true,
                                                       {No},
                                                       "数据表不存在！是否创建数据表？",
                                                       Question,
                                                       YNC,
                                                       Yes,
                                                       false,
                                                       true},
                                           MessageCase{"TablesMissingCancel",
                                                       1,
                                                       true,
                                                       "Sales",
                                                       true,
                                                       true,
                                                       {Cancel},
                                                       "数据表不存在！是否创建数据表？",
                                                       Question,
                                                       YNC,
                                                       Yes,
                                                       true,
                                                       false},
                                           MessageCase{"DatabaseMissingYes",
                                                       1,
                                                       true,
                                                       "Sales",
                                                       false,
                                                       false,
                                                       {Yes, Ok},
                                                       "该数据库不存在！是否创建？ ",
                                                       Question,
                                                       YNC,
                                                       Yes,
                                                       false,
                                                       true},
                                           MessageCase{"DatabaseMissingNo",
                                                       1,
                                                       true,
                                                       "Sales",
                                                       false,
                                                       false,
                                                       {No},
                                                       "该数据库不存在！是否创建？ ",
                                                       Question,
                                                       YNC,
                                                       Yes,
                                                       false,
                                                       true},
                                           MessageCase{"DatabaseMissingCancel",
                                                       1,
                                                       true,
                                                       "Sales",
                                                       false,
                                                       false,
                                                       {Cancel},
                                                       "该数据库不存在！是否创建？ ",
                                                       Question,
                                                       YNC,
                                                       Yes,
                                                       true,
                                                       false}),
                         [](const ::testing::TestParamInfo<MessageCase>& info) {
                             // Names the tests after their rows instead of numbering them, so a
                             // failure points to its row.
                             return std::string(info.param.name);
                         });

// The connection is tried before the empty box is reported, which is why one preview call is
// logged. With the login refused, the notice about the file replaces the question whether to save.
TEST_F(DBSetting, EmptyFileBoxMovesTheFocusThereAndSavesNothing) {
    link.loginAccepted = false;
    auto dlg = open();
    dlg->activateWindow();
    // Cleared without clicking an option afterwards, because such a click would put the default
    // name back.
    dlg->txtAccessFile->clear();
    dlg->cmdYES->click();
    EXPECT_EQ(dlg->focusWidget(), dlg->txtAccessFile);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("请输入数据库文件！")});
    // The number after preview is the option's index: 0 for Access, 1 for SQL Server.
    EXPECT_EQ(link.calls, QStringList{QStringLiteral("preview 0")});
}

// The whole log is compared, so an attempt to open the database or look for a table after the
// refusal would fail the test.
TEST_F(DBSetting, SqlServerLoginRefusedNeverLooksAtTheDatabase) {
    link.loginAccepted = false;
    auto dlg = openSqlServer(QStringLiteral("Sales"));
    dlg->cmdYES->click();
    EXPECT_EQ(link.calls, QStringList{QStringLiteral("preview 1")});
}

// The login is accepted, so the dialog gets as far as the name, and must stop there before opening
// a connection with an empty database in its string.
TEST_F(DBSetting, EmptyDatabaseNameMovesTheFocusThere) {
    auto dlg = openSqlServer(QString());
    dlg->activateWindow();
    dlg->cmdYES->click();
    EXPECT_EQ(dlg->focusWidget(), dlg->txtDB_Database);
    EXPECT_TRUE(link.callsOf(QStringLiteral("open")).isEmpty());
}

TEST_F(DBSetting, AllTablesPresentSavesWithoutAMessage) {
    link.databases.insert(QStringLiteral("Sales"));
    // All three names are needed. With any of them missing, the dialog would ask whether to create
    // the tables.
    link.tables = {QStringLiteral("MTSMS"), QStringLiteral("MTSMS_HIS"), QStringLiteral("MOSMS")};
    auto dlg = openSqlServer(QStringLiteral("Sales"));
    dlg->cmdYES->click();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(dlg->Canceled());
    EXPECT_TRUE(link.callsOf(QStringLiteral("exec")).isEmpty());
    EXPECT_EQ(stored("DBType"), QStringLiteral("Microsoft SQL Server"));
}

// One of three tables exists. The question appears once for all of them, and Yes sends the
// complete list of create statements rather than a selection.
TEST_F(DBSetting, MissingTablesAreCheckedAllThreeAndCreatedInOrderOnYes) {
    link.databases.insert(QStringLiteral("Sales"));
    link.tables = {QStringLiteral("MTSMS")};
    boxes.answers = {QMessageBox::Yes};
    auto dlg = openSqlServer(QStringLiteral("Sales"));
    dlg->cmdYES->click();
    // callsOf returns the calls of one kind without their leading word. A single entry here means
    // that the checks and the statements shared one connection.
    EXPECT_EQ(link.callsOf(QStringLiteral("open")), QStringList{sqlConn(QStringLiteral("Sales"))});
    // MTSMS_HIS is already missing, yet MOSMS is still looked up: the check does not stop at the
    // first gap.
    EXPECT_EQ(link.callsOf(QStringLiteral("table")), (QStringList{"MTSMS", "MTSMS_HIS", "MOSMS"}));
    // The guarded statements leave MTSMS as it is and create the two others.
    EXPECT_EQ(link.callsOf(QStringLiteral("exec")), MessageTables::sqlServerCreateStatements());
    EXPECT_FALSE(dlg->Canceled());
}

// Follows a creation from start to end: the failed open, the question, master, the path of its
// file, CREATE DATABASE in the same folder, the new database opened, then its tables.
TEST_F(DBSetting, MissingDatabaseIsCreatedOnMasterThenTheTablesOnIt) {
    // Yes accepts the creation and Ok closes the notice that it succeeded.
    boxes.answers = {QMessageBox::Yes, QMessageBox::Ok};
    // Needs the same blanks as the typed name, or the connection would not find the new database
    // when it is opened again.
    link.nameToCreate = QStringLiteral(" Sales ");
    auto dlg = openSqlServer(QStringLiteral(" Sales "));
    dlg->cmdYES->click();

    // The name is used with its blanks to open and to create, and saved without them.
    const QStringList expected =
        QStringList{QStringLiteral("preview 1"),
                    QStringLiteral("open ") + sqlConn(" Sales "),
                    QStringLiteral("open ") + sqlConn("Master"),
                    QStringLiteral("query SELECT TOP 1 filename FROM sysdatabases WHERE "
                                   "name='master'"),
                    QStringLiteral("exec ") +
                        CreateDatabaseStatement(QStringLiteral(" Sales "),
                                                QStringLiteral("C:\\Program Files\\MSSQL\\Data\\")),
                    QStringLiteral("open ") + sqlConn(" Sales ")} +
        [] {
            // The full log keeps the word in front of each call, so it is added to the statements
            // here; the checks through callsOf do without it.
            QStringList e;
            for (const QString& s : MessageTables::sqlServerCreateStatements())
                e << QStringLiteral("exec ") + s;
            return e;
        }();
    // Compares the log from first to last. No table lookup appears after the creation: a new
    // database gets the statements without a check or a second question.
    EXPECT_EQ(link.calls, expected);
    EXPECT_EQ(boxes.texts(), (QStringList{QStringLiteral("该数据库不存在！是否创建？ "),
                                          QStringLiteral("数据库创建成功！")}));
    EXPECT_EQ(boxes.shown.back().icon, QMessageBox::Information);
    EXPECT_EQ(boxes.shown.back().buttons, QMessageBox::Ok);
    // Written without blanks although the database was created with them.
    EXPECT_EQ(stored("Database"), QStringLiteral("Sales"));
    EXPECT_FALSE(dlg->Canceled());
}

// The creation itself succeeds, but under another name, so opening Sales again fails. The dialog
// then reports neither success nor failure, creates no tables and still saves.
TEST_F(DBSetting, CreatedDatabaseThatDoesNotReopenGetsNoTablesAndNoMessage) {
    boxes.answers = {QMessageBox::Yes};
    link.nameToCreate = QStringLiteral("SomewhereElse");
    auto dlg = openSqlServer(QStringLiteral("Sales"));
    dlg->cmdYES->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("该数据库不存在！是否创建？ ")});
    // Three attempts: the first finds no database, the second reaches master, the third looks for
    // the result of the creation.
    EXPECT_EQ(link.callsOf(QStringLiteral("open")),
              (QStringList{sqlConn("Sales"), sqlConn("Master"), sqlConn("Sales")}));
    ASSERT_EQ(link.callsOf(QStringLiteral("exec")).size(), 1) << "CREATE DATABASE only";
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->Canceled());
}

// Here the CREATE DATABASE statement itself fails. The user has agreed to these settings, so they
// are kept and the dialog closes after the error.
TEST_F(DBSetting, FailedCreationIsReportedAndTheSettingsAreSavedAllTheSame) {
    boxes.answers = {QMessageBox::Yes, QMessageBox::Ok};
    link.failCreate = true;
    auto dlg = openSqlServer(QStringLiteral("Sales"));
    dlg->cmdYES->click();
    // Stops on a mismatch because the lines below read the last box.
    ASSERT_EQ(boxes.texts(), (QStringList{QStringLiteral("该数据库不存在！是否创建？ "),
                                          QStringLiteral("数据库创建失败！")}));
    EXPECT_EQ(boxes.shown.back().icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown.back().buttons, QMessageBox::Ok);
    EXPECT_EQ(boxes.shown.back().defaultButton, QMessageBox::Ok);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->Canceled());
    EXPECT_EQ(stored("Database"), QStringLiteral("Sales"));
}

// The new files go into the folder of master's own file. Without that path there is no folder to
// name, so no CREATE DATABASE is sent and the user sees the same error as for a refused statement.
TEST_F(DBSetting, UnreadableMasterFileCountsAsAFailedCreation) {
    boxes.answers = {QMessageBox::Yes, QMessageBox::Ok};
    // Makes the query for master's file yield no usable path.
    link.masterFile = QString();
    auto dlg = openSqlServer(QStringLiteral("Sales"));
    dlg->cmdYES->click();
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("数据库创建失败！"));
    EXPECT_TRUE(link.callsOf(QStringLiteral("exec")).isEmpty());
    EXPECT_FALSE(dlg->Canceled());
}

// Unlike an unreadable file path, a master database that cannot be opened shows no error: the
// question is the last box, and the settings are saved.
TEST_F(DBSetting, MasterThatDoesNotOpenSavesWithoutAMessage) {
    boxes.answers = {QMessageBox::Yes};
    // Removes master as well, which the recording connection otherwise offers from the start.
    link.databases.clear();
    auto dlg = openSqlServer(QStringLiteral("Sales"));
    dlg->cmdYES->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("该数据库不存在！是否创建？ ")});
    EXPECT_TRUE(link.callsOf(QStringLiteral("query")).isEmpty());
    EXPECT_FALSE(dlg->Canceled());
}

// The input and the exact result of one CREATE DATABASE text.
struct CreateCase {
    const char* name;
    // Ends in a backslash unless empty, because the file name is appended to it directly.
    const char* folder;
    const char* statement;
};

class CreateDatabaseText : public ::testing::TestWithParam<CreateCase> {};

// The name stands in two kinds of quotes with different rules. Between brackets a closing bracket
// is doubled, inside N'...' an apostrophe is: a]b'c becomes [a]]b'c] as the database and
// N'a]b''c_Data' as the logical name. Mixing them up would create a database or a file under a
// wrong name.
TEST_P(CreateDatabaseText, NameIsQuotedAsIdentifierAndAsLiteral) {
    const CreateCase c = GetParam();
    EXPECT_EQ(CreateDatabaseStatement(QString::fromUtf8(c.name), QString::fromUtf8(c.folder)),
              QString::fromUtf8(c.statement));
}

// The text is compared exactly, including the two blanks before ON and the blank before some
// commas. The rows cover a plain name, one with both special characters, and an empty folder,
// which leaves bare file names such as Sales.mdf.
INSTANTIATE_TEST_SUITE_P(
    Names, CreateDatabaseText,
    ::testing::Values(
        CreateCase{"Sales", "D:\\MSSQL\\Data\\",
                   "CREATE DATABASE [Sales]  ON (NAME = N'Sales_Data',FileName = "
                   "N'D:\\MSSQL\\Data\\Sales.mdf' ,SIZE = 5, FILEGROWTH = 10%) LOG ON (NAME = "
                   "N'Sales_Log',FileName = N'D:\\MSSQL\\Data\\Sales_log.ldf' , SIZE = 1, "
                   "FILEGROWTH = 10%)"},
        CreateCase{"a]b'c", "D:\\Data\\",
                   "CREATE DATABASE [a]]b'c]  ON (NAME = N'a]b''c_Data',FileName = "
                   "N'D:\\Data\\a]b''c.mdf' ,SIZE = 5, FILEGROWTH = 10%) LOG ON (NAME = "
                   "N'a]b''c_Log',FileName = N'D:\\Data\\a]b''c_log.ldf' , SIZE = 1, "
                   "FILEGROWTH = 10%)"},
        CreateCase{"Sales", "",
                   "CREATE DATABASE [Sales]  ON (NAME = N'Sales_Data',FileName = N'Sales.mdf' "
                   ",SIZE = 5, FILEGROWTH = 10%) LOG ON (NAME = N'Sales_Log',FileName = "
                   "N'Sales_log.ldf' , SIZE = 1, FILEGROWTH = 10%)"}));

// The backslash is kept so that a file name can follow at once. A path without one gives an empty
// folder, the case covered by the last row above.
TEST(CreateDatabaseFolder, IsMastersFileUpToItsLastBackslash) {
    EXPECT_EQ(DataFolderOf(QStringLiteral("C:\\MSSQL\\Data\\master.mdf")),
              QStringLiteral("C:\\MSSQL\\Data\\"));
    EXPECT_EQ(DataFolderOf(QStringLiteral("master.mdf")), QString());
}

// The click does not return while the picker is open, so the second function works the picker from
// inside that wait and closes it with OK.
TEST_F(DBSetting, FileButtonPutsThePickersBareNameIntoTheFileBox) {
    auto dlg = open();
    QString filter;
    const bool reached = whileModal<frmSelFile>([&] { dlg->cmdSelFile->click(); },
                                                [&](frmSelFile* picker) {
                                                    // Copied out while the picker is open, and checked
                                                    // once the click has returned.
                                                    filter = picker->txtFilter->text();
                                                    picker->txtFile->setText("pick.mdb");
                                                    picker->cmdOK->click();
                                                });
    // False means that no picker was reached; the checks below would then say nothing about it.
    ASSERT_TRUE(reached);
    EXPECT_EQ(filter, QStringLiteral("*.MDB;*.DAT"));
    // The name arrives without a folder in front, just as it was typed in the picker.
    EXPECT_EQ(dlg->txtAccessFile->text(), QStringLiteral("pick.mdb"));
}

} // namespace
