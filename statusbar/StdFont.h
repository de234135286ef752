#pragma once

#include <QFont>
#include <QMetaType>
#include <QString>
#include <memory>

/**
 * A standard font object: the seven attributes the panel list stores. Panels hold shared
 * references (FontRef), so two panels given the same object share it, as the form engine did.
 */
struct StdFont {
    QString Name;
    qint16 Charset = 134;
    qint64 SizeTenThousandths = 90000; ///< points as a fixed-point value with four decimals
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikethrough = false;

    double Size() const { return double(SizeTenThousandths) / 10000.0; }
    void setSize(double points);

    /** The Qt font to draw with. CJK names ask for SimSun and fall back to Noto Sans CJK SC. */
    QFont toQFont() const;
    static std::shared_ptr<StdFont> fromQFont(const QFont& font, qint16 charset = 134);
};

using FontRef = std::shared_ptr<StdFont>;
Q_DECLARE_METATYPE(FontRef)

/** None when the trimmed name is empty; otherwise a new font object with these attributes. */
FontRef MakeFont(const QString& name, qint16 charset, double size, bool underline, bool italic,
                 bool bold, bool strikethrough);

/** True when name (letter case counts), size, the four styles and the character set are equal. */
bool SameFont(const StdFont& a, const StdFont& b);

/** "宋体" 9, character set 134: the font of the main window and of the bar's own surface. */
FontRef songTi9();
