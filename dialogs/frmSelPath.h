#pragma once

#include "PickerPlace.h"
#include "common/Clock.h"
#include "store/ProgramPaths.h"

#include <QDialog>
#include <QString>
#include <optional>

class FolderList;
class QPushButton;

/**
 * "请选择文件夹": picks a folder. After OK, `Path` is "." for the program folder, relative for a
 * folder below it, else the full path. Two quick clicks on the open folder confirm it.
 */
class frmSelPath : public QDialog {
    Q_OBJECT
public:
    /** The clock times the confirming second click; nullptr uses the system clock. */
    explicit frmSelPath(ProgramPaths paths, QWidget* parent = nullptr,
                        const Clock* clock = nullptr);

    /** Sets `Path` where given, then shows the picker modally; returns when it has closed. */
    void SelectPath(std::optional<QString> OriPath = std::nullopt);

    bool Selected() const { return m_selected; }
    QString Path() const { return m_path; }
    void setPath(const QString& New_Value) { m_path = New_Value; }
    QString FullPath() const { return m_fullPath; }

    /** Forgets the remembered place and clicks, as at program start (for tests). */
    static void ForgetPlace();

    FolderList* lstDir = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void done(int result) override;

private:
    void Form_Load();
    void cmdOK_Click();
    void lstDir_MouseUp();

    ProgramPaths m_paths;
    const Clock* m_clock;
    QString m_path;
    QString m_fullPath;
    bool m_selected = false;

    struct Memory {
        PickerPlace place;
        QString lastConfirmed;
        int clickCount = 0;
        float lastClickTime = 0;
    };
    static Memory s_memory;
};
