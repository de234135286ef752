#pragma once

#include <QColor>

/**
 * Colours as the bar stores them: 0x00BBGGRR, or a system-colour reference with the top bit
 * set (0x8000000F button face). The Linux build has no system palette of that kind, so the
 * references map to the classic desktop values the design was drawn with.
 */
using OleColor = qint32;

namespace OleColors {
constexpr OleColor ButtonFace = OleColor(0x8000000F);
constexpr OleColor ButtonText = OleColor(0x80000012);
constexpr OleColor ScrollBar = OleColor(0x80000000);
constexpr OleColor InactiveCaptionText = OleColor(0x80000013);
constexpr OleColor White = 0xFFFFFF;
constexpr OleColor Grey = 0x808080;
} // namespace OleColors

QColor oleColorToQColor(OleColor colour);
