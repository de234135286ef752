#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>

/** Window geometry is designed in twips: 15 twips make one logical pixel. */
namespace Twips {

inline constexpr int PerPixel = 15;

inline int px(int twips) {
    return twips / PerPixel;
}
inline QRect rect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

/** "宋体" at the given size, falling back to the common simplified-Chinese faces. */
inline QFont songTi(double points) {
    QFont f;
    f.setFamilies(
        {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(points);
    return f;
}

} // namespace Twips
