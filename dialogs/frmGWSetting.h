#pragma once

#include "store/ProgramPaths.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

/**
 * "短信网关连接参数": gateway host, account and password of section "Gateway". Construct one per
 * opening, exec() it, then read Canceled(): false only when the values were saved.
 */
class frmGWSetting : public QDialog {
    Q_OBJECT
public:
    explicit frmGWSetting(ProgramPaths paths, QWidget* parent = nullptr);

    bool Canceled() const { return m_canceled; }
    /** Asked again after a refused log-on: the gateway's reason above the fields, the dialog
     * taller by its lines (the fields keep their designed places relative to each other). */
    void showRefusal(const QString& reason);
    /** Why the stored password reads as empty (another key file), as shown above the fields;
     * empty when it reads. */
    QString unreadablePassword() const { return m_unreadable; }

    QGroupBox* fraSetting = nullptr;
    QLabel* lblCaption[3] = {};
    QLineEdit* txtGW_Host = nullptr;
    QLineEdit* txtGW_UID = nullptr;
    QLineEdit* txtGW_PWD = nullptr;
    QPushButton* cmdYES = nullptr;
    QPushButton* cmdESC = nullptr;
    QLabel* lblRefusal = nullptr; ///< only after showRefusal

private:
    void LoadSettings();
    void SaveSettings();

    ProgramPaths m_paths;
    bool m_canceled = true;
    int m_refusalGrow = 0; ///< pixels the refusal added to the height
    QString m_unreadable;
};
