#pragma once

#include <QString>

/**
 * Reads a number from a reply the way the gateway's numbers have always been read: blanks, tabs
 * and line breaks are ignored wherever they stand; reading stops at the first character that
 * cannot continue a number (sign, digits, one decimal point, an exponent); no number reads 0.
 * The value is rounded to the nearest 32-bit integer, halves to even. Throws GatewayFailure
 * (overflow) when it does not fit.
 */
qint32 readLeadingNumber(const QString& text);
