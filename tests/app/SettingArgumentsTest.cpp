// The --set items: what is accepted as given, and what is refused before anything is written.
#include "startup/SettingArguments.h"

#include <gtest/gtest.h>

namespace {

/** Standard input as lines; a null text once they run out. */
struct Input {
    // Lines still to be handed out, first one first; next is the index of the next one and grows
    // only when a line is given away, so calls past the end go on returning null.
    QStringList lines;
    int next = 0;
    // An empty line and the end of input must stay distinct: "" comes back empty but not null, the
    // end comes back null. The first is a valid empty value, the second makes the parser refuse
    // the item.
    QString operator()() { return next < lines.size() ? lines[next++] : QString(); }
};

TEST(SettingArguments, ItemsAndInputLinesBecomeSettingsInOrder) {
    // Only the items without '=' draw a line. Gateway.PWD takes the first and Database.PWD the
    // second, though Gateway.CAFile stands between them. std::ref makes the calls act on this
    // object, so the position in the lines is kept here.
    Input in{{QStringLiteral(" pw with blanks "), QStringLiteral("")}};
    const SettingArguments s = parseSettingArguments(
        {QStringLiteral("Gateway.Host=https://gw.example:8443"), QStringLiteral("Gateway.PWD"),
         QStringLiteral("Gateway.CAFile=ca.pem"), QStringLiteral("Database.PWD"),
         QStringLiteral("Database.ConnectString=Driver=SQLite3;Database=a=b.db")},
        std::ref(in));
    ASSERT_TRUE(s.ok()) << s.refusal.toStdString();
    ASSERT_EQ(s.settings.size(), 5);
    EXPECT_EQ(s.settings[0].value, QStringLiteral("https://gw.example:8443"));
    // The blanks at both ends belong to the password and must survive.
    EXPECT_EQ(s.settings[1].value, QStringLiteral(" pw with blanks "));
    EXPECT_EQ(s.settings[2].key, QStringLiteral("CAFile"));
    EXPECT_TRUE(s.settings[3].value.isEmpty()); // an empty line is an empty value
    EXPECT_FALSE(s.settings[3].value.isNull());
    // The first '=' ends the key; those after it belong to the value. A connection string is full
    // of them, here three.
    EXPECT_EQ(s.settings[4].value, QStringLiteral("Driver=SQLite3;Database=a=b.db"));
}

// One refused command line: the items, the lines waiting on standard input, and a fragment the
// refusal must contain.
struct RefusalCase {
    const char* name;
    QStringList items;
    QStringList input;
    const char* says;
};

class SettingRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SettingRefusals, FirstBadItemIsNamedAndNothingIsReturned) {
    Input in{GetParam().input};
    const SettingArguments s = parseSettingArguments(GetParam().items, std::ref(in));
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(s.refusal.contains(QString::fromUtf8(GetParam().says))) << s.refusal.toStdString();
    EXPECT_TRUE(s.refusal.endsWith(u'\n'));
    // Checked for all rows, but it bites in those that feed "typed-secret" on standard input. In
    // EndOfInput that line is taken by Gateway.PWD, then Database.PWD finds the input at its end;
    // the refusal must name the key without quoting the earlier password.
    EXPECT_FALSE(s.refusal.contains(QStringLiteral("typed-secret")));
}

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

// The counterpart of the line-break and 255-byte refusals above: the same line break in a password
// and 300 characters in a connection string are accepted. The input can be empty because both
// items carry their value after '='.
TEST(SettingArguments, ProtectedValuesKeepLineBreaksAndLength) {
    Input in;
    const SettingArguments s =
        parseSettingArguments({QStringLiteral("Gateway.PWD=a\nb"),
                               QStringLiteral("Database.ConnectString=") + QString(300, u'x')},
                              std::ref(in));
    EXPECT_TRUE(s.ok()) << s.refusal.toStdString();
}

} // namespace
