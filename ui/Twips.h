#pragma once

#include <QRect>
#include <cmath>

/** Window geometry is designed in twips: 15 twips make one logical pixel. */
namespace Twips {

inline constexpr int PerPixel = 15;

/** To the nearest pixel, so a designed size that is not a whole number of pixels stays closest. */
inline int px(double twips) {
    return int(std::lround(twips / PerPixel));
}
inline QRect rect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

} // namespace Twips
