#include "OleColor.h"

#include <array>

namespace {
// The classic desktop scheme, by system colour number (COLOR_SCROLLBAR = 0 ... ), except the
// scroll bar and inactive caption text, which take later values so read-only boxes stay legible.
constexpr std::array<quint32, 31> kSystemColours = {
    0xC8C8C8, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0x544E43, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xC8D0D4, 0xC8D0D4};
} // namespace

QColor oleColorToQColor(OleColor colour) {
    quint32 bgr = quint32(colour);
    if (bgr & 0x80000000u) {
        const quint32 index = bgr & 0xFFu;
        bgr = index < kSystemColours.size() ? kSystemColours[index] : 0;
    }
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
