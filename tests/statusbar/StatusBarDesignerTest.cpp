// The designer window: Apply follows the page's changed flag, files open and save unchanged.
#include "statusbar/StatusBarDesigner.h"

#include "statusbar/MainWindowPanels.h"
#include "statusbar/ppgStatusBar.h"
#include "statusbar/ucStatusBar.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TestBackends.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The preview shows every panel of the list whole, the last one too: the designer grows to
// the bar, and again when a panel is added.
TEST(StatusBarDesigner, PreviewHoldsEveryPanel) {
    StatusBarDesigner designer;
    designer.show();
    // Widths are compared below, so the window must really be on screen with its layout done.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    designer.loadMainWindowList();
    // Pending events run first, because a resize that the panels caused may still be in the queue.
    // Then the right end of the last panel, in twips, is compared with the bar's width in pixels
    // at 15 twips each; 8520 twips, for example, need 568 pixels.
    const auto barHoldsAll = [&] {
        QCoreApplication::processEvents();
        const StatusBarControl& c = designer.bar()->control();
        const int last = c.ItemCount() - 1;
        return (c.PanelLeft(last) + c.ActualMinWidth(last)) / 15 <= designer.bar()->width();
    };
    EXPECT_TRUE(barHoldsAll()) << designer.bar()->width() << " px for "
                               << designer.bar()->control().SumActualMinWidth() / 15 << " px";
    // Added through the control rather than through a designer method, so the window has to follow
    // the control's own change. 2400 twips are 160 pixels more.
    designer.bar()->control().AddPanel(std::nullopt, "又一个面板", "", 0, 2400);
    EXPECT_TRUE(barHoldsAll()) << designer.bar()->width() << " px for "
                               << designer.bar()->control().SumActualMinWidth() / 15 << " px";
}

// One designer goes through all the steps, so each expectation builds on the file opened or the
// edit made before it.
TEST(StatusBarDesigner, OpensEditsAndSavesAPanelStringFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("panels.txt");
    {
        // The block ends the QFile's life, which flushes and closes the file before the designer
        // reads it.
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mainWindowPanelString().toUtf8());
    }
    StatusBarDesigner designer;
    designer.show();
    ASSERT_TRUE(designer.openFile(in));
    EXPECT_EQ(designer.bar()->ItemCount(), 12);
    // Filling the page from a file must not count as an edit, or Apply would be enabled with
    // nothing to apply.
    EXPECT_FALSE(designer.page()->Changed());

    auto* apply = designer.findChild<QPushButton*>("cmdApply");
    ASSERT_TRUE(apply);
    EXPECT_FALSE(apply->isEnabled());
    auto* caption = designer.page()->findChild<QLineEdit*>("txtCaption");
    // setText emits textChanged but not textEdited, so the page has to notice changes made without
    // typing.
    caption->setText("欢迎"); // keyClicks types ASCII only
    EXPECT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(designer.bar()->Caption(0), "欢迎");

    const QString out = dir.filePath("out.txt");
    ASSERT_TRUE(designer.saveFile(out));
    QFile saved(out);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    QString expected = mainWindowPanelString();
    expected.replace("\t版权所有", "\t欢迎");
    // Applying panel 0 with the bar's own font dropped its font fields to the placeholders.
    QStringList lines = expected.split("\r\n");
    // The first panel's 15 fields, separated by tabs, with the caption last. The other lines must
    // come back exactly as they were read.
    lines[0] = QStringList({"", "1", "0", "", "840", "-1", "0", "", "", "10.5", "False", "False",
                            "False", "False", "欢迎"})
                   .join('\t');
    EXPECT_EQ(text, lines.join("\r\n"));

    // A file whose line ends an editor turned into LF reads the same panels.
    const QString lf = dir.filePath("lf.txt");
    {
        QFile f(lf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Adds a final newline as well, which must not turn into an extra panel.
        f.write(mainWindowPanelString().replace("\r\n", "\n").append('\n').toUtf8());
    }
    ASSERT_TRUE(designer.openFile(lf));
    // Reopening drops the applied caption, and the string is built with CRLF again whatever the
    // file used.
    EXPECT_EQ(designer.bar()->control().BuildPanelString(), mainWindowPanelString());

    QString error;
    // A failed open leaves the loaded panels alone, so the count below is still that of the LF
    // file.
    EXPECT_FALSE(designer.openFile(dir.filePath("missing.txt"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(designer.bar()->ItemCount(), 12);

    // A list saved in GBK is refused rather than read with replacement characters.
    const QString gbk = dir.filePath("gbk.txt");
    {
        QFile f(gbk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 0xB7 cannot begin a character in UTF-8, so the caption fails to decode.
        f.write("\t1\t0\t\t840\t-1\t0\t\t\t10.5\tFalse\tFalse\tFalse\tFalse\t\xb7\xa2\xcb\xcd");
    }
    // Cleared so that the message of the missing file cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(designer.openFile(gbk, &error));
    EXPECT_TRUE(error.contains("UTF-8")) << error.toStdString();
    EXPECT_EQ(designer.bar()->ItemCount(), 12);
    // A refused file does not take over the name either; it stays with the last list that opened.
    EXPECT_EQ(designer.fileName(), lf);
}

// Saving over a list on a full disk says so and leaves the old list as it was, never empty.
TEST(StatusBarDesigner, SaveOnAFullDiskKeepsTheOldList) {
    FullDisk disk;
    // Without a mounted small disk the case cannot be produced, so the test is skipped rather than
    // failed.
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = disk.file("panels.txt");
    const QByteArray before = mainWindowPanelString().toUtf8();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    StatusBarDesigner designer;
    ASSERT_TRUE(designer.openFile(path));
    // Makes the list differ from the file, so that a save which got through would show in the
    // comparison below.
    designer.bar()->setCaption(0, "欢迎");
    // Filled last, since the list itself must first be written in full.
    ASSERT_TRUE(disk.fill());
    QString error;
    EXPECT_FALSE(designer.saveFile(path, &error));
    EXPECT_TRUE(error.contains(path) && error.contains("space")) << error.toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
    // Hidden files are listed too, so a temporary file left behind by the failed save would show
    // up here.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({".filler", "panels.txt"}));
}

TEST(StatusBarDesigner, ProgramAnswersHelpWithoutADisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well, because a value such as offscreen would let the program start
    // without a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    const auto run = [&env](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(STATUSBAR_DESIGNER_BIN), args);
        // EXPECT, because ASSERT needs a function that returns void and this lambda returns a
        // pair.
        EXPECT_TRUE(p.waitForFinished(30000));
        // Both streams are joined, so it does not matter which one the program writes its message
        // to.
        return std::make_pair(
            p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
    };
    const auto [helpCode, help] = run({"--help"});
    EXPECT_EQ(helpCode, 0);
    EXPECT_TRUE(help.contains("--main-window")) << help.toStdString();
    // Without arguments the program needs its window, so it must end with code 2 and a message.
    const auto [plainCode, plain] = run({});
    EXPECT_EQ(plainCode, 2);
    EXPECT_TRUE(plain.contains("no display")) << plain.toStdString();
}

} // namespace
