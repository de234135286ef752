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

/**
 * The same reading for the gateway's message numbers (a submit's result, an incoming message's
 * SvrID), which a gateway may count past 32 bits: up to the largest 64-bit integer, read exactly
 * when written as a whole number. Below zero they stay failure numbers, 32-bit as ever; throws
 * GatewayFailure (overflow) outside that range.
 */
qint64 readMessageNumber(const QString& text);
