#pragma once

#include <QString>

/**
 * The number a text begins with, as the settings have always been read: leading blanks are
 * skipped, reading stops at the first character that cannot continue a number, and empty or
 * non-numeric text gives 0.
 */
double configNumber(const QString& text);
