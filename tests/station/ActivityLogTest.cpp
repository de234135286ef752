// The log text rule, the LogStyle reading and the statements of each database kind, as text.
#include "station/ActivityLog.h"

#include "station/send/ClaimSql.h"
#include "store/ConfigNumber.h"
#include "store/DispatcherSql.h"

#include <gtest/gtest.h>

namespace {

// Checks text results only, so no database is opened. The log tests build lines with stampedLine
// and add them with append, which takes the current text and returns the new one, so a test can
// feed one result into the next call. The number tests pass setting texts through configNumber and
// look only at zero or not zero. The statement tests call each SQL builder through a small wrapper
// of one common signature, with a database kind and one fixed time, and compare the whole
// statement. This helper makes filler of an exact length for the log limit cases.
QString line(int length) {
    return QString(length, u'x');
}

// Seconds are cut off, not rounded: 09:05:59 is stamped 09:05. An empty text still gets its stamp
// and colon.
TEST(ActivityLog, StampIsMonthDayHourMinuteWithFullWidthColon) {
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 5, 59));
    EXPECT_EQ(ActivityLog::stampedLine(t, QStringLiteral("abc")),
              QStringLiteral("03-07 09:05：abc"));
    EXPECT_EQ(ActivityLog::stampedLine(QDateTime(QDate(2026, 12, 31), QTime(23, 59)), {}),
              QStringLiteral("12-31 23:59："));
}

// Lines come in time order as a rule, but the clock may be set back or jump: the stamp follows
// every change of minute, hour, day, month and year, and comes back with an earlier time.
TEST(ActivityLog, StampFollowsTheClockWhicheverWayItMoves) {
    // The order matters, as each entry follows on from the one before. The first two share a
    // minute and so a stamp; then minute, hour, day and month change one at a time. The step to
    // 2027 alters only the year, which the stamp doesn't show, and the next entry jumps back to
    // the first minute.
    const std::vector<QDateTime> times = {
        {QDate(2026, 3, 7), QTime(9, 5, 0)},      {QDate(2026, 3, 7), QTime(9, 5, 59)},
        {QDate(2026, 3, 7), QTime(9, 6, 0)},      {QDate(2026, 3, 7), QTime(10, 6, 0)},
        {QDate(2026, 3, 8), QTime(10, 6, 0)},     {QDate(2026, 4, 8), QTime(10, 6, 0)},
        {QDate(2027, 4, 8), QTime(10, 6, 0)},     {QDate(2026, 3, 7), QTime(9, 5, 30)},
        {QDate(2026, 12, 31), QTime(23, 59, 59)}, {QDate(2027, 1, 1), QTime(0, 0, 0)},
    };
    // The expected stamp is formatted afresh for each time, so one carried over from an earlier
    // call would differ. In the format, MM is the month and mm the minute.
    for (const QDateTime& t : times)
        EXPECT_EQ(ActivityLog::stampedLine(t, QStringLiteral("x")),
                  t.toString(QStringLiteral("MM-dd hh:mm")) + QStringLiteral("：x"))
            << t.toString(Qt::ISODate).toStdString();
}

// A driver's error text may hold line breaks; the event still takes one line of the log.
TEST(ActivityLog, LineBreaksInsideATextBecomeOneBlank) {
    // The text holds both a CR LF and a bare LF. Each gives one blank, so the pair counts as a
    // single break and doesn't leave two.
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 5));
    EXPECT_EQ(
        ActivityLog::stampedLine(t, QStringLiteral("数据库操作失败！lost\r\nconnection\nend")),
        QStringLiteral("03-07 09:05：数据库操作失败！lost connection end"));
}

TEST(ActivityLog, FirstLineFollowsAnEmptyLine) {
    // The line break is put before the new line even when the log is empty. That leaves an empty
    // first line, which is the first to be dropped at the limit.
    EXPECT_EQ(ActivityLog::append({}, QStringLiteral("a")), QStringLiteral("\r\na"));
    EXPECT_EQ(ActivityLog::append(QStringLiteral("\r\na"), QStringLiteral("b")),
              QStringLiteral("\r\na\r\nb"));
}

struct LimitCase {
    const char* name;
    int currentLength; // length of the text before the append, made of "\r\n" + one line
    int newLineLength;
    // The current length plus 2 for CR LF plus the new line, less whatever was dropped.
    int expectedLength;
};

class ActivityLogLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ActivityLogLimit, DropsAtMostTheOldestLine) {
    const LimitCase& c = GetParam();
    // Starts with CR LF as a real log does, so the oldest line is empty and dropping it frees only
    // 2 characters.
    const QString current = QStringLiteral("\r\n") + line(c.currentLength - 2);
    const QString result = ActivityLog::append(current, line(c.newLineLength));
    EXPECT_EQ(result.size(), c.expectedLength);
    EXPECT_TRUE(result.endsWith(line(c.newLineLength)));
}

// The limit is 4096 and is tested after the new line is added. In the last case 4094 + 2 + 100 =
// 4196 is over it, and losing the empty line leaves 4194: one append drops one line, not as many
// as it would take to fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivityLogLimit,
    ::testing::Values(
        // 4094 + CR LF + 0 = 4096: kept whole.
        LimitCase{"ExactlyAtLimitKept", 4094, 0, 4096},
        // 4097: the first (empty) line and its CR LF go, 2 characters.
        LimitCase{"OneOverDropsEmptyFirstLine", 4095, 0, 4095},
        // The new line is longer than the dropped one: the text stays above the limit.
        LimitCase{"LongLineStaysAbove", 4094, 100, 4194}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivityLog, DropsOneLinePerAppendWithItsCrLf) {
    const QString a(2000, u'a'), b(2000, u'b'), c(200, u'c'), e(10, u'e');
    // 2 + 2000 + 2 + 2000 = 4004 characters, still under the limit. Adding c makes 4206, and
    // dropping the empty line leaves 4204.
    const QString start = QStringLiteral("\r\n") + a + QStringLiteral("\r\n") + b;
    // Over the limit: only the empty first line goes, and the text stays above 4096.
    const QString once = ActivityLog::append(start, c);
    EXPECT_EQ(once, a + QStringLiteral("\r\n") + b + QStringLiteral("\r\n") + c);
    // The next append drops the oldest line together with its CR LF.
    EXPECT_EQ(ActivityLog::append(once, e),
              b + QStringLiteral("\r\n") + c + QStringLiteral("\r\n") + e);
    // A text over the limit with no line break in it is one line: it goes whole.
    EXPECT_EQ(ActivityLog::append(QString(5000, u'x'), e), e);
    // A CR alone doesn't end a line. The first CR LF is the one that append adds after it, so the
    // old text goes together with its trailing CR.
    EXPECT_EQ(ActivityLog::append(QString(5000, u'x') + u'\r', e), e);
}

struct NumberCase {
    const char* text;
    bool on;
};

class LogStyleValue : public ::testing::TestWithParam<NumberCase> {};

// The value is compared as a number with a fraction, so 0.5 counts as on; cutting it to a whole
// number first would turn it off.
TEST_P(LogStyleValue, NonZeroLeadingNumberTurnsItOn) {
    EXPECT_EQ(configNumber(QString::fromUtf8(GetParam().text)) != 0.0, GetParam().on)
        << GetParam().text;
}

// Leading blanks are skipped and reading stops at the first character that doesn't fit: "1abc"
// gives 1, while "abc1", a lone sign or a lone point gives 0.
INSTANTIATE_TEST_SUITE_P(Values, LogStyleValue,
                         ::testing::Values(NumberCase{"1", true}, NumberCase{"2", true},
                                           NumberCase{"  1", true}, NumberCase{"1abc", true},
                                           NumberCase{"0.5", true}, NumberCase{"-1", true},
                                           NumberCase{"0", false}, NumberCase{"", false},
                                           NumberCase{"abc1", false}, NumberCase{"00", false},
                                           NumberCase{"+", false}, NumberCase{".", false}));

// Access and SQL Server have no server here: their statements are checked as text.
struct SqlCase {
    const char* name;
    // One signature for all builders lets a table row name its statement; the wrappers below drop
    // the parts of the time that a builder doesn't take.
    QString (*build)(int, const QDateTime&);
    // 0 is Access and 1 is SQL Server; the rows for other engines use 7 and 9, which take the same
    // branch.
    int kind;
    const char* expected;
};

// Its single-digit fields show the zero padding in '2026-01-02 03:04:05'.
const QDateTime kNow(QDate(2026, 1, 2), QTime(3, 4, 5));

QString claim(int k, const QDateTime& t) {
    return ClaimSql::claimPending(k, t);
}
// Needs the full time, since a claim counts as hung after 60 seconds.
QString reset(int k, const QDateTime& t) {
    return DispatcherSql::resetHungClaims(k, t);
}
// Only the date goes in: for other engines the limit is the start of today, where Access and SQL
// Server measure 24 hours by their own clock.
QString expire(int k, const QDateTime& t) {
    return DispatcherSql::expirePending(k, t.date());
}
QString timeOut(int k, const QDateTime& t) {
    return DispatcherSql::timeOutClaims(k, t.date());
}
QString archive(int k, const QDateTime& t) {
    return DispatcherSql::archiveFinished(k, t.date());
}
// Must pick the same rows as archive above, kind by kind. A wider condition here would delete rows
// that were not copied to MTSMS_HIS.
QString remove(int k, const QDateTime& t) {
    return DispatcherSql::deleteFinished(k, t.date());
}
QString moCount(int k, const QDateTime& t) {
    return DispatcherSql::countReceivedSince(k, t.date());
}

class StatementText : public ::testing::TestWithParam<SqlCase> {};

TEST_P(StatementText, MatchesTheDialect) {
    const SqlCase& c = GetParam();
    EXPECT_EQ(c.build(c.kind, kNow), QString::fromUtf8(c.expected));
}

// Access takes the DateDiff unit as quoted text ('s', 'h', 'd') and SQL Server as a bare word, and
// Access writes dates between # signs. Expiry moves waiting rows (0) to 4, while the time-out
// moves claimed rows (-1) to 3. Archive and delete ask for CurrStatu>0, which leaves out both
// waiting and claimed rows however old they are.
INSTANTIATE_TEST_SUITE_P(
    Dialects, StatementText,
    ::testing::Values(
        SqlCase{"ClaimAccess", claim, 0,
                "UPDATE MTSMS SET CurrStatu=-1,CalloutTime=Now() WHERE CurrStatu=0"},
        SqlCase{"ClaimSqlServer", claim, 1,
                "UPDATE MTSMS SET CurrStatu=-1,CalloutTime=GetDate() WHERE CurrStatu=0"},
        SqlCase{
            "ClaimOther", claim, 9,
            "UPDATE MTSMS SET CurrStatu=-1,CalloutTime='2026-01-02 03:04:05' WHERE CurrStatu=0"},
        SqlCase{"ResetAccess", reset, 0,
                "UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                "DateDiff('s',CalloutTime,Now())>=60"},
        SqlCase{"ResetSqlServer", reset, 1,
                "UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                "DateDiff(second,CalloutTime,GetDate())>=60"},
        SqlCase{"ResetOther", reset, 7,
                "UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                "DateDiff('s',CalloutTime,'2026-01-02 03:04:05')>=60"},
        SqlCase{"ExpireAccess", expire, 0,
                "UPDATE MTSMS SET CurrStatu=4 WHERE CurrStatu=0 AND "
                "DateDiff('h',CreateTime,Now())>=24"},
        SqlCase{"ExpireSqlServer", expire, 1,
                "UPDATE MTSMS SET CurrStatu=4 WHERE CurrStatu=0 AND "
                "DateDiff(hour,CreateTime,GetDate())>=24"},
        SqlCase{"ExpireOther", expire, 9,
                "UPDATE MTSMS SET CurrStatu=4 WHERE CurrStatu=0 AND CreateTime<'2026-01-02'"},
        SqlCase{"TimeOutAccess", timeOut, 0,
                "UPDATE MTSMS SET CurrStatu=3 WHERE CurrStatu=-1 AND "
                "DateDiff('h',CreateTime,Now())>=24"},
        SqlCase{"TimeOutSqlServer", timeOut, 1,
                "UPDATE MTSMS SET CurrStatu=3 WHERE CurrStatu=-1 AND "
                "DateDiff(hour,CreateTime,GetDate())>=24"},
        SqlCase{"TimeOutOther", timeOut, 9,
                "UPDATE MTSMS SET CurrStatu=3 WHERE CurrStatu=-1 AND CreateTime<'2026-01-02'"},
        SqlCase{"ArchiveAccess", archive, 0,
                "INSERT INTO MTSMS_HIS SELECT * FROM MTSMS WHERE "
                "DateDiff('d',CreateTime,Now())>0 AND CurrStatu>0"},
        SqlCase{"ArchiveSqlServer", archive, 1,
                "INSERT INTO MTSMS_HIS SELECT * FROM MTSMS WHERE "
                "DateDiff(day,CreateTime,GetDate())>0 AND CurrStatu>0"},
        SqlCase{"ArchiveOther", archive, 9,
                "INSERT INTO MTSMS_HIS SELECT * FROM MTSMS WHERE CreateTime<'2026-01-02' AND "
                "CurrStatu>0"},
        SqlCase{"DeleteAccess", remove, 0,
                "DELETE FROM MTSMS WHERE DateDiff('d',CreateTime,Now())>0 AND CurrStatu>0"},
        SqlCase{"DeleteSqlServer", remove, 1,
                "DELETE FROM MTSMS WHERE DateDiff(day,CreateTime,GetDate())>0 AND CurrStatu>0"},
        SqlCase{"DeleteOther", remove, 9,
                "DELETE FROM MTSMS WHERE CreateTime<'2026-01-02' AND CurrStatu>0"},
        SqlCase{"ReceivedAccess", moCount, 0,
                "SELECT Count(*) FROM MOSMS WHERE ReceiveTime>=#2026-01-02#"},
        SqlCase{"ReceivedSqlServer", moCount, 1,
                "SELECT Count(*) FROM MOSMS WHERE ReceiveTime>='2026-01-02'"},
        SqlCase{"ReceivedOther", moCount, 9,
                "SELECT Count(*) FROM MOSMS WHERE ReceiveTime>='2026-01-02'"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
