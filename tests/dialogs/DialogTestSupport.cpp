/*
 * Helpers for the dialog tests: they save a picture of a widget, replay a double click as single
 * mouse events, and find captions too wide for their controls. They share no state. Each works on
 * the widget it is given, and the text check depends on the fonts of the machine running it.
 */
#include "DialogTestSupport.h"

#include "tests/support/TestBackends.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

void SaveRendering(QWidget* widget, const QString& name) {
    widget->adjustSize();
    widget->ensurePolished();
    const QPixmap shot = widget->grab();
    const QString file = QDir(testOutputDir()).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
}

void DoubleClick(QWidget* widget, QPoint pos) {
    QTest::mousePress(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
    QTest::mousePress(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

QStringList cutTexts(const QWidget* form) {
    QStringList cut;
    for (const QWidget* w : form->findChildren<QWidget*>()) {
        QString text;
        int needed = 0;
        // Push buttons come first because they are abstract buttons too and would otherwise be
        // measured by their size hint.
        if (const auto* push = qobject_cast<const QPushButton*>(w)) {
            // A push button's hint adds the style's minimum width; its text is what must fit.
            text = QString(push->text()).remove(u'&');
            // The ampersand marks the shortcut letter and is not drawn: "&OK" is measured as "OK".
            needed = QFontMetrics(push->font()).horizontalAdvance(text);
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            text = b->text();
            needed = b->sizeHint().width();
        } else if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->wordWrap()) {
            // Labels that wrap are left out, since they can break a long text into more lines.
            text = l->text();
            needed = l->sizeHint().width();
        }
        if (!text.isEmpty() && needed > w->width())
            cut << QStringLiteral("%1: %2 > %3").arg(text).arg(needed).arg(w->width());
    }
    return cut;
}
