#pragma once

#include "store/ProgramPaths.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <memory>

class MessageBoxes;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class SetupConnection;

/**
 * "数据库连接参数": where the message store lives (Access file, SQL Server, or a free connection
 * string). Tests the choice, offers to create a missing SQL Server database and tables, saves.
 * Construct one per opening, exec() it, then read Canceled(): false only when the settings were
 * saved.
 */
class frmDBSetting : public QDialog {
    Q_OBJECT
public:
    /** `link` and `boxes` replace the real database and message boxes (tests); null: the real. */
    explicit frmDBSetting(ProgramPaths paths, QWidget* parent = nullptr,
                          SetupConnection* link = nullptr, MessageBoxes* boxes = nullptr);
    ~frmDBSetting() override;

    bool Canceled() const { return m_canceled; }

    QRadioButton* optDBType[3] = {};
    QGroupBox* fraDBType[3] = {};
    QLineEdit* txtAccessFile = nullptr;
    QPushButton* cmdSelFile = nullptr;
    QLineEdit* txtDB_Server = nullptr;
    QLineEdit* txtDB_Database = nullptr;
    QLineEdit* txtDB_UID = nullptr;
    QLineEdit* txtDB_PWD = nullptr;
    QLineEdit* txtConnStr = nullptr;
    QPushButton* cmdYES = nullptr;
    QPushButton* cmdESC = nullptr;

private:
    void createTypeOptions(QVBoxLayout* page);
    void createAccessFields();
    void createServerFields();
    void createOtherFields();
    void createButtons(QVBoxLayout* page);

    void optDBType_Click(int index);
    void cmdSelFile_Click();
    void cmdYES_Click();

    int GetSelectedDBType() const;
    QString GetDatabaseArg(int dbType) const;
    bool LoadSettings();
    bool SaveSettings();
    /** Creates the message tables that are missing; results are not examined. */
    void createTables();
    bool CreateDatabase(const QString& name);
    QMessageBox::StandardButton ask(const QString& text);
    void tell(QMessageBox::Icon icon, const QString& text);

    ProgramPaths m_paths;
    std::unique_ptr<SetupConnection> m_ownLink;
    SetupConnection* m_link;
    MessageBoxes* m_boxes;
    bool m_canceled = true;
};
