#include "StatusBarControl.h"

#include "StatusBarError.h"
#include "VbConvert.h"

#include <QMap>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Tab and CR LF separate fields and panels in the panel text, so neither may stay in a key. Tabs
// become spaces before the trim, so a tab at either end goes as well, while one between two words
// leaves a space.
QString sanitiseKey(QString s) {
    s.remove(kCrLf);
    s.replace(u'\t', u' ');
    // Only spaces are trimmed: other white space is part of the key.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.mid(b, e - b);
}

QString sanitiseDateFormat(QString s) {
    s.remove(kCrLf);
    s.replace(u'\t', u' ');
    return s;
}

// A tab may stay here: the caption is the last field of a panel line, so there is no later field
// for it to shift.
QString sanitiseCaption(QString s) {
    s.replace(kCrLf, QStringLiteral(" "));
    return s;
}

// Anything outside 0 to 2 becomes 0, not the nearest bound: 3 gives 0.
qint32 clamp012(qint32 v) {
    return v < 0 || v > 2 ? 0 : v;
}

} // namespace

StatusBarControl::StatusBarControl(StatusBarHost& host) : m_host(host), m_panels(1) {}

bool StatusBarControl::designMode() const {
    return !m_host.ambientUserMode();
}

// Outside design mode the stored text stays as it was, so a setter called at run time does not
// alter it.
void StatusBarControl::rebuildIfDesign() {
    if (designMode())
        StorePanelString(BuildPanelString());
}

// A key wins over a position: when panel 0 has the key "2", the text "2" gives 0. Of several equal
// keys the first is found. Text that is neither a key nor a number gives -1. A position comes back
// without a range check, so callers must test it.
qint16 StatusBarControl::GetItemIndex(const PanelIndex& Index) const {
    if (!Index.isText())
        return VbConvert::toInt16(Index.number());
    const QString wanted = Index.text().toUpper();
    for (int i = 0; i < m_itemCount; ++i)
        if (m_panels[i].Key.toUpper() == wanted)
            return qint16(i);
    if (const auto n = VbConvert::wholeNumber(Index.text()))
        return VbConvert::toInt16(*n);
    return -1;
}

// GetItemIndex() may return -1 or a position past the end. As m_panels is never empty, index 0 of
// an empty bar would read the spare record without this check.
int StatusBarControl::checkedIndex(const PanelIndex& Index) const {
    const int i = GetItemIndex(Index);
    if (i < 0 || i >= m_itemCount)
        throw StatusBarError::outOfRange();
    return i;
}

void StatusBarControl::Refresh() {
    PaintPanels();
}

void StatusBarControl::CopyPanel(int from, int to) {
    const PanelRecord& s = m_panels[from];
    PanelRecord& d = m_panels[to];
    d.Key = s.Key;
    d.Caption = s.Caption;
    d.AutoSize = s.AutoSize;
    d.MinWidth = s.MinWidth;
    d.DateFormat = s.DateFormat;
    d.Alignment = s.Alignment;
    d.PanelBorderStyle = s.PanelBorderStyle;
    d.TextColor = s.TextColor;
    d.Font = s.Font;
    d.KeepWhole = s.KeepWhole;
}

bool StatusBarControl::AddPanel(const std::optional<PanelIndex>& Index, const QString& sCaption,
                                const QString& sKey, qint32 iAutoSize, float fMinWidth,
                                const QString& sDateFormat, qint32 iAlignment, qint32 iBorderStyle,
                                qint32 cTextColor, FontRef oFont) {
    int pos = m_itemCount;
    if (Index) {
        pos = GetItemIndex(*Index); // a conversion error goes to the caller
        if (pos < 0 || pos > m_itemCount)
            pos = m_itemCount;
    }
    const QString key = sanitiseKey(sKey);
    const QString caption = sanitiseCaption(sCaption);
    const QString dateFormat = sanitiseDateFormat(sDateFormat);
    const qint32 autoSize = clamp012(iAutoSize);
    const qint32 alignment = clamp012(iAlignment);
    const float minWidth = fMinWidth > 0 ? fMinWidth : 0.0f;
    try {
        if (m_itemCount == std::numeric_limits<qint16>::max())
            throw StatusBarError::overflow();
        const int n = m_itemCount;
        if (n > 0) {
            m_panels.append(PanelRecord());
            m_host.labelLoad(n);
        }
        m_host.labelSetVisible(n, true);
        for (int i = n; i >= pos + 1; --i) {
            CopyPanel(i - 1, i);
            RefreshLabel(i);
        }
        PanelRecord& p = m_panels[pos];
        p.Key = key;
        p.Caption = caption;
        p.AutoSize = autoSize;
        p.MinWidth = minWidth;
        p.DateFormat = dateFormat;
        p.Alignment = alignment;
        p.PanelBorderStyle = iBorderStyle;
        p.TextColor = cTextColor;
        p.Font = std::move(oFont);
        p.KeepWhole = false;
        RefreshLabel(pos);
        if (autoSize == PanelAutoSize::ByControl) {
            m_sumFillMinWidth += minWidth;
            ++m_fillCount;
        }
        ++m_itemCount;
        if (!m_loading) {
            rebuildIfDesign();
            PaintPanels();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void StatusBarControl::RemovePanel(const std::optional<PanelIndex>& Index) {
    int pos = m_itemCount;
    if (Index) {
        pos = GetItemIndex(*Index);
        if (pos < 0 || pos > m_itemCount)
            pos = m_itemCount;
    }
    if (pos < 0 || pos >= m_itemCount)
        return;
    --m_itemCount;
    if (m_itemCount == 0) {
        Clear();
    } else {
        if (m_panels[pos].AutoSize == PanelAutoSize::ByControl) {
            m_sumFillMinWidth -= m_panels[pos].MinWidth;
            --m_fillCount;
        }
        m_sumActualMinWidth -= m_panels[m_itemCount].ActualMinWidth;
        for (int i = pos; i <= m_itemCount - 1; ++i) {
            CopyPanel(i + 1, i);
            RefreshLabel(i);
        }
        m_host.labelUnload(m_itemCount);
        m_panels.resize(m_itemCount);
        m_host.neededWidthChanged();
    }
    rebuildIfDesign();
    PaintPanels();
}

void StatusBarControl::Clear() {
    for (int i = m_itemCount - 1; i >= 1; --i)
        m_host.labelUnload(i);
    m_host.labelSetVisible(0, false);
    m_sumFillMinWidth = 0;
    m_fillCount = 0;
    m_sumActualMinWidth = 0;
    m_panels = QVector<PanelRecord>(1);
    m_itemCount = 0;
    m_host.neededWidthChanged();
}

float StatusBarControl::PanelLeft(const PanelIndex& Index) const {
    return m_panels[checkedIndex(Index)].Left;
}

float StatusBarControl::ActualMinWidth(const PanelIndex& Index) const {
    return m_panels[checkedIndex(Index)].ActualMinWidth;
}

QString StatusBarControl::Key(const PanelIndex& Index) const {
    return m_panels[checkedIndex(Index)].Key;
}

// Equal keys are not refused; a look-up by key then reaches only the first of them.
void StatusBarControl::setKey(const PanelIndex& Index, const QString& New_Value) {
    const int i = checkedIndex(Index);
    m_panels[i].Key = sanitiseKey(New_Value);
    rebuildIfDesign();
}

qint32 StatusBarControl::PanelBorderStyle(const PanelIndex& Index) const {
    return m_panels[checkedIndex(Index)].PanelBorderStyle;
}

void StatusBarControl::setPanelBorderStyle(const PanelIndex& Index, qint32 New_Value) {
    const int i = checkedIndex(Index);
    m_panels[i].PanelBorderStyle = clamp012(New_Value);
    rebuildIfDesign();
}

qint32 StatusBarControl::Alignment(const PanelIndex& Index) const {
    return m_panels[checkedIndex(Index)].Alignment;
}

void StatusBarControl::setAlignment(const PanelIndex& Index, qint32 New_Value) {
    const int i = checkedIndex(Index);
    m_panels[i].Alignment = clamp012(New_Value);
    rebuildIfDesign();
}

QString StatusBarControl::TextColor(const PanelIndex& Index) const {
    return QString::number(m_panels[checkedIndex(Index)].TextColor);
}

void StatusBarControl::setTextColor(const PanelIndex& Index, const QString& New_Value) {
    const int i = checkedIndex(Index);
    // Converted before the record is written, so text that fails to convert leaves the panel as it
    // was.
    const qint32 colour = VbConvert::textToInt32(New_Value);
    m_panels[i].TextColor = colour;
    m_host.labelSetForeColor(i, colour == -1 ? m_foreColor : colour);
    rebuildIfDesign();
}

QString StatusBarControl::Caption(const PanelIndex& Index) const {
    return m_panels[checkedIndex(Index)].Caption;
}

void StatusBarControl::setCaption(const PanelIndex& Index, const QString& New_Value) {
    const int i = checkedIndex(Index);
    m_panels[i].Caption = sanitiseCaption(New_Value);
    rebuildIfDesign();
    const float before = m_panels[i].ActualMinWidth;
    RefreshLabel(i);
    // A designed panel is not repainted here; one kept whole that changed its width moves the
    // panels after it, or its text would run under them.
    if (m_panels[i].KeepWhole && m_panels[i].ActualMinWidth != before)
        PaintPanels();
}

QString StatusBarControl::DateFormat(const PanelIndex& Index) const {
    return m_panels[checkedIndex(Index)].DateFormat;
}

void StatusBarControl::setDateFormat(const PanelIndex& Index, const QString& New_Value) {
    const int i = checkedIndex(Index);
    m_panels[i].DateFormat = sanitiseDateFormat(New_Value);
    rebuildIfDesign();
    RefreshLabel(i);
    PaintPanels();
}

FontRef StatusBarControl::PanelFont(const PanelIndex& Index) const {
    const PanelRecord& p = m_panels[checkedIndex(Index)];
    return p.Font ? p.Font : Font();
}

void StatusBarControl::setPanelFont(const PanelIndex& Index, FontRef New_Value) {
    const int i = checkedIndex(Index);
    m_panels[i].Font = std::move(New_Value);
    rebuildIfDesign();
    RefreshLabel(i);
    PaintPanels();
}

qint32 StatusBarControl::AutoSize(const PanelIndex& Index) const {
    return m_panels[checkedIndex(Index)].AutoSize;
}

// The old share of the fill totals comes off before the new one goes on, so setting 2 again does
// not count the panel twice. A panel of 960 twips going from 2 to 0 takes 960 off the sum and 1
// off the count.
void StatusBarControl::setAutoSize(const PanelIndex& Index, qint32 New_Value) {
    const int i = checkedIndex(Index);
    const qint32 v = clamp012(New_Value);
    PanelRecord& p = m_panels[i];
    if (p.AutoSize == PanelAutoSize::ByControl) {
        m_sumFillMinWidth -= p.MinWidth;
        --m_fillCount;
    }
    p.AutoSize = v;
    if (v == PanelAutoSize::ByControl) {
        m_sumFillMinWidth += p.MinWidth;
        ++m_fillCount;
    }
    rebuildIfDesign();
    RefreshLabel(i);
    PaintPanels();
}

float StatusBarControl::MinWidth(const PanelIndex& Index) const {
    return m_panels[checkedIndex(Index)].MinWidth;
}

void StatusBarControl::setMinWidth(const PanelIndex& Index, float New_Value) {
    const int i = checkedIndex(Index);
    const float v = New_Value < 0 ? 0.0f : New_Value;
    PanelRecord& p = m_panels[i];
    // Adds the difference, so it must run before MinWidth is overwritten: going from 960 to 720
    // changes the sum by -240.
    if (p.AutoSize == PanelAutoSize::ByControl)
        m_sumFillMinWidth += v - p.MinWidth;
    p.MinWidth = v;
    rebuildIfDesign();
    RefreshLabel(i);
    PaintPanels();
}

bool StatusBarControl::KeepWhole(const PanelIndex& Index) const {
    return m_panels[checkedIndex(Index)].KeepWhole;
}

void StatusBarControl::setKeepWhole(const PanelIndex& Index, bool New_Value) {
    const int i = checkedIndex(Index);
    m_panels[i].KeepWhole = New_Value;
    RefreshLabel(i);
    PaintPanels();
}

OleColor StatusBarControl::BackColor() const {
    return m_host.surfaceBackColor();
}

void StatusBarControl::setBackColor(OleColor New_BackColor) {
    m_host.setSurfaceBackColor(New_BackColor);
    PaintPanels();
    m_host.propertyChanged(QStringLiteral("BackColor"));
}

void StatusBarControl::setForeColor(OleColor New_ForeColor) {
    m_foreColor = New_ForeColor;
    m_host.propertyChanged(QStringLiteral("ForeColor"));
}

bool StatusBarControl::Enabled() const {
    return m_host.surfaceEnabled();
}

void StatusBarControl::setEnabled(bool New_Enabled) {
    m_host.setSurfaceEnabled(New_Enabled);
    m_host.propertyChanged(QStringLiteral("Enabled"));
}

FontRef StatusBarControl::Font() const {
    return m_font ? m_font : m_host.surfaceFont();
}

// A null font stands for the surface's font. Panels with a font of their own keep it; when all
// have one, or there are no panels, nothing is repainted.
void StatusBarControl::setFont(FontRef New_Font) {
    m_font = New_Font ? std::move(New_Font) : m_host.surfaceFont();
    bool any = false;
    for (int i = 0; i < m_itemCount; ++i) {
        if (!m_panels[i].Font) {
            m_host.labelSetFont(i, *m_font);
            any = true;
        }
    }
    if (any)
        PaintPanels();
    m_host.propertyChanged(QStringLiteral("Font"));
}

void StatusBarControl::setBorderColorLight(OleColor New_Value) {
    m_borderColorLight = New_Value;
    m_host.propertyChanged(QStringLiteral("BorderColorLight"));
}

void StatusBarControl::setBorderColorShadow(OleColor New_Value) {
    m_borderColorShadow = New_Value;
    m_host.propertyChanged(QStringLiteral("BorderColorShadow"));
}

void StatusBarControl::setPicture(PictureRef New_Picture) {
    m_picture = std::move(New_Picture);
    PaintPanels();
    m_host.propertyChanged(QStringLiteral("Picture"));
}

QStringList StatusBarControl::propertyPages() {
    return {QStringLiteral("ppgStatusBar"), QStringLiteral("StandardFont"),
            QStringLiteral("StandardColor"), QStringLiteral("StandardPicture")};
}

QString StatusBarControl::helpText(const QString& property) {
    static const QMap<QString, QString> texts = {
        {QStringLiteral("backcolor"),
         QStringLiteral("Returns/sets the background color used to display text and graphics in an "
                        "object.")},
        {QStringLiteral("forecolor"),
         QStringLiteral("Returns/sets the foreground color used to display text and graphics in an "
                        "object.")},
        {QStringLiteral("enabled"),
         QStringLiteral("Returns/sets a value that determines whether an object can respond to "
                        "user-generated events.")},
        {QStringLiteral("font"), QStringLiteral("Returns a Font object.")},
        {QStringLiteral("picture"),
         QStringLiteral("Returns/sets a graphic to be displayed in a control.")},
    };
    return texts.value(property.toLower());
}
