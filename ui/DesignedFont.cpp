/*
 * Builds a font from a point size and an ordered family list, earlier names preferred.
 */
#include "DesignedFont.h"

QStringList SongtiFamilies() {
    return {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC")};
}

QFont SongtiFont(double pointSize) {
    QFont font;
    font.setFamilies(SongtiFamilies());
    font.setPointSizeF(pointSize);
    return font;
}
