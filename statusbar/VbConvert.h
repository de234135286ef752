#pragma once

#include <QString>
#include <optional>

/**
 * The number and boolean reading rules the panel list and the property page rely on. Failures
 * throw StatusBarError (Conversion).
 */
namespace VbConvert {

/** The leading number of a text: spaces ignored, stops at the first character that cannot
 *  continue a number, "&H" hexadecimal accepted; no number reads as 0. */
double leadingNumber(const QString& text);

/** The whole text (trimmed) as a number, decimal or "&H" hexadecimal; nothing when it is not one.
 */
std::optional<double> wholeNumber(const QString& text);

/** Rounds to nearest, halves to even; overflow throws. */
qint16 toInt16(double value);
qint32 toInt32(double value);
/** A single-precision value; a value beyond its range throws. */
float toSingle(double value);

/** A text that must be a number (decimal or "&H" form) as a 32-bit integer; else throws. */
qint32 textToInt32(const QString& text);

/** "True"/"False" in any letter case, or a number (0 false, anything else true); else throws. */
bool textToBoolean(const QString& text);

/** The shortest general form with at most seven significant digits ("840", "10.5"). */
QString formatSingle(float value);
/** A fixed-point value with four decimals, without trailing zeros ("9", "10.5"). */
QString formatFixed4(qint64 tenThousandths);
inline QString formatBoolean(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace VbConvert
