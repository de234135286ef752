#pragma once

#include <QString>

/** Digits, ASCII letters and '@' pass; everything else becomes %XX of its GBK bytes. */
QString URLEncode(const QString& text);
