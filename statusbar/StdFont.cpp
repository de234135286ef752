/*
 * Converts between the bar's own font record and QFont, and builds and compares such records.
 * Sizes are held as whole ten-thousandths of a point, so 10.5 is 105000 and SameFont can compare
 * them exactly.
 */
#include "StdFont.h"

#include "StatusBarError.h"
#include "ui/DesignedFont.h"

#include <QStringList>
#include <cfenv>
#include <cmath>

void StdFont::setSize(double points) {
    const double scaled = points * 10000.0;
    // Rejects NaN, infinity and values near the limit of qint64, where the cast below would be
    // undefined.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
        throw StatusBarError::overflow();
    // The rounding mode belongs to the whole thread, so it is put back afterwards. Ties go to the
    // even neighbour: 2.5 becomes 2.
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    SizeTenThousandths = qint64(std::nearbyint(scaled));
    std::fesetround(old);
}

QFont StdFont::toQFont() const {
    QFont f;
    QStringList families = songtiFamilies();
    if (!families.contains(Name))
        families.prepend(Name);
    f.setFamilies(families);
    if (Size() > 0)
        f.setPointSizeF(Size());
    f.setBold(Bold);
    f.setItalic(Italic);
    f.setUnderline(Underline);
    f.setStrikeOut(Strikethrough);
    return f;
}

std::shared_ptr<StdFont> StdFont::fromQFont(const QFont& font, qint16 charset) {
    auto f = std::make_shared<StdFont>();
    f->Name = font.family();
    f->Charset = charset;
    // QFont reports -1 points when its size was set in pixels; 9 is used then.
    f->setSize(font.pointSizeF() > 0 ? font.pointSizeF() : 9.0);
    f->Bold = font.bold();
    f->Italic = font.italic();
    f->Underline = font.underline();
    f->Strikethrough = font.strikeOut();
    return f;
}

FontRef MakeFont(const QString& name, qint16 charset, double size, bool underline, bool italic,
                 bool bold, bool strikethrough) {
    const QString trimmed = name.trimmed();
    // A blank name means no font, and the size is then not checked at all.
    if (trimmed.isEmpty())
        return nullptr;
    auto f = std::make_shared<StdFont>();
    f->Name = trimmed;
    f->Charset = charset;
    f->setSize(size);
    f->Underline = underline;
    f->Italic = italic;
    f->Bold = bold;
    f->Strikethrough = strikethrough;
    return f;
}

bool SameFont(const StdFont& a, const StdFont& b) {
    return a.Name == b.Name && a.SizeTenThousandths == b.SizeTenThousandths &&
           a.Italic == b.Italic && a.Bold == b.Bold && a.Strikethrough == b.Strikethrough &&
           a.Underline == b.Underline && a.Charset == b.Charset;
}

FontRef songTi9() {
    return MakeFont(QStringLiteral("宋体"), 134, 9, false, false, false, false);
}
