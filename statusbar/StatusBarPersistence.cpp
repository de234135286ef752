// The PanelString text format and the property-bag persistence of the bar.
#include "StatusBarControl.h"
#include "StatusBarError.h"
#include "VbConvert.h"

namespace {

// Seven panel fields, seven font fields and the caption. BuildPanelString writes them in the order
// that ParsePanelString reads by position, so a change to one needs the same change in the other.
constexpr int kFieldCount = 15;

// Stands in for fields 7 to 13 of a panel without its own font. The empty name makes MakeFont
// return null on reading, so such a panel goes on following the bar's font.
const QString kDefaultFontFields[] = {QString(),
                                      QString(),
                                      QStringLiteral("10.5"),
                                      QStringLiteral("False"),
                                      QStringLiteral("False"),
                                      QStringLiteral("False"),
                                      QStringLiteral("False")};

// Colours travel as non-negative 64-bit numbers and are cut back to 32 bits here: 2147483666
// becomes &H80000012 again.
OleColor colourOf(const QVariant& v) {
    return OleColor(quint32(v.toLongLong()));
}

} // namespace

QString StatusBarControl::BuildPanelString() const {
    using namespace VbConvert;
    QStringList lines;
    for (int i = 0; i < m_itemCount; ++i) {
        const PanelRecord& p = m_panels[i];
        QStringList f;
        f << p.Key << QString::number(p.Alignment) << QString::number(p.AutoSize) << p.DateFormat
          << formatSingle(p.MinWidth) << QString::number(p.TextColor)
          << QString::number(p.PanelBorderStyle);
        if (p.Font) {
            f << p.Font->Name << QString::number(p.Font->Charset)
              << formatFixed4(p.Font->SizeTenThousandths) << formatBoolean(p.Font->Underline)
              << formatBoolean(p.Font->Italic) << formatBoolean(p.Font->Bold)
              << formatBoolean(p.Font->Strikethrough);
        } else {
            for (const QString& d : kDefaultFontFields)
                f << d;
        }
        f << p.Caption;
        lines << f.join(u'\t');
    }
    return lines.join(QStringLiteral("\r\n"));
}

void StatusBarControl::ParsePanelString(const QString& text) {
    using namespace VbConvert;
    // Stays true through the final repaint, and both ways out of the method reset it.
    m_loading = true;
    // Empty text only repaints and leaves the existing panels alone; a caller that wants an empty
    // bar has to call Clear itself.
    if (text.isEmpty()) {
        PaintPanels();
        m_loading = false;
        return;
    }
    try {
        Clear();
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        for (const QString& line : lines) {
            if (line.isEmpty())
                continue;
            const QStringList f = line.split(u'\t');
            // A line with too few fields is skipped and reading goes on, unlike a failed
            // conversion, which ends it.
            if (f.size() < kFieldCount)
                continue;
            // The conversions come before AddPanel, so a line with a bad number adds no panel. If
            // the third line fails, the first two panels stay and the fourth is not read.
            const qint32 alignment = toInt32(leadingNumber(f[1]));
            const qint32 autoSize = toInt32(leadingNumber(f[2]));
            const qint32 textColor = toInt32(leadingNumber(f[5]));
            const qint32 borderStyle = toInt32(leadingNumber(f[6]));
            const qint16 charset = toInt16(leadingNumber(f[8]));
            const float minWidth = toSingle(leadingNumber(f[4]));
            const double size = leadingNumber(f[9]);
            const bool underline = textToBoolean(f[10]);
            const bool italic = textToBoolean(f[11]);
            const bool bold = textToBoolean(f[12]);
            const bool strikethrough = textToBoolean(f[13]);
            FontRef font = MakeFont(f[7], charset, size, underline, italic, bold, strikethrough);
            // The caption is last so that it may contain tabs: a caption with one tab splits into
            // fields 14 and 15 and is joined again here.
            const QString caption = f.mid(14).join(u'\t');
            AddPanel(std::nullopt, caption, f[0], autoSize, minWidth, f[3], alignment, borderStyle,
                     textColor, std::move(font));
        }
    } catch (const std::exception&) {
        // The panels read so far stay; nothing is reported.
    }
    // Outside the try block, so a list that was only partly read is painted too.
    PaintPanels();
    m_loading = false;
}

// Only records the text and reports the change; the panels themselves are not rebuilt from it.
void StatusBarControl::StorePanelString(const QString& text) {
    m_panelString = text;
    m_host.propertyChanged(QStringLiteral("PanelString"));
}

void StatusBarControl::InitProperties() {
    m_font = m_host.ambientFont();
    m_host.setSurfaceBackColor(OleColors::ButtonFace);
    m_foreColor = OleColors::ButtonText;
    m_borderColorLight = OleColors::White;
    m_borderColorShadow = OleColors::Grey;
}

void StatusBarControl::ReadProperties(const PropertyBag& bag) {
    const auto read = [&bag](const char* name, const QVariant& def) {
        return bag.ReadProperty(QString::fromLatin1(name), def);
    };
    m_host.setSurfaceBackColor(colourOf(read("BackColor", qint64(quint32(OleColors::ButtonFace)))));
    m_foreColor = colourOf(read("ForeColor", qint64(quint32(OleColors::ButtonText))));
    m_host.setSurfaceEnabled(read("Enabled", true).toBool());
    const FontRef font = read("Font", QVariant::fromValue(m_host.ambientFont())).value<FontRef>();
    // A bag may hold a null font, in which case the ambient font is used just as when the entry is
    // absent.
    m_font = font ? font : m_host.ambientFont();
    m_borderColorLight = colourOf(read("BorderColorLight", qint64(OleColors::White)));
    m_borderColorShadow = colourOf(read("BorderColorShadow", qint64(OleColors::Grey)));
    m_panelString = read("PanelString", QString()).toString();
    m_picture = read("Picture", QVariant::fromValue(PictureRef())).value<PictureRef>();
    // Parsing ends by painting, so the colours, font and picture have to be in place first.
    ParsePanelString(m_panelString);
    // Ticks drive the clock texts and the scrolling of cut ones, so in a designer both stand
    // still.
    if (m_host.ambientUserMode()) {
        m_host.timerSetInterval(TimerInterval);
        m_host.timerSetEnabled(true);
    }
}

// The defaults have to match those in ReadProperties: a bag that omits values equal to their
// default would otherwise read back something different.
void StatusBarControl::WriteProperties(PropertyBag& bag) const {
    const auto write = [&bag](const char* name, const QVariant& value, const QVariant& def) {
        bag.WriteProperty(QString::fromLatin1(name), value, def);
    };
    write("BackColor", qint64(quint32(BackColor())), qint64(quint32(OleColors::ButtonFace)));
    write("ForeColor", qint64(quint32(m_foreColor)), qint64(quint32(OleColors::ButtonText)));
    write("Enabled", Enabled(), true);
    write("Font", QVariant::fromValue(Font()), QVariant::fromValue(m_host.ambientFont()));
    write("Picture", QVariant::fromValue(m_picture), QVariant::fromValue(PictureRef()));
    // Writes the stored text, not a fresh BuildPanelString, so lines the parser skipped are
    // preserved until the text is replaced.
    write("PanelString", m_panelString, QString());
    write("BorderColorLight", qint64(m_borderColorLight), qint64(OleColors::White));
    write("BorderColorShadow", qint64(m_borderColorShadow), qint64(OleColors::Grey));
}
