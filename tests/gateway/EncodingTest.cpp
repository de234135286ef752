// URL encoding, the address check and the reading of reply numbers.
#include "gateway/GatewayFailure.h"
#include "gateway/IsValidAddr.h"
#include "gateway/LeadingNumber.h"
#include "gateway/URLEncode.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// The name ends up in the test's own name through the lambda at the end of the table, so it must
// be unique in the table and hold only ASCII letters and digits.
struct EncodeCase {
    const char* name;
    QString text;
    // An exact match is wanted, down to the case of the hex digits. The Empty row compares two
    // null strings, but a null and an empty QString compare equal, so either would pass.
    QString expected;
};

// Holds no state. It gives this table its own suite name and row type, so its rows cannot mix with
// the address and number tables.
class URLEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

// The bytes come from GBK and not UTF-8: 中 is D6 D0, giving %D6%D0, where UTF-8 would give
// %E4%B8%AD.
TEST_P(URLEncodeTest, EncodesGbkBytesInUpperCaseHex) {
    EXPECT_EQ(URLEncode(GetParam().text), GetParam().expected);
}

// Only ASCII letters, digits and @ come through unchanged in these rows. The marks _ - . ~ are
// encoded although common URL encoders leave them alone, so a library encoder is no drop-in
// replacement. A blank becomes %20, not +, and a byte below 16 keeps two digits: a line feed is
// %0A. A lone surrogate before 1 gives %3F1, so the 1 is not swallowed as the missing half of a
// pair.
INSTANTIATE_TEST_SUITE_P(
    Table, URLEncodeTest,
    ::testing::Values(
        EncodeCase{"Zhong", QStringLiteral("中"), QStringLiteral("%D6%D0")},
        EncodeCase{"HiZhong", QStringLiteral("Hi 中!"), QStringLiteral("Hi%20%D6%D0%21")},
        EncodeCase{"Punctuation", QStringLiteral("a_b-c.d"), QStringLiteral("a%5Fb%2Dc%2Ed")},
        EncodeCase{"Unchanged", QStringLiteral("AZaz09@user"), QStringLiteral("AZaz09@user")},
        EncodeCase{"Empty", QString(), QString()},
        EncodeCase{"TildeStarPlus", QStringLiteral("~*+"), QStringLiteral("%7E%2A%2B")},
        EncodeCase{"ControlAndLeadingZero", QStringLiteral("\n\t"), QStringLiteral("%0A%09")},
        EncodeCase{"FullWidthComma", QStringLiteral("，"), QStringLiteral("%A3%AC")},
        EncodeCase{"EuroInCodePage936", QStringLiteral("€"), QStringLiteral("%80")},
        EncodeCase{"NotInGbkThai", QStringLiteral("xก"), QStringLiteral("x%3F")},
        // One question mark per character, not one per UTF-16 half.
        EncodeCase{"EmojiOutsideBmp", QStringLiteral("a😀b"), QStringLiteral("a%3Fb")},
        EncodeCase{"LoneSurrogate", QString(QChar(0xD800)) + QStringLiteral("1"),
                   QStringLiteral("%3F1")},
        // A failed character must not spoil the ones after it.
        EncodeCase{"AfterUnencodable", QStringLiteral("ก中é😀中"),
                   QStringLiteral("%3F%D6%D0%A8%A6%3F%D6%D0")},
        EncodeCase{"NonAsciiLetterIsEncoded", QStringLiteral("é"), QStringLiteral("%A8%A6")},
        // Found by fuzz_url_encode: private-use characters (Windows' user-defined area, and
        // U+F8F5 as one byte FF) have no agreed GBK bytes; like any other they become '?'.
        EncodeCase{"PrivateUseAsFuzzerFoundIt",
                   QString::fromUtf8("\xee\x80\x80\xef\xa3\xb5\xc2\xb7\xe3\x83\xbb\xe2\x80"
                                     "\x94\xef\xbd\x9e"),
                   QStringLiteral("%3F%3F%A1%A4%3F%A1%AA%A1%AB")},
        EncodeCase{"UserDefinedAreaEnd", QString(QChar(0xE864)) + QStringLiteral("中"),
                   QStringLiteral("%3F%D6%D0")}),
    [](const auto& info) { return std::string(info.param.name); });

// The address is also streamed into the failure message, so a failing row shows its text as well
// as its name.
struct AddrCase {
    const char* name;
    QString addr;
    bool valid;
};

class IsValidAddrTest : public ::testing::TestWithParam<AddrCase> {};

// The text is judged as characters, not as a number: at least one character, and each of them from
// 0 to 9.
TEST_P(IsValidAddrTest, AcceptsPlainDigitStringsOnly) {
    EXPECT_EQ(IsValidAddr(GetParam().addr), GetParam().valid) << GetParam().addr.toStdString();
}

// Several refused rows, such as -10, 1380.5 and 1e5, would pass a check that merely tried to
// convert the text to a number. The full-width digits would pass QChar::isDigit, so the range has
// to be the ASCII one. Three rows are an extension with a 0 put after it: an empty one gives 0 and
// passes, 12 gives 120 and passes, -1 gives -10 and fails.
INSTANTIATE_TEST_SUITE_P(
    Table, IsValidAddrTest,
    ::testing::Values(AddrCase{"ElevenDigits", QStringLiteral("13800138000"), true},
                      AddrCase{"SingleZero", QStringLiteral("0"), true},
                      AddrCase{"EmptyExtensionPlusZero", QStringLiteral("0"), true},
                      AddrCase{"Extension12Plus0", QStringLiteral("120"), true},
                      AddrCase{"Empty", QString(), false},
                      AddrCase{"HyphenGrouped", QStringLiteral("138-0013-8000"), false},
                      AddrCase{"Decimal", QStringLiteral("1380.5"), false},
                      AddrCase{"MinusOnePlusZero", QStringLiteral("-10"), false},
                      AddrCase{"LeadingPlus", QStringLiteral("+8613800138000"), false},
                      AddrCase{"Exponent", QStringLiteral("1e5"), false},
                      AddrCase{"InnerBlank", QStringLiteral("138 0013"), false},
                      AddrCase{"FullWidthDigits", QStringLiteral("１３８"), false},
                      AddrCase{"HexPrefix", QStringLiteral("&H1F"), false},
                      AddrCase{"GroupSeparator", QStringLiteral("1,380"), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
    const char* name;
    QString text;
    // An optional is needed because 0 is a real result, also for text without a number, and so
    // cannot stand for overflow.
    std::optional<qint32> value; ///< nullopt: overflow
};

class LeadingNumberTest : public ::testing::TestWithParam<NumberCase> {};

// A row takes one of two paths: a value to compare, or a failure whose fields are checked.
TEST_P(LeadingNumberTest, ReadsLeadingNumber) {
    const NumberCase& c = GetParam();
    // Asks whether a value is present, not whether it is non-zero, so the rows expecting 0 are
    // compared here too.
    if (c.value) {
        EXPECT_EQ(readLeadingNumber(c.text), *c.value);
    } else {
        // Caught by hand and not with EXPECT_THROW, because the number and the description inside
        // the failure are part of what is tested.
        try {
            readLeadingNumber(c.text);
            // Reached only when the call returns normally; without it a missing overflow would
            // pass unnoticed.
            FAIL() << "expected overflow";
        } catch (const GatewayFailure& f) {
            EXPECT_EQ(f.number, OverflowError);
            EXPECT_EQ(f.description, QStringLiteral("overflow"));
        }
    }
}

// Blanks, tabs and line feeds are skipped even between digits, so "1 2\t3\n4" reads as 1234, but a
// carriage return ends the number. Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4,
// while 2.51 gives 3. The range is checked after rounding, so 2147483647.4 still fits and
// 2147483648 overflows. The smallest value is written as a subtraction because 2147483648 does not
// fit an int literal.
INSTANTIATE_TEST_SUITE_P(
    Table, LeadingNumberTest,
    ::testing::Values(NumberCase{"Zero", QStringLiteral("0"), 0},
                      NumberCase{"BlankDigitsLetters", QStringLiteral(" 12abc"), 12},
                      NumberCase{"NoNumber", QStringLiteral("abc"), 0},
                      NumberCase{"Empty", QString(), 0},
                      NumberCase{"BlanksInside", QStringLiteral("1 2\t3\n4"), 1234},
                      NumberCase{"CarriageReturnStops", QStringLiteral("1\r2"), 1},
                      NumberCase{"Negative", QStringLiteral("-5"), -5},
                      NumberCase{"Plus", QStringLiteral("+7"), 7},
                      NumberCase{"HalfDownToEven", QStringLiteral("2.5"), 2},
                      NumberCase{"HalfUpToEven", QStringLiteral("3.5"), 4},
                      NumberCase{"NegativeHalf", QStringLiteral("-2.5"), -2},
                      NumberCase{"PointFive", QStringLiteral(".5"), 0},
                      NumberCase{"AboveHalf", QStringLiteral("2.51"), 3},
                      NumberCase{"SecondPointStops", QStringLiteral("12.7.3"), 13},
                      NumberCase{"Exponent", QStringLiteral("1e3"), 1000},
                      NumberCase{"IncompleteExponent", QStringLiteral("1e"), 1},
                      NumberCase{"LoneMinus", QStringLiteral("-"), 0},
                      NumberCase{"ChineseAfter", QStringLiteral("8条"), 8},
                      NumberCase{"Max", QStringLiteral("2147483647"), 2147483647},
                      NumberCase{"Min", QStringLiteral("-2147483648"), -2147483647 - 1},
                      NumberCase{"RoundsIntoRange", QStringLiteral("2147483647.4"), 2147483647},
                      NumberCase{"JustAboveMax", QStringLiteral("2147483648"), std::nullopt},
                      NumberCase{"JustBelowMin", QStringLiteral("-2147483649"), std::nullopt},
                      NumberCase{"BeyondThirtyTwoBits", QStringLiteral("99999999999"),
                                 std::nullopt},
                      NumberCase{"HugeExponent", QStringLiteral("1e400"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
