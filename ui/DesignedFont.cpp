/*
 * Builds a font from an ordered list of families, so Qt tries the later names when earlier ones
 * are absent.
 */
#include "DesignedFont.h"

QStringList songtiFamilies() {
    return {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC")};
}

QFont SongtiFont(double pointSize) {
    QFont font;
    font.setFamilies(songtiFamilies());
    font.setPointSizeF(pointSize);
    return font;
}
