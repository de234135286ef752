/*
 * Drives the file picker and the folder picker through their own widgets, over a small folder tree
 * made for each test, and checks what they report after closing. A picking test calls SelectFile
 * or SelectPath inside whileModal, whose second callback works on the open dialog with clicks,
 * keys and text; the getters are then read from the picker object, which outlives the modal run.
 * The last window position is shared between picker objects, so the fixture clears it before a
 * test starts. Message boxes and the clock are passed in, which lets the tests read the shown
 * questions and set the time between clicks exactly.
 */
#include "DialogTestSupport.h"
#include "common/Clock.h"
#include "dialogs/FileList.h"
#include "dialogs/FolderList.h"
#include "dialogs/frmSelFile.h"
#include "dialogs/frmSelPath.h"
#include "ui/Twips.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

/** A program folder with a few files and folders, and a sibling that shares its spelling. */
class Pickers : public ::testing::Test {
protected:
    // A picker's position outlives the picker object, so without the two ForgetPlace calls a test
    // that moves a window would change where the next test's window opens.
    void SetUp() override {
        frmSelFile::ForgetPlace();
        frmSelPath::ForgetPlace();
        QDir root(tree.path());
        // mkpath creates the missing parents too, so this one call makes app, app/data and
        // app/data/deep.
        root.mkpath(QStringLiteral("app/data/deep"));
        // "app2" begins with the same letters as "app" without lying below it. A check that
        // compared only the start of the path, without the separator, would wrongly call it a
        // subfolder.
        root.mkpath(QStringLiteral("app2"));
        // The mixed case makes the order telling: ignoring case, B.DAT comes after a.mdb, while
        // plain character order would put it first. README has no dot, which shows whether "*.*"
        // means all names or just names with an extension.
        for (const char* f : {"app/a.mdb", "app/B.DAT", "app/c.txt", "app/SMS.mdb", "app/README",
                              "app/data/x.mdb", "app2/y.mdb"}) {
            QFile file(root.filePath(QString::fromUtf8(f)));
            // Opening for writing is enough to create an empty file; QFile closes it when it goes
            // out of scope at the end of the round.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        paths.programFolder = root.filePath(QStringLiteral("app"));
        paths.iniFile = paths.programFolder + QStringLiteral("/smsclient.ini");
    }
    // Without an argument this gives the program folder with no slash at the end. An argument is
    // appended as it stands, so app("data/") keeps its closing slash, which the FilePath checks
    // rely on.
    QString app(const char* rel = nullptr) const {
        return rel ? paths.programFolder + QLatin1Char('/') + QString::fromUtf8(rel)
                   : paths.programFolder;
    }
    // Keeps the order of the rows, so comparing the result checks sorting as well as filtering.
    static QStringList entries(const FileList* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->entry(i);
        return out;
    }
    /** Opens the file picker on `initial` and `filter`, runs `act`, returns when it closed. */
    void pickFile(frmSelFile& picker, std::optional<QString> initial, std::optional<QString> filter,
                  const std::function<void(frmSelFile*)>& act) {
        // The arguments are passed on as optionals, so a test can tell "no initial file given"
        // (nullopt) from "an empty one given".
        ASSERT_TRUE(whileModal<frmSelFile>([&] { picker.SelectFile(initial, filter); }, act));
    }
    // Finds a row by its full path, so tests don't depend on how many parent folders the list
    // shows above the program folder. Returns -1 when the path is not listed; such a value must
    // not be used to fetch an item.
    static int rowOf(const FolderList* list, const QString& path) {
        for (int i = 0; i < list->count(); ++i)
            if (list->entryPath(i) == path)
                return i;
        return -1;
    }
    // The click goes to the viewport because visualItemRect gives viewport coordinates. It sends a
    // press and a release but no double-click event, so whether two of these form a pair is left
    // to the picker and its clock.
    static void releaseOn(FolderList* list, int row) {
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Declared before the other members and therefore destroyed last; the folder is deleted from
    // disk at that point.
    QTemporaryDir tree;
    ProgramPaths paths;
    // Pickers get the address of this object, so it has to outlive them. It does, as they are
    // locals of the test body and the fixture is destroyed later.
    ScriptedBoxes boxes;
};

TEST_F(Pickers, CaptionsAndKeys) {
    frmSelFile file(paths, nullptr, &boxes);
    EXPECT_EQ(file.windowTitle(), QStringLiteral("请选择文件"));
    EXPECT_EQ(file.cmdOK->text(), QStringLiteral("确定(&O)"));
    EXPECT_EQ(file.cmdCancel->text(), QStringLiteral("取消(&C)"));
    EXPECT_TRUE(file.cmdOK->isDefault());
    EXPECT_EQ(file.txtFilter->text(), QStringLiteral("*.*"));
    // An untyped search by class returns the first label found, so a second QLabel in the dialog
    // could change which text is compared here.
    EXPECT_EQ(file.findChild<QLabel*>()->text(), QStringLiteral("文件过滤："));
    // The mask removes the hint bits and leaves the window type. Comparing the whole type matters
    // because Qt::Tool contains the Qt::Window bit, so testing for a shared bit would also accept
    // a plain window.
    EXPECT_EQ(file.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    frmSelPath folder(paths);
    EXPECT_EQ(folder.windowTitle(), QStringLiteral("请选择文件夹"));
    EXPECT_EQ(folder.cmdOK->text(), QStringLiteral("确定(&O)"));
    EXPECT_EQ(folder.cmdCancel->text(), QStringLiteral("取消(&C)"));
    EXPECT_TRUE(folder.cmdOK->isDefault());
    EXPECT_EQ(folder.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
}

// Laid out from their texts, around lists of the designed sizes: every caption whole in this
// machine's face, the lists never smaller than designed.
TEST_F(Pickers, EveryCaptionIsWholeAndTheListsKeepTheirDesignedSizes) {
    frmSelFile file(paths, nullptr, &boxes);
    // The layout gives its final sizes when the window is shown; measured earlier, the lists and
    // captions could still have provisional ones.
    file.show();
    EXPECT_EQ(cutTexts(&file), QStringList());
    // Twips count 1440 to the inch, so 2880 stands for two inches. Going through Twips::px keeps
    // the expected size in step with the conversion instead of fixing a pixel count.
    EXPECT_EQ(file.lstFile->size(), QSize(Twips::px(2880), Twips::px(2880)));
    EXPECT_EQ(file.lstDir->size(), QSize(Twips::px(2880), Twips::px(3255)));
    frmSelPath folder(paths);
    folder.show();
    EXPECT_EQ(cutTexts(&folder), QStringList());
    EXPECT_EQ(folder.lstDir->size(), QSize(Twips::px(3600), Twips::px(3255)));
}

TEST_F(Pickers, EnterInTheFolderListIsOk) {
    frmSelPath picker(paths);
    ASSERT_TRUE(whileModal<frmSelPath>([&] { picker.SelectPath(QStringLiteral("data")); },
                                       [&](frmSelPath* p) {
                                           p->lstDir->setFocus();
                                           // The key is sent to the list and not to the OK button,
                                           // which shows that a focused list does not swallow
                                           // Return.
                                           QTest::keyClick(p->lstDir, Qt::Key_Return);
                                       }));
    EXPECT_TRUE(picker.Selected());
    EXPECT_EQ(picker.Path(), QStringLiteral("data"));
}

TEST_F(Pickers, FilterListsBothKindsIgnoringCaseAndEmptyReadsAsAll) {
    frmSelFile picker(paths, nullptr, &boxes);
    // Setting an empty filter is normalised at once, before any dialog has been opened.
    picker.setFilter(QString());
    EXPECT_EQ(picker.Filter(), QStringLiteral("*.*"));
    QStringList filtered, all;
    // The semicolon separates two patterns: "*.MDB" finds a.mdb and SMS.mdb, "*.DAT" finds B.DAT,
    // and c.txt and README drop out. The matches form one sorted list, not one group per pattern.
    pickFile(picker, QString(), QStringLiteral("*.MDB;*.DAT"), [&](frmSelFile* p) {
        filtered = entries(p->lstFile);
        // Blanks alone count as empty. The list is read directly after setText, so the new filter
        // has to take effect on the change itself, without Return or a change of focus.
        p->txtFilter->setText(QStringLiteral("  "));
        all = entries(p->lstFile);
    });
    EXPECT_EQ(filtered, (QStringList{"a.mdb", "B.DAT", "SMS.mdb"}));
    EXPECT_EQ(all, (QStringList{"a.mdb", "B.DAT", "c.txt", "README", "SMS.mdb"}));
    // The getter gives the normalised filter, not the two blanks that were typed.
    EXPECT_EQ(picker.Filter(), QStringLiteral("*.*"));
}

TEST_F(Pickers, BadFilterIsIgnored) {
    frmSelFile picker(paths, nullptr, &boxes);
    QStringList after;
    pickFile(picker, QString(), QStringLiteral("*.MDB"), [&](frmSelFile* p) {
        // A pattern that names another folder is refused and the last good one stays in force. The
        // result still lacks B.DAT, which shows that the list neither emptied nor fell back to all
        // files.
        p->txtFilter->setText(QStringLiteral("../*"));
        after = entries(p->lstFile);
    });
    EXPECT_EQ(after, (QStringList{"a.mdb", "SMS.mdb"}));
}

TEST_F(Pickers, TypingSelectsTheMatchingEntryOrKeepsTheSelection) {
    frmSelFile picker(paths, nullptr, &boxes);
    QString afterMatch, afterMiss, boxAfterMiss;
    pickFile(picker, QString(), QStringLiteral("*.*"), [&](frmSelFile* p) {
        // keyClicks inserts at the cursor, so any text already in the box would become part of the
        // typed name.
        p->txtFile->clear();
        // The leading blank and the different case must not prevent the match: " sms.MDB" finds
        // SMS.mdb.
        QTest::keyClicks(p->txtFile, QStringLiteral(" sms.MDB"));
        afterMatch = p->lstFile->entry(p->lstFile->currentRow());
        // Makes the box read " sms.MDBx", which matches no file. The row found before stays
        // current instead of being cleared.
        QTest::keyClicks(p->txtFile, QStringLiteral("x"));
        afterMiss = p->lstFile->entry(p->lstFile->currentRow());
        boxAfterMiss = p->txtFile->text();
    });
    EXPECT_EQ(afterMatch, QStringLiteral("SMS.mdb"));
    EXPECT_EQ(afterMiss, QStringLiteral("SMS.mdb"));
    EXPECT_EQ(boxAfterMiss, QStringLiteral(" sms.MDBx")) << "the list must not write back";
}

TEST_F(Pickers, FileInTheProgramFolderComesBackBare) {
    frmSelFile picker(paths, nullptr, &boxes);
    // No such file exists in the tree. Its name is still shown in the box, and as it has no folder
    // part, the picker opens in the program folder.
    pickFile(picker, QStringLiteral("RUZ_Odi.MDB"), QStringLiteral("*.MDB;*.DAT"),
             [&](frmSelFile* p) {
                 EXPECT_EQ(p->txtFile->text(), QStringLiteral("RUZ_Odi.MDB"));
                 EXPECT_EQ(p->lstDir->path(), app());
                 // Under this filter the rows are a.mdb, B.DAT and SMS.mdb, so row 1 is B.DAT. A
                 // single click copies the name into the box but leaves the dialog open, which is
                 // why OK follows.
                 QTest::mouseClick(p->lstFile->viewport(), Qt::LeftButton, {},
                                   p->lstFile->visualItemRect(p->lstFile->item(1)).center());
                 EXPECT_EQ(p->txtFile->text(), QStringLiteral("B.DAT"));
                 p->cmdOK->click();
             });
    EXPECT_TRUE(picker.Selected());
    // For a file directly in the program folder FileName drops the folder, while FullPath still
    // carries it. FilePath is the folder part and ends in a slash.
    EXPECT_EQ(picker.FileName(), QStringLiteral("B.DAT"));
    EXPECT_EQ(picker.FullPath(), app("B.DAT"));
    EXPECT_EQ(picker.ShortName(), QStringLiteral("B.DAT"));
    EXPECT_EQ(picker.FilePath(), app() + QLatin1Char('/'));
}

// app/data lies below the program folder, yet FileName gives the full path here and not
// "data/new.mdb". The folder picker behaves differently: for the same folder its Path is the
// relative "data".
TEST_F(Pickers, FileElsewhereComesBackAsAFullPathAndOpensThere) {
    frmSelFile picker(paths, nullptr, &boxes);
    QString selected;
    pickFile(picker, app("data/x.mdb"), QStringLiteral("*.MDB;*.DAT"), [&](frmSelFile* p) {
        EXPECT_EQ(p->lstDir->path(), app("data"));
        EXPECT_EQ(p->txtFile->text(), QStringLiteral("x.mdb"));
        selected = p->lstFile->entry(p->lstFile->currentRow());
        // The blanks around the name are trimmed, and the name is joined to the folder shown in
        // the list, here app/data, not to the program folder.
        p->txtFile->setText(QStringLiteral(" new.mdb "));
        QTest::keyClick(p->txtFile, Qt::Key_Return);
    });
    EXPECT_EQ(selected, QStringLiteral("x.mdb"));
    EXPECT_TRUE(picker.Selected());
    // A name for a file that does not exist yet is accepted.
    EXPECT_EQ(picker.FileName(), app("data/new.mdb"));
    EXPECT_EQ(picker.ShortName(), QStringLiteral("new.mdb"));
    EXPECT_EQ(picker.FilePath(), app("data/"));
}

TEST_F(Pickers, RelativeInitialFileOpensBelowTheProgramFolder) {
    frmSelFile picker(paths, nullptr, &boxes);
    pickFile(picker, QStringLiteral("data/x.mdb"), std::nullopt, [&](frmSelFile* p) {
        EXPECT_EQ(p->lstDir->path(), app("data"));
        EXPECT_EQ(p->lstFile->entry(p->lstFile->currentRow()), QStringLiteral("x.mdb"));
    });
    // The callback does not press OK, so this path comes from the initial name, completed with the
    // program folder.
    EXPECT_EQ(picker.FullPath(), app("data/x.mdb"));
}

TEST_F(Pickers, DoubleClickIsOk) {
    frmSelFile picker(paths, nullptr, &boxes);
    pickFile(picker, QString(), QStringLiteral("*.MDB;*.DAT"), [&](frmSelFile* p) {
        // Row 2 is SMS.mdb, after a.mdb and B.DAT. It is not the first row, so a picker that
        // ignored the clicked position would give another name.
        const QRect r = p->lstFile->visualItemRect(p->lstFile->item(2));
        DoubleClick(p->lstFile->viewport(), r.center());
    });
    EXPECT_TRUE(picker.Selected());
    EXPECT_EQ(picker.FileName(), QStringLiteral("SMS.mdb"));
}

TEST_F(Pickers, EmptyNameAsksAndCancelKeepsTheFormerName) {
    frmSelFile picker(paths, nullptr, &boxes);
    bool stillOpen = false;
    pickFile(picker, QStringLiteral("keep.mdb"), std::nullopt, [&](frmSelFile* p) {
        // Blanks count as no name, so OK has to ask for a file and keep the dialog open.
        p->txtFile->setText(QStringLiteral("  "));
        p->cmdOK->click();
        stillOpen = p->isVisible();
        QTest::keyClick(p, Qt::Key_Escape);
    });
    EXPECT_TRUE(stillOpen);
    // Fatal on purpose: the next lines read element 0, which must exist.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("请选择文件！"));
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::Ok);
    EXPECT_FALSE(picker.Selected());
    // The text typed before cancelling is dropped and the name given at the start stays, so a
    // caller has to look at Selected to learn whether a choice was made.
    EXPECT_EQ(picker.FileName(), QStringLiteral("keep.mdb"));
}

TEST_F(Pickers, FirstOpeningIsCentredAndLaterOnesComeBackWhereLeft) {
    frmSelFile picker(paths, nullptr, &boxes);
    QPoint first;
    QSize size;
    pickFile(picker, QString(), std::nullopt, [&](frmSelFile* p) {
        first = p->pos();
        size = p->size();
        SaveRendering(p, QStringLiteral("frmSelFile"));
        // The picker is moved and then cancelled, so the position must be remembered on rejection
        // as well as on OK.
        p->move(40, 30);
        p->reject();
    });
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the whole screen, not on the area left free by panels. For example, a 400 pixel
    // wide window on a 1920 pixel wide screen starting at 0 gets x = (1920 - 400) / 2 = 760.
    EXPECT_EQ(first, QPoint(screen.x() + (screen.width() - size.width()) / 2,
                            screen.y() + (screen.height() - size.height()) / 2));
    // A new object is used so that the test fails if the position is kept only in the picker that
    // was moved.
    frmSelFile again(paths, nullptr, &boxes);
    QPoint second;
    pickFile(again, QString(), std::nullopt, [&](frmSelFile* p) { second = p->pos(); });
    EXPECT_EQ(second, QPoint(40, 30));
}

// One start folder and the Path expected after confirming it unchanged.
struct PathCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* start; ///< relative to the temporary tree
    const char* path;  ///< expected Path; "FULL" for the full path
};

// The fixture already derives from Test, so the parameter is added through WithParamInterface;
// TestWithParam would bring in Test a second time.
class PathPicker : public Pickers, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathPicker, ComesBackRelativeToTheProgramFolderWherePossible) {
    const PathCase c = GetParam();
    const QString start = tree.path() + QLatin1Char('/') + QString::fromUtf8(c.start);
    frmSelPath picker(paths);
    ASSERT_TRUE(whileModal<frmSelPath>([&] { picker.SelectPath(start); },
                                       [&](frmSelPath* p) { p->cmdOK->click(); }));
    EXPECT_TRUE(picker.Selected());
    EXPECT_EQ(picker.FullPath(), start);
    const QString expected = QString::fromUtf8(c.path);
    // The temporary folder's name is known only at run time, so the table holds the marker "FULL"
    // and the real path is put in here.
    EXPECT_EQ(picker.Path(), expected == QStringLiteral("FULL") ? start : expected);
}

// The program folder itself is ".", folders below it lose the program folder and its slash, and
// app2 keeps its full path because it is a neighbour, not a child.
INSTANTIATE_TEST_SUITE_P(Folders, PathPicker,
                         ::testing::Values(PathCase{"ProgramFolder", "app", "."},
                                           PathCase{"SubFolder", "app/data", "data"},
                                           PathCase{"Deeper", "app/data/deep", "data/deep"},
                                           PathCase{"SiblingSharingItsName", "app2", "FULL"}),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Pickers, RelativeInitialFolderOpensBelowTheProgramFolderAndCancelSelectsNothing) {
    frmSelPath picker(paths);
    ASSERT_TRUE(whileModal<frmSelPath>([&] { picker.SelectPath(QStringLiteral("data")); },
                                       [&](frmSelPath* p) {
                                           EXPECT_EQ(p->lstDir->path(), app("data"));
                                           SaveRendering(p, QStringLiteral("frmSelPath"));
                                           p->cmdCancel->click();
                                       }));
    EXPECT_FALSE(picker.Selected());
    // Path still gives the starting folder after a cancel; it is Selected that tells a cancel from
    // an OK.
    EXPECT_EQ(picker.Path(), QStringLiteral("data"));
}

TEST_F(Pickers, TwoQuickClicksOnTheOpenFolderConfirmItButASlowPairDoesNot) {
    ManualClock clock;
    frmSelPath picker(paths, nullptr, &clock);
    bool openAfterSlow = false;
    ASSERT_TRUE(whileModal<frmSelPath>(
        [&] { picker.SelectPath(); },
        [&](frmSelPath* p) {
            FolderList* list = p->lstDir;
            // Opening "data" by a double click does not confirm it.
            const int data = rowOf(list, app("data"));
            // A row of -1 has no item, so the callback must stop here before using it.
            ASSERT_GE(data, 0);
            DoubleClick(list->viewport(), list->visualItemRect(list->item(data)).center());
            EXPECT_EQ(list->path(), app("data"));
            EXPECT_TRUE(p->isVisible());
            // The row is looked up again because opening a folder changes what the list shows.
            const int open = rowOf(list, app("data"));
            // Puts a long gap after the double click, so that its last release cannot form a pair
            // with the next click.
            clock.advanceMs(1500);
            releaseOn(list, open);
            clock.advanceMs(1500);
            releaseOn(list, open);
            openAfterSlow = p->isVisible();
            // 300 ms after the second slow click, this one completes a pair with it: a click that
            // came too late still counts as the first of a new pair. With the 400 ms of the
            // midnight test, the limit lies between 400 and 1500 ms.
            clock.advanceMs(300);
            releaseOn(list, open);
        }));
    EXPECT_TRUE(openAfterSlow);
    EXPECT_TRUE(picker.Selected());
    EXPECT_EQ(picker.Path(), QStringLiteral("data"));
}

TEST_F(Pickers, QuickClicksOnAnotherEntryOnlyHighlightIt) {
    ManualClock clock;
    frmSelPath picker(paths, nullptr, &clock);
    bool stillOpen = false;
    ASSERT_TRUE(whileModal<frmSelPath>([&] { picker.SelectPath(); },
                                       [&](frmSelPath* p) {
                                           FolderList* list = p->lstDir;
                                           const int open = rowOf(list, app());
                                           const int data = rowOf(list, app("data"));
                                           // The first pair is quick but falls on two different
                                           // rows, the second is quick and on one row that is not
                                           // the open folder. Neither may confirm.
                                           releaseOn(list, open);
                                           clock.advanceMs(200);
                                           releaseOn(list, data);
                                           clock.advanceMs(200);
                                           releaseOn(list, data);
                                           stillOpen = p->isVisible();
                                       }));
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(picker.Selected());
}

TEST_F(Pickers, ClickPairAcrossMidnightCountsAsQuick) {
    // 400 ms after 23:59:59.800 it is 00:00:00.200 of the next day. A difference of times of day
    // alone would be -86399600 ms, so the dates have to be part of the reckoning.
    ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(23, 59, 59, 800)));
    frmSelPath picker(paths, nullptr, &clock);
    ASSERT_TRUE(whileModal<frmSelPath>([&] { picker.SelectPath(); },
                                       [&](frmSelPath* p) {
                                           const int open = rowOf(p->lstDir, app());
                                           releaseOn(p->lstDir, open);
                                           clock.advanceMs(400);
                                           releaseOn(p->lstDir, open);
                                       }));
    EXPECT_TRUE(picker.Selected());
    EXPECT_EQ(picker.Path(), QStringLiteral("."));
}

} // namespace
