#pragma once

#include <QString>

/**
 * The address check made before a submit. Addresses travel in the query string unencoded, so
 * only plain ASCII digit strings pass: a '+' would reach the gateway as a blank, and signs,
 * decimal points, group separators and exponents are no phone number. The empty text fails.
 */
bool IsValidAddr(const QString& address);
