// The --set items: what is accepted as given, and what is refused before anything is written.
#include "startup/SettingArguments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

/** Standard input as lines; a null text once they run out. */
struct Input {
    // Handed out from the front, one per call, so their order here must match the order of the
    // items that read from input.
    QStringList lines;
    // Only ever moves forward, so once the lines are used up, each further call gives the null
    // text again.
    int next = 0;
    // A stored empty line comes back empty but not null, while the end of input comes back null.
    // The parser tests rest on that difference: the first is a value, the second a refusal.
    QString operator()() { return next < lines.size() ? lines[next++] : QString(); }
};

// An item with '=' carries its own value, and one without takes the next input line. Here
// Gateway.PWD gets the first line and Database.PWD the second, although an item with a value
// stands between them.
TEST(SettingArguments, ItemsAndInputLinesBecomeSettingsInOrder) {
    // QStringLiteral("") is empty but not null. A default QString here would read as the end of
    // input and the parse would be refused.
    Input in{{QStringLiteral(" pw with blanks "), QStringLiteral("")}};
    // std::ref lets the parser advance this very Input, so the reading position is kept in one
    // place.
    const SettingArguments s = parseSettingArguments(
        {QStringLiteral("Gateway.Host=https://gw.example:8443"), QStringLiteral("Gateway.PWD"),
         QStringLiteral("Gateway.CAFile=ca.pem"), QStringLiteral("Database.PWD"),
         QStringLiteral("Database.ConnectString=Driver=SQLite3;Database=a=b.db")},
        std::ref(in));
    ASSERT_TRUE(s.ok()) << s.refusal.toStdString();
    // Asserted, not just expected, because the lines below index up to settings[4].
    ASSERT_EQ(s.settings.size(), 5);
    EXPECT_EQ(s.settings[0].value, QStringLiteral("https://gw.example:8443"));
    // Blanks at both ends of a typed password are part of it and must not be trimmed.
    EXPECT_EQ(s.settings[1].value, QStringLiteral(" pw with blanks "));
    // The key is stored without its section: "Gateway.CAFile" yields "CAFile".
    EXPECT_EQ(s.settings[2].key, QStringLiteral("CAFile"));
    EXPECT_TRUE(s.settings[3].value.isEmpty()); // an empty line is an empty value
    EXPECT_FALSE(s.settings[3].value.isNull());
    // Only the first '=' of an item splits key from value; the three later ones stay in the value.
    EXPECT_EQ(s.settings[4].value, QStringLiteral("Driver=SQLite3;Database=a=b.db"));
}

// One refused command line: the items, the input lines they may read, and a piece of the expected
// message.
struct RefusalCase {
    const char* name;
    QStringList items;
    QStringList input;
    // Matched as a substring, so the rest of the wording may change without breaking the case.
    const char* says;
};

class SettingRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SettingRefusals, FirstBadItemIsNamedAndNothingIsReturned) {
    Input in{GetParam().input};
    const SettingArguments s = parseSettingArguments(GetParam().items, std::ref(in));
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(s.refusal.contains(QString::fromUtf8(GetParam().says))) << s.refusal.toStdString();
    // The refusal ends its own line, so a caller can print it without adding a break.
    EXPECT_TRUE(s.refusal.endsWith(u'\n'));
    // Bites in the cases whose input holds this text: a value typed on standard input must not be
    // echoed, even when a later item is the one refused.
    EXPECT_FALSE(s.refusal.contains(QStringLiteral("typed-secret")));
}

// In EndOfInput the first item uses up the only line, so the second meets the null text and is the
// one named. The length case has 128 characters, which a limit on characters would let through,
// but they take 384 bytes in UTF-8. In the surrogate case 0xD780 lies just below the surrogate
// range, which starts at 0xD800, so the 0xDC00 after it has no high half, and neither has 0xDC65.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingRefusals,
    ::testing::Values(
        RefusalCase{"UnknownKey", {QStringLiteral("Gateway.Colour=red")}, {}, "Gateway.CAFile"},
        RefusalCase{"NoSection", {QStringLiteral("Host=x")}, {}, "unknown key"},
        RefusalCase{"EndOfInput",
                    {QStringLiteral("Gateway.PWD"), QStringLiteral("Database.PWD")},
                    {QStringLiteral("typed-secret")},
                    "Database.PWD: no value"},
        RefusalCase{"DBTypeText", {QStringLiteral("Database.DBType=SQLite")}, {}, "\"Other\""},
        RefusalCase{"ClearValueOver255Bytes",
                    {QStringLiteral("Gateway.UID=") + QString(128, u'中')},
                    {},
                    "255 bytes"},
        // A line break in a clear value would come back as a blank: "could not write" at best.
        // Found by fuzz_set_arguments: standard input starting 00 00 FE FF decodes to lone
        // surrogates, which were written as '?' and reported only as "could not write".
        RefusalCase{
            "LoneSurrogateFromStandardInput",
            {QStringLiteral("Gateway.PWD")},
            {QString(QChar(0xD780)) + QChar(0xDC00) + QStringLiteral(")=ht") + QChar(0xDC65)},
            "not valid text"},
        // A checked value typed on standard input is refused without being shown.
        RefusalCase{"CheckedValueFromStandardInput",
                    {QStringLiteral("Gateway.Connections")},
                    {QStringLiteral("typed-secret")},
                    "Gateway.Connections: the value read from standard input is not one"},
        // No gateway is built in: an empty or blank host leaves the station without one.
        RefusalCase{"EmptyHost", {QStringLiteral("Gateway.Host=")}, {}, "Gateway.Host"},
        RefusalCase{"BlankHostFromInput",
                    {QStringLiteral("Gateway.Host")},
                    {QStringLiteral("  ")},
                    "cannot be empty"},
        RefusalCase{"LineBreakInClearValue",
                    {QStringLiteral("Gateway.Host=gw\nexample")},
                    {},
                    "line break"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the refusals for clear values: a line break in a password and a connect
// string of over 300 characters both pass, because the limits of clear values don't apply to these
// keys.
TEST(SettingArguments, ProtectedValuesKeepLineBreaksAndLength) {
    Input in;
    const SettingArguments s =
        parseSettingArguments({QStringLiteral("Gateway.PWD=a\nb"),
                               QStringLiteral("Database.ConnectString=") + QString(300, u'x')},
                              std::ref(in));
    EXPECT_TRUE(s.ok()) << s.refusal.toStdString();
}

// Values checked as the program reads its keys, in a program folder holding ca.pem and the
// folder sub/; a refusal names the program that was run and the item.
struct ValueCase {
    const char* name;
    // Also gives the key that the refusal must name, taken from the text before the first '='.
    const char* item;
    const char* says; ///< empty: accepted
};

class SettingValues : public ::testing::TestWithParam<ValueCase> {
protected:
    // Runs before each case in a fresh folder. ca.pem is left empty, so the accepted CAFile case
    // shows that a readable file is enough here, whatever it holds.
    void SetUp() override {
        QFile ca(dir.path() + QStringLiteral("/ca.pem"));
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    }
    // Serves as the program folder, so relative values such as "ca.pem" and "sub" are looked up
    // here. It is deleted together with the fixture.
    QTemporaryDir dir;
};

TEST_P(SettingValues, TakenOnlyAsTheProgramWillReadThem) {
    const ValueCase& c = GetParam();
    SettingContext context;
    context.program = QStringLiteral("smsclientd");
    context.programFolder = dir.path();
    // The caller's own check: an empty result accepts, and other text becomes part of the refusal.
    // It objects to a single section and value, so the remaining cases depend on the built-in
    // checks.
    context.check = [](const QString& section, const QString&, const QString& value) {
        return section == QLatin1String("Service") && value == QLatin1String("bad")
                   ? QStringLiteral("the service says no")
                   : QString();
    };
    Input in;
    const SettingArguments s =
        parseSettingArguments({QString::fromUtf8(c.item)}, std::ref(in), context);
    // Looks at the first character: an empty text starts with the terminating zero and marks an
    // accepted case.
    if (!*c.says) {
        EXPECT_TRUE(s.ok()) << s.refusal.toStdString();
        EXPECT_EQ(s.settings.size(), 1);
        return;
    }
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(s.settings.isEmpty());
    // section() cuts at the first '=', so a connect string with many of them still gives just
    // "Database.ConnectString".
    EXPECT_TRUE(s.refusal.startsWith(QStringLiteral("smsclientd: --set ") +
                                     QString::fromUtf8(c.item).section(u'=', 0, 0)))
        << s.refusal.toStdString();
    EXPECT_TRUE(s.refusal.contains(QString::fromUtf8(c.says))) << s.refusal.toStdString();
}

// Ranges include their ends: 256 connections pass, 0 and 999 don't. Blanks around a number are
// accepted, a tail after it is not. In [::1]:8080 the brackets keep the colons of the address
// apart from the one before the port. The ports of a pair are counted against its hosts wherever
// they are given: a,b with 1,2,3 is 2 against 3, and a,b,c with port=1,2 inside pqopt is 3 against
// 2.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingValues,
    ::testing::Values(
        ValueCase{"ConnectionsAboveTheMost", "Gateway.Connections=999", "from 1 to 256"},
        ValueCase{"ConnectionsZero", "Gateway.Connections=0", "from 1 to 256"},
        ValueCase{"ConnectionsMost", "Gateway.Connections=256", ""},
        ValueCase{"ConnectionsEmptyIsTheDefault", "Gateway.Connections=", ""},
        ValueCase{"MaxRateNegative", "Gateway.MaxRate=-1", "from 0 to 1000000"},
        ValueCase{"MaxRateNone", "Gateway.MaxRate=0", ""},
        // The reader takes the leading number of "12abc": what was meant is unclear.
        ValueCase{"BatchSizeWithATail", "Database.BatchSize=12abc", "whole number"},
        ValueCase{"BatchSizeZero", "Database.BatchSize=0", "from 1 to 1000000000"},
        ValueCase{"BatchSize", "Database.BatchSize= 500 ", ""},
        ValueCase{"LogStyleTwo", "Database.LogStyle=2", "from 0 to 1"},
        ValueCase{"WakeOnInsertOn", "Database.WakeOnInsert=1", ""},
        ValueCase{"WakeOnInsertTwo", "Database.WakeOnInsert=2", "from 0 to 1"},
        ValueCase{"WakeOnInsertWord", "Database.WakeOnInsert=yes", "whole number"},
        ValueCase{"HostPortNotANumber", "Gateway.Host=localhost:94x4", "HOST[:PORT]"},
        ValueCase{"HostPortTooHigh", "Gateway.Host=gw.example:70000", "port 70000"},
        ValueCase{"HostWithABlank", "Gateway.Host=gw example", "HOST[:PORT]"},
        ValueCase{"HostOtherScheme", "Gateway.Host=ftp://gw.example", "HOST[:PORT]"},
        ValueCase{"HostHttps", "Gateway.Host=https://gw.example:8443", ""},
        ValueCase{"HostAddressAndPort", "Gateway.Host=127.0.0.1:8080", ""},
        ValueCase{"HostIPv6", "Gateway.Host=[::1]:8080", ""},
        ValueCase{"CAFileMissing", "Gateway.CAFile=missing.pem", "no readable file"},
        ValueCase{"CAFileBesideTheSettings", "Gateway.CAFile=ca.pem", ""},
        ValueCase{"CAFileAFolder", "Gateway.CAFile=sub", "no readable file"},
        ValueCase{"AccessFileAFolder", "Database.AccessFile=sub", "is a folder"},
        ValueCase{"AccessFileInAMissingFolder", "Database.AccessFile=nowhere/RUZ_Odi.MDB",
                  "no folder"},
        ValueCase{"AccessFileNew", "Database.AccessFile=sub/RUZ_Odi.MDB", ""},
        // A PostgreSQL pair: one port for all hosts or one each, as libpq pairs them.
        ValueCase{"PairWithAPortEach",
                  "Database.ConnectString=Driver={PostgreSQL Unicode};Server=a,b;Port=25432,25433",
                  ""},
        ValueCase{"PairWithThreePorts",
                  "Database.ConnectString=Driver={PostgreSQL Unicode};Server=a,b;Port=1,2,3",
                  "2 host(s) and the ports are 3"},
        ValueCase{
            "PairWithPortsInPqopt",
            "Database.ConnectString=Driver={PostgreSQL Unicode};Server=a,b,c;pqopt={port=1,2}",
            "3 host(s) and the ports are 2"},
        ValueCase{"RefusedByTheService", "Service.MetricsAddress=bad", "the service says no"},
        ValueCase{"UnknownKeyNamesTheProgram", "Gateway.Colour=red", "unknown key"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
