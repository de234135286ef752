#pragma once

#include <QString>

class QComboBox;
class QFont;
class QWidget;

/**
 * Forms are designed for the face "宋体", whose Chinese characters take one em and whose Latin
 * ones half an em. A stand-in face (Noto Sans CJK) draws Latin text and some punctuation wider,
 * so a designed text no longer fits its control. These grow a form where that happens, never
 * below its designed size.
 */
namespace TextFit {

/** The width of `text` in the designed face, in em. */
double designedEms(const QString& text);

/** How many times wider `font` draws `text` than the designed face at its size; at least 1. */
double widening(const QFont& font, const QString& text);

/** The width a closed combo box gives its text. */
int comboTextWidth(const QComboBox* box);

/** The factor by which the controls under `form` (labels, buttons, check boxes, group boxes,
 * combo box items) need to grow across to show their texts as designed: at least 1. */
double neededAcross(const QWidget* form);

/** The smallest width from `width` on at which `text`, wrapped in `font` as a word-wrapping
 * label wraps it, breaks no line inside [from, to): a name kept whole. At most one line's
 * width. */
int widthKeepingWhole(const QFont& font, const QString& text, int width, qsizetype from,
                      qsizetype to);

/** Grows `form` across by `factor` (when above 1): its width, and every control's left edge
 * and width below it, keeping their places relative to one another. */
void growAcross(QWidget* form, double factor);

} // namespace TextFit
