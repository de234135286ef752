#include "DialogTestSupport.h"

#include <QDir>
#include <QPixmap>
#include <QTest>
#include <TestBackends.h>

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
