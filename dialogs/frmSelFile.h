#pragma once

#include "PickerPlace.h"
#include "store/ProgramPaths.h"

#include <QDialog>
#include <QString>
#include <optional>

class FileList;
class FolderList;
class MessageBoxes;
class QLineEdit;
class QPushButton;

/**
 * "请选择文件": picks a file. After OK, `FileName` is a bare name for a file directly in the
 * program folder, else the full path. Reusable: arguments left out keep the previous values.
 */
class frmSelFile : public QDialog {
    Q_OBJECT
public:
    explicit frmSelFile(ProgramPaths paths, QWidget* parent = nullptr,
                        MessageBoxes* boxes = nullptr);

    /** Sets what is given, then shows the picker modally; returns when it has closed. */
    void SelectFile(std::optional<QString> OriFileName = std::nullopt,
                    std::optional<QString> FilterStr = std::nullopt);

    bool Selected() const { return m_selected; }
    QString FileName() const { return m_fileName; }
    void setFileName(const QString& New_Value) { m_fileName = New_Value; }
    QString Filter() const { return m_filter; }
    void setFilter(const QString& New_Value);
    QString FullPath() const;
    QString ShortName() const;
    QString FilePath() const;

    /** Forgets the remembered place, as at program start (for tests). */
    static void ForgetPlace();

    QLineEdit* txtFile = nullptr;
    FileList* lstFile = nullptr;
    FolderList* lstDir = nullptr;
    QLineEdit* txtFilter = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void done(int result) override;

private:
    void Form_Load();
    void cmdOK_Click();
    void txtFile_Change();
    void lstFile_Click();
    void lstDir_Change();
    void txtFilter_Change();

    ProgramPaths m_paths;
    MessageBoxes* m_boxes;
    QString m_fileName;
    QString m_filter = QStringLiteral("*.*");
    bool m_selected = false;
    bool m_listGuard = false;
    static PickerPlace s_place;
};
