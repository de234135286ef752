#pragma once

#include "StdFont.h"

#include <QString>

/** One panel of the bar. The last five fields are the layout's, never copied between panels. */
struct PanelRecord {
    QString Key;
    QString Caption;
    qint32 AutoSize = 0; ///< 0 no autosize, 1 by text, 2 by control
    float MinWidth = 0;  ///< twips
    QString DateFormat;
    qint32 Alignment = 0;        ///< 0 left, 1 right, 2 centre
    qint32 PanelBorderStyle = 0; ///< 0 none, 1 inset, anything else outset
    qint32 TextColor = 0;        ///< -1: the bar's ForeColor
    FontRef Font;                ///< none: the bar's Font
    /** The host's, never saved: the text is never cut; the panel is as wide as it needs, like a
     * by-text one, whatever its AutoSize (a counter shown in part reads as another number). */
    bool KeepWhole = false;

    float ActualMinWidth = 0;
    float TextRoom = 0;
    bool Truncated = false;
    qint32 ScrollPos = 0;
    float Left = 0;
};

namespace PanelAutoSize {
constexpr qint32 None = 0, ByText = 1, ByControl = 2;
}
namespace PanelAlignment {
constexpr qint32 Left = 0, Right = 1, Center = 2;
}
namespace PanelBorder {
constexpr qint32 stbPBSNone = 0, stbPBSInset = 1, stbPBSOutset = 2;
}
