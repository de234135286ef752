#include "DialogTestSupport.h"

#include "tests/support/TestBackends.h"

#include <QDir>
#include <QPixmap>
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
