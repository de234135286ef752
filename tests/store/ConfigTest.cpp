/*
 * Checks how coConfig keeps the program's settings in an INI file: reading and writing keys,
 * building connection strings, protecting passwords, and coping with damaged files or folders that
 * cannot be written. Tests put content in place through coConfig or directly with writeAll, then
 * compare what a coConfig reads with the bytes on disk. Single values are read from the file at
 * every call, whereas the connection string is cached in each object, so many checks use a new
 * object on purpose. The key file is found through SMSCLIENT_KEY_FILE, which has to be set before
 * a protected key is used.
 */
#include "store/ConfigKeys.h"
#include "store/IniFile.h"
#include "store/ValueProtection.h"
#include "store/coConfig.h"
#include "tests/support/AccessFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so tests that need the
// difference also ask QFileInfo::exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only the permission bits are kept. A failed stat gives -1, which no real mode can equal.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Replaces the whole file, and the QFile closes it on return, so the content can be read right
// after the call. The ASSERT leaves only this helper, not the calling test, and needs a void
// function.
void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

/** A program folder with its INI file, and a key file of its own for the protected keys. */
class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The "keys" folder does not exist yet: the first protected write has to make it, and its
        // mode is checked further down.
        keyFile = dir.path() + QStringLiteral("/keys/secret.key");
        qputenv("SMSCLIENT_KEY_FILE", keyFile.toUtf8());
        // Only the path of the executable matters; no such file is created. The INI file takes its
        // name and folder from it.
        paths = ProgramPaths::fromExecutable(dir.path() + QStringLiteral("/smsclient"));
    }
    // The folder goes away with the fixture, so the variable must not go on pointing into it.
    void TearDown() override { qunsetenv("SMSCLIENT_KEY_FILE"); }

    // Read from the disk at each call, so it shows what the last write left there.
    QByteArray ini() const { return readAll(paths.iniFile); }

    QTemporaryDir dir;
    QString keyFile;
    ProgramPaths paths;
};

const QString Database = QStringLiteral("Database");
const QString Gateway = QStringLiteral("Gateway");

// Constructing coConfig is enough to create the file. With nothing in it the type is 0, the Access
// kind, with its default file name in the program folder, and an absent key reads as an empty
// string.
TEST_F(ConfigFixture, MissingFileIsCreatedEmptyAndMeansAccessBesideTheProgram) {
    ASSERT_FALSE(QFileInfo::exists(paths.iniFile));
    coConfig config(paths);
    EXPECT_TRUE(QFileInfo::exists(paths.iniFile));
    EXPECT_TRUE(ini().isEmpty());
    EXPECT_EQ(paths.iniFile, dir.path() + QStringLiteral("/smsclient.ini"));
    EXPECT_EQ(config.DBType(), 0);
    EXPECT_EQ(config.ConnectString(),
              QStringLiteral("Driver={Microsoft Access Driver (*.MDB)};DBQ=") + dir.path() +
                  QStringLiteral("/RUZ_Odi.MDB"));
    EXPECT_EQ(config.LocalConfig(QStringLiteral("UID"), Gateway), QString());
}

TEST_F(ConfigFixture, EmptySectionMeansDatabaseAndKeysAreTrimmed) {
    coConfig config(paths);
    config.setLocalConfig(QStringLiteral("LogStyle"), QString(), QStringLiteral("1"));
    EXPECT_TRUE(ini().contains("[Database]\nLogStyle=1\n"));
    // The file is replaced behind the back of the living object, which still has to see the new
    // value at the next read.
    writeAll(paths.iniFile, "[Database]\nDBType=Microsoft SQL Server\n");
    EXPECT_EQ(config.LocalConfig(QStringLiteral("  DBType  "), Database),
              QStringLiteral("Microsoft SQL Server"));
    // On reading, neither the key nor the section name depends on case.
    EXPECT_EQ(config.LocalConfig(QStringLiteral("dbtype"), QStringLiteral("database")),
              QStringLiteral("Microsoft SQL Server"));
}

struct TypeCase {
    const char* stored;
    int code;
};

class DBTypeParsing : public ConfigFixture, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(DBTypeParsing, StoredTextReadsAsCode) {
    // Written straight into the file, since setDBType would only ever store its own fixed texts.
    writeAll(paths.iniFile,
             QByteArray("[Database]\nDBType=") + GetParam().stored + QByteArray("\n"));
    EXPECT_EQ(coConfig(paths).DBType(), GetParam().code) << GetParam().stored;
}

// Outer blanks, case and runs of spaces do not matter, and text after the name is allowed, as in
// "Access 97". A tab does not count as a space, so that case gives 9. When both names occur,
// Access wins with 0. An empty value is 0 as well, and other text is 9.
INSTANTIATE_TEST_SUITE_P(Table, DBTypeParsing,
                         ::testing::Values(TypeCase{"", 0}, TypeCase{"Microsoft Access", 0},
                                           TypeCase{"Microsoft SQL Server", 1},
                                           TypeCase{"MICROSOFT   SQL  SERVER 2000", 1},
                                           TypeCase{"  microsoft sql server  ", 1},
                                           TypeCase{"Microsoft SQL Server or Microsoft Access", 0},
                                           TypeCase{"Microsoft  Access 97", 0},
                                           TypeCase{"Other", 9}, TypeCase{"PostgreSQL", 9},
                                           TypeCase{"MicrosoftAccess", 9},
                                           TypeCase{"Microsoft\tAccess", 9}));

// Codes other than 0 and 1 are stored as the one text "Other", so 2 and -1 do not come back as
// written but as 9.
TEST_F(ConfigFixture, WrittenTypeCodesReadBackThroughTheirText) {
    coConfig config(paths);
    const struct {
        int written;
        const char* text;
        int read;
    } cases[] = {{0, "Microsoft Access", 0},
                 {1, "Microsoft SQL Server", 1},
                 {2, "Other", 9},
                 {9, "Other", 9},
                 {-1, "Other", 9}};
    for (const auto& c : cases) {
        config.setDBType(c.written);
        EXPECT_EQ(config.LocalConfig(QStringLiteral("DBType"), Database),
                  QString::fromLatin1(c.text));
        // Read through a new object, so the code comes from the stored text and not from anything
        // the writing object may remember.
        EXPECT_EQ(coConfig(paths).DBType(), c.read) << c.written;
    }
}

struct PathCase {
    const char* name;
    const char* expected; ///< "@" stands for the program folder
};

class AccessPaths : public ConfigFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(AccessPaths, NameResolvesAgainstTheProgramFolderUnlessAbsolute) {
    const coConfig config(paths);
    // The folder is a new temporary one in every run, so the table can only hold a placeholder for
    // it.
    QString expected = QString::fromUtf8(GetParam().expected);
    expected.replace(QLatin1Char('@'), paths.programFolder);
    EXPECT_EQ(config.GetAccessConnStr(QString::fromUtf8(GetParam().name)),
              QStringLiteral("Driver={Microsoft Access Driver (*.MDB)};DBQ=") + expected);
}

// A drive letter with a colon, a double backslash or a leading slash makes a name absolute, even
// "C:x.mdb" with no separator. A single leading backslash does not, so that name is put after the
// folder and a slash. Nothing is normalised: backslashes and ".." stay in the result as written.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessPaths,
    ::testing::Values(PathCase{"C:x.mdb", "C:x.mdb"},
                      PathCase{R"(\\server\share\sms.mdb)", R"(\\server\share\sms.mdb)"},
                      PathCase{"/srv/data/sms.mdb", "/srv/data/sms.mdb"},
                      PathCase{"sms.mdb", "@/sms.mdb"}, PathCase{"data/sms.mdb", "@/data/sms.mdb"},
                      PathCase{R"(data\sms.mdb)", R"(@/data\sms.mdb)"},
                      PathCase{R"(\sms.mdb)", R"(@/\sms.mdb)"},
                      PathCase{R"(D:\apps\sms.mdb)", R"(D:\apps\sms.mdb)"},
                      PathCase{"../up.mdb", "@/../up.mdb"}));

TEST_F(ConfigFixture, StoredAccessFileAndItsDefault) {
    // The blanks around the stored name are dropped before it is joined to the program folder.
    writeAll(paths.iniFile, "[Database]\nDBType=Microsoft Access\nAccessFile=  data/a.mdb  \n");
    EXPECT_EQ(coConfig(paths).ConnectString(),
              QStringLiteral("Driver={Microsoft Access Driver (*.MDB)};DBQ=") + dir.path() +
                  QStringLiteral("/data/a.mdb"));
    // A key that is present but empty counts as absent, so the default file name is used.
    writeAll(paths.iniFile, "[Database]\nDBType=Microsoft Access\nAccessFile=\n");
    EXPECT_TRUE(coConfig(paths).ConnectString().endsWith(QStringLiteral("/RUZ_Odi.MDB")));
}

// Blanks can be part of a password, so " p w " goes into the string unchanged, while server, user
// and database lose theirs.
TEST_F(ConfigFixture, SqlServerStringKeepsPasswordBlanksAndTrimsTheRest) {
    coConfig config(paths);
    config.setDBType(1);
    config.setLocalConfig(QStringLiteral("Server"), Database, QStringLiteral(" db1,1433 "));
    config.setLocalConfig(QStringLiteral("UID"), Database, QStringLiteral(" sa "));
    config.setLocalConfig(QStringLiteral("PWD"), Database, QStringLiteral(" p w "));
    config.setLocalConfig(QStringLiteral("Database"), Database, QStringLiteral(" sms "));
    EXPECT_EQ(coConfig(paths).ConnectString(),
              QStringLiteral("Provider=SQLOLEDB.1;Server=db1,1433;UID=sa;PWD= p w ;Database=sms"));
    // The arguments come database first, then server, user and password, which is not their order
    // in the finished string.
    EXPECT_EQ(config.GetSQLConnStr(QStringLiteral("d"), QStringLiteral("s"), QStringLiteral("u"),
                                   QStringLiteral("p")),
              QStringLiteral("Provider=SQLOLEDB.1;Server=s;UID=u;PWD=p;Database=d"));
}

TEST_F(ConfigFixture, ConnectStringIsCachedUntilThisObjectWritesIntoDatabase) {
    coConfig writer(paths);
    // Type 9 hands out the stored ConnectString as it is, which makes a stale cache easy to see.
    writer.setDBType(9);
    writer.setLocalConfig(QStringLiteral("ConnectString"), Database, QStringLiteral("DSN=first"));

    coConfig config(paths);
    // This first call fills the cache that the following steps try to drop.
    EXPECT_EQ(config.ConnectString(), QStringLiteral("DSN=first"));
    writer.setLocalConfig(QStringLiteral("ConnectString"), Database, QStringLiteral("DSN=second"));
    EXPECT_EQ(config.ConnectString(), QStringLiteral("DSN=first")) << "another object's write";
    EXPECT_EQ(coConfig(paths).ConnectString(), QStringLiteral("DSN=second"));

    // Only writes into "Database" touch the connection settings, so this one leaves the cache
    // alone.
    config.setLocalConfig(QStringLiteral("Host"), Gateway, QStringLiteral("gw"));
    EXPECT_EQ(config.ConnectString(), QStringLiteral("DSN=first")) << "a write outside Database";
    config.setLocalConfig(QStringLiteral("LogStyle"), QStringLiteral("database"),
                          QStringLiteral("1"));
    EXPECT_EQ(config.ConnectString(), QStringLiteral("DSN=first"))
        << "the section is compared with regard to case";
    // An empty section name means "Database", so this write drops the cache. The next call reads
    // the file again and finds the other object's "second".
    config.setLocalConfig(QStringLiteral("LogStyle"), QString(), QStringLiteral("0"));
    EXPECT_EQ(config.ConnectString(), QStringLiteral("DSN=second"));
}

TEST_F(ConfigFixture, ClearValuesAreCutAt255BytesWithoutSplittingACharacter) {
    const QByteArray ascii(300, 'a');
    // 254 one-byte letters and then characters of three bytes: a plain cut at 255 would keep a
    // single byte of the first one, so the value has to end at 254.
    const QByteArray chinese = QByteArray(254, 'b') + QString(QStringLiteral("你好")).toUtf8();
    // 252 + 3 = 255 bytes, just at the limit, so nothing may be cut.
    const QByteArray exact = QByteArray(252, 'c') + QString(QStringLiteral("你")).toUtf8();
    writeAll(paths.iniFile,
             "[Gateway]\nHost=" + ascii + "\nUID=" + chinese + "\nX=" + exact + "\n");
    const coConfig config(paths);
    EXPECT_EQ(config.LocalConfig(QStringLiteral("Host"), Gateway).toUtf8(), ascii.left(255));
    EXPECT_EQ(config.LocalConfig(QStringLiteral("UID"), Gateway).toUtf8(), QByteArray(254, 'b'));
    EXPECT_EQ(config.LocalConfig(QStringLiteral("X"), Gateway).toUtf8(), exact);
}

TEST_F(ConfigFixture, ProtectedKeysRoundTripAndNeverReachTheFileInClear) {
    const QString dbPwd = QStringLiteral("Db-Secret-1");
    const QString gwPwd = QStringLiteral("口令 with blanks ");
    const QString conn = QStringLiteral("Driver={PostgreSQL Unicode};Uid=u;Pwd=Conn-Secret-2");
    {
        coConfig config(paths);
        config.setLocalConfig(QStringLiteral("PWD"), Database, dbPwd);
        // The key is trimmed before the test for protection. Otherwise " PWD " would pass as an
        // ordinary key and be stored in clear.
        config.setLocalConfig(QStringLiteral(" PWD "), Gateway, gwPwd);
        config.setLocalConfig(QStringLiteral("ConnectString"), Database, conn);
    }
    const QByteArray file = ini();
    // The password inside the connection string is searched for by itself as well, so storing only
    // part of the string in clear would also be noticed.
    for (const QString& secret : {dbPwd, gwPwd, conn, QStringLiteral("Conn-Secret-2")})
        EXPECT_FALSE(file.contains(secret.toUtf8())) << file.constData();
    // One marker for each of the three values written above.
    EXPECT_EQ(file.count("=ENC1:"), 3) << file.constData();

    const coConfig config(paths);
    EXPECT_EQ(config.LocalConfig(QStringLiteral("PWD"), Database), dbPwd);
    EXPECT_EQ(config.LocalConfig(QStringLiteral("PWD"), Gateway), gwPwd);
    EXPECT_EQ(config.LocalConfig(QStringLiteral("ConnectString"), Database), conn);

    // A long secret is read whole: the cut applies to clear values only.
    coConfig(paths).setLocalConfig(QStringLiteral("PWD"), Gateway, QString(300, QLatin1Char('x')));
    // 300 characters are more than the 255 bytes allowed to clear values. The reading object is
    // older than this write and sees it all the same.
    EXPECT_EQ(config.LocalConfig(QStringLiteral("PWD"), Gateway), QString(300, QLatin1Char('x')));

    // Key file and settings file are for their owner alone, and so is the folder that was made for
    // the key.
    EXPECT_EQ(modeOf(keyFile), 0600);
    EXPECT_EQ(modeOf(paths.iniFile), 0600);
    EXPECT_EQ(modeOf(QFileInfo(keyFile).absolutePath()), 0700);
}

TEST_F(ConfigFixture, DamagedOrForeignProtectedValuesReadEmpty) {
    coConfig config(paths);
    config.setLocalConfig(QStringLiteral("PWD"), Gateway, QStringLiteral("secret"));
    // Taken with IniFile, which gives the stored text as it is, whereas LocalConfig would return
    // the password.
    const QByteArray good = IniFile::read(paths.iniFile, Gateway, QStringLiteral("PWD")).value();
    ASSERT_TRUE(good.startsWith("ENC1:"));

    QByteArray flipped = good;
    // Position 20 lies well behind the five characters of "ENC1:", so the prefix stays whole and
    // only the protected part is altered. Choosing between A and B makes sure that the character
    // really changes.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    // Besides the altered value: one with its end cut off, the prefix alone, a prefix followed by
    // signs that are no letters, and one that is well formed to look at but was never produced by
    // protect().
    const QByteArray cases[] = {flipped, good.left(good.size() - 4), "ENC1:", "ENC1:%%%%",
                                "ENC1:" + QByteArray(40, 'A')};
    for (const QByteArray& damaged : cases) {
        writeAll(paths.iniFile, "[Gateway]\nPWD=" + damaged + "\n");
        // The result has to be empty. Handing back the stored text would pass it on as if it were
        // the password.
        EXPECT_EQ(config.LocalConfig(QStringLiteral("PWD"), Gateway), QString())
            << damaged.constData();
    }

    // Made under another user's key: unreadable here.
    writeAll(paths.iniFile, "[Gateway]\nPWD=" + good + "\n");
    // The value in the file is intact this time and only the key differs. The config object is
    // older than this change, so the key file has to be looked up when a value is read, not when
    // the object is made.
    qputenv("SMSCLIENT_KEY_FILE", (dir.path() + QStringLiteral("/other.key")).toUtf8());
    EXPECT_EQ(ValueProtection::protect(QStringLiteral("x")).has_value(), true); // makes other.key
    EXPECT_EQ(config.LocalConfig(QStringLiteral("PWD"), Gateway), QString());
}

TEST_F(ConfigFixture, ClearPasswordsFromOlderFilesReadAndAreProtectedAtTheNextWrite) {
    // Neither value has the "ENC1:" prefix, which is how a clear value is told from a protected
    // one.
    writeAll(paths.iniFile, "[Gateway]\nPWD=old-clear\n[Database]\nConnectString=DSN=x;PWD=y\n");
    coConfig config(paths);
    EXPECT_EQ(config.LocalConfig(QStringLiteral("PWD"), Gateway), QStringLiteral("old-clear"));
    EXPECT_EQ(config.LocalConfig(QStringLiteral("ConnectString"), Database),
              QStringLiteral("DSN=x;PWD=y"));
    // Writing back the value just read is all it takes to convert it; reading alone leaves the
    // file as it was.
    config.setLocalConfig(QStringLiteral("PWD"), Gateway,
                          config.LocalConfig(QStringLiteral("PWD"), Gateway));
    EXPECT_FALSE(ini().contains("old-clear"));
    EXPECT_EQ(coConfig(paths).LocalConfig(QStringLiteral("PWD"), Gateway),
              QStringLiteral("old-clear"));
}

TEST_F(ConfigFixture, UnreadableKeyFileLosesTheWriteInsteadOfStoringClear) {
    // Five bytes are not accepted as a key, so protecting a value has to fail.
    writeAll(dir.path() + QStringLiteral("/short.key"), "short");
    qputenv("SMSCLIENT_KEY_FILE", (dir.path() + QStringLiteral("/short.key")).toUtf8());
    coConfig config(paths);
    EXPECT_FALSE(
        config.setLocalConfig(QStringLiteral("PWD"), Gateway, QStringLiteral("never-in-clear")));
    EXPECT_FALSE(ini().contains("never-in-clear"));
    // Keys that are not protected need no key file and can still be written.
    EXPECT_TRUE(config.setLocalConfig(QStringLiteral("UID"), Gateway, QStringLiteral("clear-ok")));
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/short.key")), QByteArray("short"))
        << "a damaged key file is never replaced";

    // The lost write still counts as a write into "Database": the cached string is rebuilt.
    config.setDBType(1);
    config.setLocalConfig(QStringLiteral("Server"), Database, QStringLiteral("first"));
    EXPECT_TRUE(config.ConnectString().contains(QStringLiteral("Server=first;")));
    // This write alone would leave "first" in the cache of the other object. Seeing "second" below
    // therefore shows that the failed PWD write dropped the cache.
    coConfig(paths).setLocalConfig(QStringLiteral("Server"), Database, QStringLiteral("second"));
    config.setLocalConfig(QStringLiteral("PWD"), Database, QStringLiteral("never-in-clear"));
    EXPECT_FALSE(ini().contains("never-in-clear"));
    EXPECT_TRUE(config.ConnectString().contains(QStringLiteral("Server=second;")))
        << config.ConnectString().toStdString();
}

TEST_F(ConfigFixture, GarbageLinesBomAndOtherKeysSurviveAWrite) {
    // Holds what a rewrite could easily lose: a byte order mark, CRLF line ends, a line without
    // "=", a line without a key, a section the program does not know and a blank last line.
    const QByteArray original = "\xEF\xBB\xBF; settings\r\n"
                                "garbage without equals\r\n"
                                "[Gateway]\r\n"
                                "Host = gw.example \r\n"
                                "=no key\r\n"
                                "[Custom]\r\n"
                                "Keep=me\r\n"
                                "[Database]\r\n"
                                "DBType=Other\r\n"
                                "\r\n";
    writeAll(paths.iniFile, original);
    coConfig config(paths);
    // The blanks around "=" and at the end of the line are not part of the value.
    EXPECT_EQ(config.LocalConfig(QStringLiteral("Host"), Gateway), QStringLiteral("gw.example"));
    EXPECT_EQ(config.DBType(), 9);
    // Three kinds of write follow: an existing key, a new key in an existing section, and a new
    // section.
    config.setLocalConfig(QStringLiteral("Host"), Gateway, QStringLiteral("gw2"));
    config.setLocalConfig(QStringLiteral("UID"), Database, QStringLiteral("me"));
    config.setLocalConfig(QStringLiteral("UID"), QStringLiteral("New"), QStringLiteral("n"));
    // The changed Host stays on its line but loses the blanks. UID goes behind the last key of its
    // section, before the blank line. The new section goes to the end of the file. Added lines
    // take over the CRLF line ends, and every other byte is as before.
    EXPECT_EQ(ini(), QByteArray("\xEF\xBB\xBF; settings\r\n"
                                "garbage without equals\r\n"
                                "[Gateway]\r\n"
                                "Host=gw2\r\n"
                                "=no key\r\n"
                                "[Custom]\r\n"
                                "Keep=me\r\n"
                                "[Database]\r\n"
                                "DBType=Other\r\n"
                                "UID=me\r\n"
                                "\r\n"
                                "[New]\r\n"
                                "UID=n\r\n"));
}

TEST_F(ConfigFixture, ALineBreakInAValueCannotAddKeysOrSections) {
    coConfig config(paths);
    config.setLocalConfig(QStringLiteral("UID"), Gateway,
                          QStringLiteral("me\n[Database]\nDBType=Microsoft SQL Server"));
    // Still 0, the Access kind. Had the line break been written as it is, the file would hold a
    // second section and the type would read as 1.
    EXPECT_EQ(config.DBType(), 0);
    // Each line break has become a blank, so the text survives on a single line.
    EXPECT_EQ(config.LocalConfig(QStringLiteral("UID"), Gateway),
              QStringLiteral("me [Database] DBType=Microsoft SQL Server"));
}

// Found by fuzz_ini_file and fuzz_set_arguments: a value written comes back exactly, also when
// its outer blanks or quotes would be taken by the reader, or it begins with U+FEFF (which
// QString::fromUtf8 drops as a byte order mark). Clear and protected keys alike.
TEST_F(ConfigFixture, EveryValueWrittenReadsBackExactly) {
    const QString values[] = {
        QStringLiteral(" spaced "),
        QStringLiteral("\tclear oldpw "),
        QStringLiteral("\"quoted\""),
        QStringLiteral("'single'"),
        QStringLiteral("\"\"double\"\""),
        QStringLiteral("\"half"),
        QString::fromUtf8("\xef\xbb\xbf spacGatew= d"), // the --set fuzzer's input
        QStringLiteral("a=b;c"),
    };
    for (const QString& v : values) {
        // One clear and one protected key, because the two are stored in different ways.
        for (const char* key : {"UID", "PWD"}) {
            SCOPED_TRACE(QString(QString::fromLatin1(key) + u'=' + v).toStdString());
            // Writer and reader are separate objects, so the value has to make its way through the
            // file.
            ASSERT_TRUE(coConfig(paths).setLocalConfig(QString::fromLatin1(key), Gateway, v));
            EXPECT_EQ(coConfig(paths).LocalConfig(QString::fromLatin1(key), Gateway), v);
        }
    }
    // Found by fuzz_ini_file: a key beginning with U+FEFF was found when read, lost once written.
    const QString bomKey(2, QChar(0xFEFF));
    // The key is two U+FEFF characters, three bytes each in UTF-8. Losing one of them on the way
    // would make it a different key.
    writeAll(paths.iniFile, "[Gaeway]\n\xef\xbb\xbf\xef\xbb\xbf=\xe5\xb8\x90\xe5\x8f\xb7\n");
    ASSERT_EQ(IniFile::read(paths.iniFile, QStringLiteral("Gaeway"), bomKey), QByteArray("帐号"));
    ASSERT_TRUE(
        IniFile::write(paths.iniFile, QStringLiteral("Gaeway"), bomKey, QStringLiteral("v")));
    EXPECT_EQ(IniFile::read(paths.iniFile, QStringLiteral("Gaeway"), bomKey), QByteArray("v"));
    // Still one line with both marks in front: the value was replaced, and no second key was added
    // beside it.
    EXPECT_EQ(ini(), QByteArray("[Gaeway]\n\xef\xbb\xbf\xef\xbb\xbf=v\n"));

    // A file written by hand keeps its meaning: one pair of quotes and the blanks go.
    writeAll(paths.iniFile, "[Gateway]\nUID = \"  two blanks\"  \nHost=\"\"\n");
    // The blanks outside the quotes go first, then the one pair of quotes; the blanks inside it
    // belong to the value.
    EXPECT_EQ(coConfig(paths).LocalConfig(QStringLiteral("UID"), Gateway),
              QStringLiteral("  two blanks"));
    EXPECT_EQ(coConfig(paths).LocalConfig(QStringLiteral("Host"), Gateway), QString());
}

TEST_F(ConfigFixture, TwoObjectsSeeEachOthersWrites) {
    // Both objects exist before the first write, so neither can have picked up the values at
    // construction.
    coConfig a(paths);
    coConfig b(paths);
    a.setLocalConfig(QStringLiteral("UID"), Gateway, QStringLiteral("one"));
    EXPECT_EQ(b.LocalConfig(QStringLiteral("UID"), Gateway), QStringLiteral("one"));
    b.setLocalConfig(QStringLiteral("UID"), Gateway, QStringLiteral("two"));
    EXPECT_EQ(a.LocalConfig(QStringLiteral("UID"), Gateway), QStringLiteral("two"));
}

TEST_F(ConfigFixture, UnwritableProgramFolderReadsEmptyAndDoesNotCrash) {
    // A regular file where the folder should be: no user, root included, can create inside it.
    const QString notAFolder = dir.path() + QStringLiteral("/plain-file");
    writeAll(notAFolder, "x");
    const ProgramPaths blocked =
        ProgramPaths::fromConfigFile(notAFolder + QStringLiteral("/smsclient.ini"));
    coConfig config(blocked);
    EXPECT_FALSE(config.setLocalConfig(QStringLiteral("UID"), Gateway, QStringLiteral("lost")));
    // A protected key takes another way through the code, by way of the key file, and has to
    // report the failure too.
    EXPECT_FALSE(config.setLocalConfig(QStringLiteral("PWD"), Gateway, QStringLiteral("lost")));
    EXPECT_EQ(config.LocalConfig(QStringLiteral("UID"), Gateway), QString());
    EXPECT_EQ(config.LocalConfig(QStringLiteral("DBType"), Database), QString());
    // A settings file that cannot be read is treated like an empty one, hence the default type.
    EXPECT_EQ(config.DBType(), 0);
    // The relative x.db belongs in the program folder, where no file can be made, so the preview
    // has to say no and not throw.
    EXPECT_FALSE(
        config.PreviewDBConnect(9, QStringLiteral("Driver=SQLite3;Database=x.db"), {}, {}, {}));
}

/**
 * IniFile::write in a child process that may not create files in the settings folder (root
 * runs it as nobody, the owner of file and folder), with every file write failing when
 * `fullDisk`. Returns its result; the folder is writable again afterwards.
 */
bool writeInClosedFolder(const QString& folder, const QString& file, bool fullDisk) {
    const QByteArray dirName = QFile::encodeName(folder);
    const QByteArray fileName = QFile::encodeName(file);
    const uid_t nobody = 65534;
    // Root is not held back by permission bits, so the child has to become another user. That user
    // must own folder and file, which leaves the mode set below as the only obstacle.
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(dirName.constData(), nobody, nobody), 0);
        EXPECT_EQ(::chown(fileName.constData(), nobody, nobody), 0);
    }
    // Read and enter but no write: existing files can still be opened, but none can be created,
    // renamed or removed in the folder.
    EXPECT_EQ(::chmod(dirName.constData(), 0500), 0);
    // The change of user and the size limit must not reach the test process, so both happen in a
    // child. It leaves through _exit, which skips the exit handlers and static destructors it
    // inherited.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to do so. Exit code 3 keeps a failure here apart from a failed write.
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(3);
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored above because it would kill the child at the first write over the
        // limit. With the signal ignored the write fails with an error, much as on a full disk.
        if (fullDisk) {
            struct rlimit none {};
            ::getrlimit(RLIMIT_FSIZE, &none);
            // Only the soft limit is lowered; the hard limit keeps the value just read. With 0 no
            // file can take even one byte.
            none.rlim_cur = 0;
            ::setrlimit(RLIMIT_FSIZE, &none);
        }
        ::_exit(IniFile::write(file, QStringLiteral("Database"), QStringLiteral("LogStyle"),
                               QStringLiteral("0"))
                    ? 0
                    : 1);
    }
    // Should waitpid fail, -1 stays in place, which WIFEXITED does not accept as a normal exit.
    int status = -1;
    ::waitpid(pid, &status, 0);
    ::chmod(dirName.constData(), 0700);
    // Back to root, so that folder and file belong again to the user of the test process.
    if (::geteuid() == 0) {
        ::chown(dirName.constData(), 0, 0);
        ::chown(fileName.constData(), 0, 0);
    }
    // A child that crashed or could not change its user says nothing about the write, so it fails
    // the test here and is not mistaken for a refused write.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class UnreplaceableSettings : public ConfigFixture, public ::testing::WithParamInterface<bool> {};

// No new file can be made beside the settings file (a read-only folder); with a full disk too
// (no byte may be written), a rewrite in place would truncate it. The old file stays byte for
// byte and the write says it failed.
TEST_P(UnreplaceableSettings, OldFileStaysByteForByte) {
    // The file needs real content before the folder is closed, or there would be nothing to lose.
    coConfig(paths).setLocalConfig(QStringLiteral("Host"), Gateway, QStringLiteral("gw:80"));
    coConfig(paths).setLocalConfig(QStringLiteral("UID"), Gateway, QStringLiteral("before"));
    const QByteArray before = ini();
    // The child tries to add LogStyle to "Database", a valid write that would succeed in an open
    // folder.
    EXPECT_FALSE(writeInClosedFolder(dir.path(), paths.iniFile, GetParam()));
    EXPECT_EQ(ini(), before);
}

INSTANTIATE_TEST_SUITE_P(Folder, UnreplaceableSettings, ::testing::Values(false, true),
                         [](const auto& info) {
                             // The parameter is a bare bool, so it is turned into a name that
                             // tells the two cases apart in the test output.
                             return std::string(info.param ? "ReadOnlyAndFullDisk" : "ReadOnly");
                         });

TEST_F(ConfigFixture, PreviewDBConnectTellsWhetherTheStringOpens) {
    const coConfig config(paths);
    // For type 9 the first text is the connection string itself. SQLite creates the file on
    // opening, and the relative name puts it in the program folder, which the next check confirms.
    EXPECT_TRUE(
        config.PreviewDBConnect(9, QStringLiteral("Driver=SQLite3;Database=p.db"), {}, {}, {}));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/p.db")));
    // An empty connection string is a plain no, without an exception, and so is a driver that does
    // not exist.
    EXPECT_FALSE(config.PreviewDBConnect(9, QString(), {}, {}, {}));
    EXPECT_FALSE(
        config.PreviewDBConnect(9, QStringLiteral("Driver={No Such Driver};PWD=x"), {}, {}, {}));
    // A real Access file opens nowhere here: through no driver, and never by the embedded engine.
    ASSERT_TRUE(
        AccessFixture::write(dir.path() + QStringLiteral("/sms.mdb"), AccessFixture::jetHeader()));
    EXPECT_FALSE(config.PreviewDBConnect(0, QStringLiteral("sms.mdb"), {}, {}, {}));
}

TEST(ConfigKeys, OneTableNamesEveryKeyAndWhichAreProtected) {
    int protectedCount = 0;
    for (const ConfigKeyInfo& k : ConfigKeys::all)
        protectedCount += k.isProtected ? 1 : 0;
    // A fixed number on purpose: an entry that gains or loses its protection in the table has to
    // be changed here as well.
    EXPECT_EQ(protectedCount, 3);
    EXPECT_FALSE(ConfigKeys::isProtectedKey(QStringLiteral("CAFile")));
    // The lookup trims the key and ignores its case, so a differently written name cannot slip
    // past the protection.
    EXPECT_TRUE(ConfigKeys::isProtectedKey(QStringLiteral(" pwd ")));
    EXPECT_TRUE(ConfigKeys::isProtectedKey(QStringLiteral("ConnectString")));
    EXPECT_FALSE(ConfigKeys::isProtectedKey(QStringLiteral("UID")));
}

} // namespace
