/*
 * Turns text into numbers and booleans and back. There are two ways in: leadingNumber takes
 * whatever number the text starts with and falls back to 0, while wholeNumber accepts the text
 * only if all of it is a number. Both try readHex first and then readDecimal. The typed functions
 * round and check the range afterwards, and throw StatusBarError when a value does not fit.
 */
#include "VbConvert.h"

#include "StatusBarError.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>

namespace VbConvert {

namespace {

// ASCII digits only; QChar::isDigit would also accept digits of other scripts.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

int hexValue(QChar c) {
    if (isDigit(c))
        return c.unicode() - u'0';
    const QChar u = c.toUpper();
    if (u >= u'A' && u <= u'F')
        return u.unicode() - u'A' + 10;
    return -1;
}

/** Reads "&H..." at the start of s (already without spaces); the digits used go to *used. */
std::optional<double> readHex(const QString& s, qsizetype* used) {
    // No value means "not hexadecimal", and the caller goes on to readDecimal.
    if (s.size() < 2 || s[0] != u'&' || s[1].toUpper() != u'H')
        return std::nullopt;
    quint64 v = 0;
    qsizetype i = 2;
    // Sixteen digits fill 64 bits; further ones stay unread, which makes wholeNumber reject the
    // text.
    while (i < s.size() && hexValue(s[i]) >= 0 && i < 2 + 16) {
        v = v * 16 + quint64(hexValue(s[i]));
        ++i;
    }
    *used = i;
    if (i == 2)
        return 0.0;
    // Up to eight digits are a 32-bit pattern, so &HFFFFFFFF is -1 as the colour form expects.
    if (i - 2 <= 8)
        return double(qint32(quint32(v)));
    // Nine digits or more are taken as unsigned: &H100000000 is 4294967296.
    return double(v);
}

/** Reads a decimal number at the start of s; *used gets the characters consumed (0: none). */
double readDecimal(const QString& s, qsizetype* used) {
    qsizetype i = 0;
    QString digits;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        digits += s[i++];
    bool any = false;
    while (i < s.size() && isDigit(s[i])) {
        digits += s[i++];
        any = true;
    }
    if (i < s.size() && s[i] == u'.') {
        digits += s[i++];
        while (i < s.size() && isDigit(s[i])) {
            digits += s[i++];
            any = true;
        }
    }
    // A sign or a point alone is no number, while ".5" is one.
    if (!any) {
        *used = 0;
        return 0.0;
    }
    if (i < s.size() && (s[i].toUpper() == u'E' || s[i].toUpper() == u'D')) {
        qsizetype j = i + 1;
        QString exp = QStringLiteral("e");
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            exp += s[j++];
        bool expDigits = false;
        while (j < s.size() && isDigit(s[j])) {
            exp += s[j++];
            expDigits = true;
        }
        if (expDigits) {
            digits += exp;
            i = j;
        }
    }
    *used = i;
    return digits.toDouble();
}

// Removes inner blanks too, so leadingNumber reads "1 2" as 12.
QString withoutSpaces(const QString& text) {
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            s += c;
    return s;
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double roundHalfEven(double value) {
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(old);
    return r;
}

// The range is checked after rounding: for qint16, 32767.4 passes as 32767 while 32767.5 becomes
// 32768 and throws. NaN needs its own test, since it compares false with both limits.
template <typename T> T roundTo(double value) {
    if (std::isnan(value))
        throw StatusBarError::overflow();
    const double r = roundHalfEven(value);
    if (r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max()))
        throw StatusBarError::overflow();
    return T(r);
}

} // namespace

double leadingNumber(const QString& text) {
    const QString s = withoutSpaces(text);
    qsizetype used = 0;
    if (auto hex = readHex(s, &used))
        return *hex;
    return readDecimal(s, &used);
}

// Only outer blanks are trimmed, so "1 2" has no value here.
std::optional<double> wholeNumber(const QString& text) {
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    qsizetype used = 0;
    if (auto hex = readHex(s, &used)) {
        // More than two characters must be used, or a bare "&H" would pass as 0.
        if (used == s.size() && used > 2)
            return hex;
        return std::nullopt;
    }
    const double v = readDecimal(s, &used);
    if (used == 0 || used != s.size())
        return std::nullopt;
    return v;
}

qint16 toInt16(double value) {
    return roundTo<qint16>(value);
}
qint32 toInt32(double value) {
    return roundTo<qint32>(value);
}

float toSingle(double value) {
    if (std::isnan(value) || std::fabs(value) > double(FLT_MAX))
        throw StatusBarError::overflow();
    return float(value);
}

// Text that is no number is a type mismatch; a number too large is an overflow.
qint32 textToInt32(const QString& text) {
    const auto v = wholeNumber(text);
    if (!v)
        throw StatusBarError::typeMismatch();
    return toInt32(*v);
}

// Takes True or False in either letter case, or a whole number where anything but 0 is true, so
// "-1" is true. Empty text throws.
bool textToBoolean(const QString& text) {
    const QString s = text.trimmed();
    if (s.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        return false;
    const auto v = wholeNumber(s);
    if (!v)
        throw StatusBarError::typeMismatch();
    return *v != 0.0;
}

// Seven significant digits, so 1500 stays "1500" and 10000000 becomes "1E+07".
QString formatSingle(float value) {
    QString s = QString::number(double(value), 'g', 7);
    s.replace(u'e', u'E');
    return s;
}

QString formatFixed4(qint64 tenThousandths) {
    const bool negative = tenThousandths < 0;
    // Adding 1 before negating keeps the smallest qint64 from overflowing.
    const quint64 a = negative ? quint64(-(tenThousandths + 1)) + 1 : quint64(tenThousandths);
    QString s = QString::number(a / 10000);
    quint64 frac = a % 10000;
    if (frac != 0) {
        // Padding to four digits keeps the leading zeros of the fraction: 100050 splits into 10
        // and 50, which becomes "0050", then "005", giving "10.005". A whole size such as 90000 is
        // just "9".
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(u'0'))
            f.chop(1);
        s += u'.' + f;
    }
    return negative ? u'-' + s : s;
}

} // namespace VbConvert
