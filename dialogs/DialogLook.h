#pragma once

#include <QFont>
#include <QRect>

/** Window geometry is designed in twips; 15 twips make one logical pixel. */
constexpr int Twips(int twips) {
    return twips / 15;
}

inline QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

/**
 * "宋体" at the given size. With LANG=C.UTF-8 Qt would pick Japanese glyphs, so the Chinese
 * families are named first.
 */
QFont SongtiFont(double pointSize);
