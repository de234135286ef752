#pragma once

#include "OleColor.h"
#include "PanelIndex.h"
#include "PanelRecord.h"
#include "PropertyBag.h"
#include "StatusBarHost.h"
#include "StdFont.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

/**
 * The status bar's logic: the panel list with its public members, layout and painting, the
 * PanelString format and the property-bag persistence. Everything on screen goes through the
 * host; ucStatusBar is the Qt host, tests use a fake one. Indexed members resolve their index
 * with GetItemIndex and throw StatusBarError (out of range, conversion) before changing anything.
 */
class StatusBarControl {
public:
    static constexpr int TimerInterval = 480;

    explicit StatusBarControl(StatusBarHost& host);

    // Panel list.
    qint16 ItemCount() const { return m_itemCount; }
    void Refresh();
    bool AddPanel(const std::optional<PanelIndex>& Index = std::nullopt,
                  const QString& sCaption = QString(), const QString& sKey = QString(),
                  qint32 iAutoSize = 0, float fMinWidth = 960,
                  const QString& sDateFormat = QString(), qint32 iAlignment = 0,
                  qint32 iBorderStyle = 1, qint32 cTextColor = -1, FontRef oFont = nullptr);
    void Clear();
    /** Without an index nothing is removed (the default position is one past the last). */
    void RemovePanel(const std::optional<PanelIndex>& Index = std::nullopt);
    qint16 GetItemIndex(const PanelIndex& Index) const;

    // Indexed panel properties.
    float PanelLeft(const PanelIndex& Index) const;
    float ActualMinWidth(const PanelIndex& Index) const;
    QString Key(const PanelIndex& Index) const;
    void setKey(const PanelIndex& Index, const QString& New_Value);
    qint32 PanelBorderStyle(const PanelIndex& Index) const;
    void setPanelBorderStyle(const PanelIndex& Index, qint32 New_Value);
    qint32 Alignment(const PanelIndex& Index) const;
    void setAlignment(const PanelIndex& Index, qint32 New_Value);
    /** Decimal text, "-1" for the bar's ForeColor; the setter takes decimal or "&H" text. */
    QString TextColor(const PanelIndex& Index) const;
    void setTextColor(const PanelIndex& Index, const QString& New_Value);
    QString Caption(const PanelIndex& Index) const;
    void setCaption(const PanelIndex& Index, const QString& New_Value);
    QString DateFormat(const PanelIndex& Index) const;
    void setDateFormat(const PanelIndex& Index, const QString& New_Value);
    /** The panel's own font, or the bar's Font when it has none. */
    FontRef PanelFont(const PanelIndex& Index) const;
    void setPanelFont(const PanelIndex& Index, FontRef New_Value);
    qint32 AutoSize(const PanelIndex& Index) const;
    void setAutoSize(const PanelIndex& Index, qint32 New_Value);
    float MinWidth(const PanelIndex& Index) const;
    void setMinWidth(const PanelIndex& Index, float New_Value);
    /** Whether the panel's text is kept whole (PanelRecord::KeepWhole); setting it repaints. */
    bool KeepWhole(const PanelIndex& Index) const;
    void setKeepWhole(const PanelIndex& Index, bool New_Value);

    // Properties of the bar.
    OleColor BackColor() const;
    void setBackColor(OleColor New_BackColor);
    OleColor ForeColor() const { return m_foreColor; }
    void setForeColor(OleColor New_ForeColor);
    bool Enabled() const;
    void setEnabled(bool New_Enabled);
    FontRef Font() const;
    void setFont(FontRef New_Font);
    OleColor BorderColorLight() const { return m_borderColorLight; }
    void setBorderColorLight(OleColor New_Value);
    OleColor BorderColorShadow() const { return m_borderColorShadow; }
    void setBorderColorShadow(OleColor New_Value);
    PictureRef Picture() const { return m_picture; }
    void setPicture(PictureRef New_Picture);

    /** The property pages the bar names, in order. */
    static QStringList propertyPages();
    /** The help text a designer shows for a property ("" for those without one). */
    static QString helpText(const QString& property);

    // Panel list text and persistence.
    QString BuildPanelString() const;
    void ParsePanelString(const QString& text);
    void StorePanelString(const QString& text);
    /** The last text read from the property bag or rebuilt in design mode. */
    QString StoredPanelString() const { return m_panelString; }
    void InitProperties();
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    // Host events.
    void OnTimerTick();
    /** The host resized the surface: repaint, then raise Resize. */
    void OnResize();

    // State the layout keeps, for hosts and tests.
    const PanelRecord& Panel(int i) const { return m_panels[i]; }
    float SumActualMinWidth() const { return m_sumActualMinWidth; }
    float SumFillMinWidth() const { return m_sumFillMinWidth; }
    int FillCount() const { return m_fillCount; }
    bool Loading() const { return m_loading; }

private:
    int checkedIndex(const PanelIndex& Index) const;
    bool designMode() const;
    void rebuildIfDesign();
    void RefreshLabel(int i);
    void PaintPanels();
    void CopyPanel(int from, int to);
    QString panelText(const PanelRecord& p) const;

    StatusBarHost& m_host;
    QVector<PanelRecord> m_panels; // never empty: an empty list still holds one empty record
    qint16 m_itemCount = 0;
    float m_sumActualMinWidth = 0;
    float m_sumFillMinWidth = 0;
    int m_fillCount = 0;
    QString m_panelString;
    bool m_loading = false;
    OleColor m_foreColor = OleColors::ButtonText;
    FontRef m_font;
    PictureRef m_picture;
    OleColor m_borderColorLight = OleColors::White;
    OleColor m_borderColorShadow = OleColors::Grey;
};
