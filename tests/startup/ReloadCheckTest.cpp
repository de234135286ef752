// What a reload takes and what it refuses before anything of the running station changes.
#include "startup/ReloadCheck.h"

#include "store/coConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QByteArray Gateway = "[Gateway]\nHost=127.0.0.1:8080\nUID=demo\n";

struct FileCase {
    const char* name;
    QByteArray text;
    const char* says; ///< a part of the problems; empty: the file passes
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of FileCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

// Binary passes its length, 11 (three control bytes and the eight of " garbage"), because a
// QByteArray made from the bare literal would end at the first zero byte.
const FileCase Files[] = {
    {"Complete",
     "[Database]\nDBType=Other\nConnectString=Driver=SQLite3;Database=sms.db\nBatchSize=200\n" +
         Gateway + "Connections=4\n\n[Service]\nMetricsAddress=127.0.0.1:9464\n",
     ""},
    // The first run's default store, as a start would take it.
    {"NoDatabaseKind", Gateway, ""},
    {"KeysWithoutRegardToCase", "[gateway]\nhost = 127.0.0.1:8080\nuid=demo\n", ""},
    {"CommentsBlanksAndSectionsOfOthers",
     "\xEF\xBB\xBF; by the operator\n\n" + Gateway + "# more\n[Custom]\nAnything=1\n", ""},
    {"Binary", Gateway + QByteArray("\x00\x01\x02 garbage", 11), "binary bytes"},
    {"StrayLine", Gateway + "this is not a setting\n", "line 4 is neither"},
    {"MisspeltKey", "[Database]\nDBTyp=Other\n" + Gateway, "line 2: [Database] has no key DBTyp"},
    {"NoHost", "[Gateway]\nUID=demo\n", "Gateway.Host is empty or missing"},
    {"EmptyAccount", "[Gateway]\nHost=127.0.0.1:8080\nUID=\n", "Gateway.UID is empty or missing"},
    {"ValueOutOfRange", Gateway + "Connections=0\n", "Gateway.Connections=0: not a whole number"},
    {"MalformedHost", "[Gateway]\nHost=gw:99999\nUID=demo\n", "Gateway.Host=gw:99999: port"},
    {"OtherWithoutConnectString", "[Database]\nDBType=Other\n" + Gateway,
     "Database.ConnectString is empty or missing for DBType=Other"},
    {"ServerWithoutName", "[Database]\nDBType=Microsoft SQL Server\n" + Gateway,
     "Database.Server is empty or missing"},
    {"UnknownKind", "[Database]\nDBType=Postgres\n" + Gateway, "DBType=Postgres is none of"},
    {"SecretOfAnotherKey", "[Database]\nDBType=Other\nConnectString=ENC1:AAAA\n" + Gateway,
     "Database.ConnectString cannot be unprotected"},
};

class ReloadFile : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The environment belongs to the whole process, so TearDown takes the variable out again
        // before another test runs.
        qputenv("SMSCLIENT_KEY_FILE", dir.filePath(QStringLiteral("secret.key")).toUtf8());
    }
    void TearDown() override { qunsetenv("SMSCLIENT_KEY_FILE"); }
    // Declared before paths, whose initialiser calls dir.filePath(): members are initialised in
    // order of declaration.
    QTemporaryDir dir;
    ProgramPaths paths = ProgramPaths::fromConfigFile(dir.filePath(QStringLiteral("s.ini")));
};

TEST_P(ReloadFile, PassesOrNamesItsProblem) {
    {
        // The inner block closes the file, which flushes QFile's buffer, before the check reads
        // it.
        QFile f(paths.iniFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(GetParam().text);
    }
    const QString problems = ReloadCheck::problems(paths);
    // Every string contains the empty one, so a case meant to pass needs this branch of its own;
    // contains() would accept any problem.
    if (*GetParam().says == '\0')
        EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    else
        EXPECT_TRUE(problems.contains(QLatin1String(GetParam().says))) << problems.toStdString();
}

// The case name becomes part of the test's name: letters, digits and underscores only, and no two
// alike.
INSTANTIATE_TEST_SUITE_P(Files, ReloadFile, ::testing::ValuesIn(Files),
                         [](const auto& info) { return std::string(info.param.name); });

// A protected value stored with this key file passes; the file that is gone is not made anew.
TEST_F(ReloadFile, ProtectedValuesPassAndAMissingFileStaysMissing) {
    // The settings are written through coConfig rather than by hand, so PWD is stored under the
    // key file that SetUp named and the check reads it with the same one.
    coConfig config(paths);
    config.setLocalConfig(QStringLiteral("Host"), QStringLiteral("Gateway"),
                          QStringLiteral("127.0.0.1:8080"));
    config.setLocalConfig(QStringLiteral("UID"), QStringLiteral("Gateway"), QStringLiteral("u"));
    config.setLocalConfig(QStringLiteral("PWD"), QStringLiteral("Gateway"), QStringLiteral("pw"));
    EXPECT_EQ(ReloadCheck::problems(paths), QString());

    ASSERT_TRUE(QFile::remove(paths.iniFile));
    EXPECT_TRUE(ReloadCheck::problems(paths).contains(QStringLiteral("no such file")));
    EXPECT_FALSE(QFile::exists(paths.iniFile));
    // mkfifo fails where the name already exists, so this relies on the file still being absent.
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a check
    // that simply opened it would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(paths.iniFile).constData(), 0600), 0);
    EXPECT_TRUE(ReloadCheck::problems(paths).contains(QStringLiteral("a FIFO")));
}

} // namespace
