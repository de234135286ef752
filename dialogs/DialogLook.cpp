/*
 * Builds a font whose families Qt tries in the order listed.
 */
#include "DialogLook.h"

#include <QStringList>

QFont SongtiFont(double pointSize) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(pointSize);
    return font;
}
