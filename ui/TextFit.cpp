/*
 * Measures how far real text outgrows the width it was designed for, and widens a form to match.
 * neededAcross reduces a form to one factor, the largest need among its controls, and growAcross
 * applies such a factor to positions and widths, leaving heights alone. widthKeepingWhole works
 * separately: it looks for a width at which a given stretch of text is not split between lines.
 */
#include "TextFit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace TextFit {

namespace {

/** East Asian wide and full-width characters: one em in the designed face. */
bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
}

/** What the control shows of its own, without mnemonic marks. */
QStringList textsOf(const QWidget* w) {
    QString text;
    if (const auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (const auto* g = qobject_cast<const QGroupBox*>(w))
        text = g->title();
    else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        // All items count, not just the current one, since another may be selected later.
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        return items;
    }
    text.remove(QStringLiteral("&&")).remove(u'&');
    return text.isEmpty() ? QStringList() : QStringList{text};
}

} // namespace

int comboTextWidth(const QComboBox* box) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    // initFrom fills in only the general widget state; a style may place the text field
    // differently in an editable box.
    option.editable = box->isEditable();
    return box->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
        .width();
}

// Wide characters count one em and others half, so "短信ab" is 3 ems. UCS-4 joins surrogate pairs,
// without which the range from 0x20000 in wide() could never match.
double designedEms(const QString& text) {
    double ems = 0;
    for (const char32_t c : text.toUcs4())
        ems += wide(c) ? 1.0 : 0.5;
    return ems;
}

// At 16 pixels, 3 ems are designed as 48; text that really takes 60 gives 1.25, and text that
// takes 40 gives 1.0. Empty text returns early, which avoids dividing by zero.
double widening(const QFont& font, const QString& text) {
    const double designed = designedEms(text) * QFontInfo(font).pixelSize();
    if (designed <= 0)
        return 1.0;
    return std::max(1.0, QFontMetricsF(font).horizontalAdvance(text) / designed);
}

double neededAcross(const QWidget* form) {
    double factor = 1.0;
    for (const QWidget* w : form->findChildren<QWidget*>()) {
        if (const auto* c = qobject_cast<const QComboBox*>(w)) {
            // A closed box shows its item whole where its text field is as wide as the item.
            double longest = 0;
            for (const QString& item : textsOf(c))
                longest = std::max(longest, QFontMetricsF(c->font()).horizontalAdvance(item));
            const int field = comboTextWidth(c);
            // Only the shortfall is added, on the premise that frame and arrow keep their width: a
            // box 100 wide with a field of 80 and an item of 90 needs 1.1, and the 10 gained go to
            // the field.
            if (field > 0 && longest > field)
                factor = std::max(factor, 1.0 + (longest - field) / c->width());
            continue;
        }
        for (const QString& text : textsOf(w))
            factor = std::max(factor, widening(w->font(), text));
    }
    return factor;
}

namespace {

/** Whether `text` laid out at `width` breaks a line inside [from, to). */
bool breaksInside(const QFont& font, const QString& text, int width, qsizetype from, qsizetype to) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    bool inside = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine, as it decides how much text this line
        // takes.
        line.setLineWidth(width);
        const qsizetype start = line.textStart();
        // A line starting exactly at from or to leaves the stretch whole, so both ends are
        // excluded.
        if (start > from && start < to)
            inside = true;
    }
    layout.endLayout();
    return inside;
}

} // namespace

int widthKeepingWhole(const QFont& font, const QString& text, int width, qsizetype from,
                      qsizetype to) {
    const int oneLine = int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
    int w = width;
    // Widens in steps of 2 until the stretch holds together or all the text fits on one line. The
    // clamp below removes an overshoot: from 100 with a one-line width of 151, w may reach 152 but
    // 151 is returned. The result is never below the given width.
    while (w < oneLine && breaksInside(font, text, w, from, to))
        w += 2;
    return std::min(std::max(w, width), std::max(width, oneLine));
}

// Scales the current geometry, so a second call widens again. Rounding is upwards: at 1.25 an x of
// 10 becomes 13 and a width of 80 becomes 100.
void growAcross(QWidget* form, double factor) {
    if (factor <= 1.0)
        return;
    const auto scaled = [factor](int v) { return int(std::ceil(v * factor)); };
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // Only the placed controls of the form and its frames; a control's own parts follow it.
        const QWidget* parent = w->parentWidget();
        // Children of a parent with a layout are skipped because the layout would set their
        // geometry again.
        if (w->isWindow() || !parent || parent->layout() ||
            (parent != form && !qobject_cast<const QGroupBox*>(parent)))
            continue;
        w->setGeometry(scaled(w->x()), w->y(), scaled(w->width()), w->height());
    }
    // Equal limits mean a fixed width, which resize could not exceed, so the limits themselves
    // have to move.
    if (form->minimumWidth() == form->maximumWidth())
        form->setFixedWidth(scaled(form->width()));
    else
        form->resize(scaled(form->width()), form->height());
}

} // namespace TextFit
