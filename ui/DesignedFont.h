#pragma once

#include <QFont>
#include <QStringList>

/**
 * The designed face "宋体" and the faces that stand in for it. With LANG=C.UTF-8 Qt would pick
 * Japanese glyphs, so the Chinese families are named first.
 */
QStringList songtiFamilies();

/** "宋体" at the given size. */
QFont SongtiFont(double pointSize);
