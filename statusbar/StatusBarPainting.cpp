// Layout and painting of the bar: panel widths, text placement, cutting and borders.
#include "StatusBarControl.h"

// The date is formatted from the current time at each call, so two calls for the same panel can
// return different texts.
QString StatusBarControl::panelText(const PanelRecord& p) const {
    if (p.DateFormat.isEmpty())
        return p.Caption;
    return p.Caption + m_host.formatDateTime(m_host.currentDateTime(), p.DateFormat);
}

void StatusBarControl::RefreshLabel(int i) {
    PanelRecord& p = m_panels[i];
    // The label must size itself, and have its font and caption set, before labelWidth below can
    // give the width of the text.
    m_host.labelSetAutoSize(i, true);
    m_host.labelSetForeColor(i, p.TextColor == -1 ? m_foreColor : p.TextColor);
    m_host.labelSetFont(i, p.Font ? *p.Font : *Font());
    m_host.labelSetCaption(i, panelText(p));
    float actual = p.MinWidth;
    if (p.AutoSize == PanelAutoSize::ByText || p.KeepWhole) {
        const float byText = m_host.labelWidth(i) + 30 + 30;
        if (byText > actual)
            actual = byText;
    }
    // Swaps this panel's old share of the sum for the new one. With a sum of 5000, a panel going
    // from 960 to 1260 (text 1200 plus two margins of 30) gives 5300.
    const float sum = m_sumActualMinWidth - p.ActualMinWidth + actual;
    p.ActualMinWidth = actual;
    if (sum == m_sumActualMinWidth)
        return;
    m_sumActualMinWidth = sum;
    m_host.neededWidthChanged();
}

void StatusBarControl::PaintPanels() {
    float W = m_host.surfaceWidth() - 15;
    const float H = m_host.surfaceHeight() - 15;
    m_host.surfaceCls();
    if (m_picture && m_host.pictureHandle(m_picture) != 0)
        m_host.surfacePaintPicture(m_picture, 0, 0, m_host.surfaceWidth(), m_host.surfaceHeight());
    // On a surface that is too narrow, panels keep their minimum widths and run past the right
    // edge; spare is then 0, never negative.
    if (W < m_sumActualMinWidth)
        W = m_sumActualMinWidth;
    const float spare = W - m_sumActualMinWidth;

    float x = 0;
    for (int i = 0; i < m_itemCount; ++i) {
        PanelRecord& p = m_panels[i];
        float w = p.ActualMinWidth;
        if (p.AutoSize == PanelAutoSize::ByControl) {
            // Spare width is shared in proportion to minimum width: with 1500 spare and a fill sum
            // of 3000, a panel of 1000 gains 500. When the sum is 0 the split is even, which
            // avoids dividing by zero.
            if (m_sumFillMinWidth > 0)
                w = w + spare * w / m_sumFillMinWidth;
            else if (m_fillCount > 0)
                w = w + spare / float(m_fillCount);
        }
        // A repaint restarts scrolling from the first character.
        p.ScrollPos = 0;
        p.Truncated = false;
        m_host.labelSetVisible(i, false);

        const QString text = panelText(p);
        m_host.labelSetCaption(i, text);
        float lw = m_host.labelWidth(i);
        const float room = w - 30 - 30;
        p.TextRoom = room;
        if (lw > room) {
            // Longest prefix first, one measurement per try, while the label is hidden.
            for (qsizetype n = text.size() - 1; n >= 1; --n) {
                m_host.labelSetCaption(i, text.left(n));
                if (m_host.labelWidth(i) <= room)
                    break;
            }
            lw = m_host.labelWidth(i);
            p.Truncated = true;
        }
        m_host.labelSetVisible(i, true);

        float left;
        // With x 100, w 2000 and lw 600, left becomes 800 when centred, 1470 on the right and 130
        // otherwise.
        if (p.Alignment == PanelAlignment::Center)
            left = (w - lw) / 2 + x;
        else if (p.Alignment == PanelAlignment::Right)
            left = x + w - 30 - lw;
        else
            left = x + 30;
        const float lh = m_host.labelHeight(i);
        m_host.labelMove(i, left, (H - lh) / 2, lw, lh);
        p.Left = x;

        if (p.PanelBorderStyle == PanelBorder::stbPBSNone) {
            x = x + w;
            continue;
        }
        // The 30 taken off here is added back after the last line, so bordered and borderless
        // panels both advance x by their full width.
        w = w - 30;
        const bool inset = p.PanelBorderStyle == PanelBorder::stbPBSInset;
        const OleColor first = inset ? m_borderColorShadow : m_borderColorLight;
        const OleColor second = inset ? m_borderColorLight : m_borderColorShadow;
        m_host.surfaceLine(x, 30, 0, H, first);
        m_host.surfaceLine(x, 30, w, 0, first);
        m_host.surfaceLine(x + 15, H, w, 0, second);
        x = x + w;
        m_host.surfaceLine(x, 45, 0, H - 15, second);
        x = x + 30;
    }
}

// Uses the Truncated and TextRoom values left by the last PaintPanels; labels are not moved here.
void StatusBarControl::OnTimerTick() {
    for (int i = 0; i < m_itemCount; ++i) {
        PanelRecord& p = m_panels[i];
        if (p.DateFormat.isEmpty() && !p.Truncated)
            continue;
        const QString text = panelText(p);
        if (!p.Truncated) {
            m_host.labelSetCaption(i, text);
            continue;
        }
        const qsizetype L = text.size();
        const QString rest = text.mid(p.ScrollPos);
        m_host.labelSetVisible(i, false);
        m_host.labelSetCaption(i, rest);
        for (qsizetype n = rest.size() - 1; n >= 1; --n) {
            if (m_host.labelWidth(i) <= p.TextRoom)
                break;
            m_host.labelSetCaption(i, rest.left(n));
        }
        m_host.labelSetVisible(i, true);
        // The start moves one character per tick and may reach L, where the rest is empty. "ABC"
        // therefore starts at A, B, C, then shows blank for one tick before beginning again.
        p.ScrollPos = p.ScrollPos + 1;
        if (p.ScrollPos > L)
            p.ScrollPos = 0;
    }
}

void StatusBarControl::OnResize() {
    PaintPanels();
    m_host.raiseResize();
}
