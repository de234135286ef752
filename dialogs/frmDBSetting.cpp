#include "frmDBSetting.h"

#include "CreateDatabaseSql.h"
#include "MessageBoxes.h"
#include "PasswordBox.h"
#include "StoreSetupConnection.h"
#include "frmSelFile.h"
#include "store/AccessFile.h"
#include "store/MessageTables.h"
#include "store/coConfig.h"
#include "ui/CenterForm.h"
#include "ui/DesignedFont.h"
#include "ui/Twips.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <utility>

namespace {
// The configuration section that holds the keys read by LoadSettings and written by SaveSettings;
// one of those keys has the same name.
const QString Database = QStringLiteral("Database");
const QString DefaultAccessFile = QStringLiteral("RUZ_Odi.MDB");

// The label and box are created without a parent; adding them to a grid that is installed on a
// group box makes that box their owner. The returned pointer is for access and must not be deleted
// by the caller.
QLineEdit* addRow(QGridLayout* grid, int row, const QString& caption, const char* name) {
    grid->addWidget(new QLabel(caption), row, 0);
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromUtf8(name));
    grid->addWidget(box, row, 1);
    return box;
}
} // namespace

frmDBSetting::frmDBSetting(ProgramPaths paths, QWidget* parent, SetupConnection* link,
                           MessageBoxes* boxes)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_paths(std::move(paths)), m_link(link),
      m_boxes(boxes ? boxes : &QtMessageBoxes::standard()) {
    if (!m_link) {
        m_ownLink = std::make_unique<StoreSetupConnection>(m_paths);
        m_link = m_ownLink.get();
    }
    setWindowTitle(QStringLiteral("数据库连接参数"));
    setFont(SongtiFont(9));

    auto* page = new QVBoxLayout(this);
    page->addWidget(new QLabel(QStringLiteral("请选择数据库类型，并设置相应的参数！")));
    createTypeOptions(page);
    createAccessFields();
    createServerFields();
    createOtherFields();
    createButtons(page);

    optDBType[0]->setChecked(true);
    optDBType_Click(0);
    adjustSize();
    CenterForm(this);
    m_canceled = true;
    LoadSettings();
}

void frmDBSetting::createTypeOptions(QVBoxLayout* page) {
    auto* group = new QButtonGroup(this);
    const char* const optionCaptions[3] = {"Microsoft Access", "Microsoft SQL Server", "其它"};
    for (int i = 0; i < 3; ++i) {
        optDBType[i] = new QRadioButton(QString::fromUtf8(optionCaptions[i]));
        optDBType[i]->setObjectName(QStringLiteral("optDBType%1").arg(i));
        group->addButton(optDBType[i], i);
        fraDBType[i] = new QGroupBox;
        fraDBType[i]->setObjectName(QStringLiteral("fraDBType%1").arg(i));
        page->addWidget(optDBType[i]);
        page->addWidget(fraDBType[i]);
        connect(optDBType[i], &QRadioButton::clicked, this, [this, i] { optDBType_Click(i); });
        connect(optDBType[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optDBType_Click(i);
        });
    }
}

void frmDBSetting::createAccessFields() {
    auto* access = new QGridLayout(fraDBType[0]);
    txtAccessFile = addRow(access, 0, QStringLiteral("文 件 名："), "txtAccessFile");
    cmdSelFile = new QPushButton(QStringLiteral("…"));
    cmdSelFile->setObjectName(QStringLiteral("cmdSelFile"));
    cmdSelFile->setAutoDefault(false);
    cmdSelFile->setFixedWidth(Twips::px(375));
    access->addWidget(cmdSelFile, 0, 2);
    // Which engine opens the file here: the embedded one, or a registered Access driver.
    connect(txtAccessFile, &QLineEdit::textChanged, this, [this](const QString& file) {
        txtAccessFile->setToolTip(AccessFile::engineNote(file, m_paths.programFolder));
    });
    connect(cmdSelFile, &QPushButton::clicked, this, [this] { cmdSelFile_Click(); });
}

void frmDBSetting::createServerFields() {
    auto* server = new QGridLayout(fraDBType[1]);
    txtDB_Server = addRow(server, 0, QStringLiteral("服 务 器："), "txtDB_Server");
    txtDB_Database = addRow(server, 1, QStringLiteral("数 据 库："), "txtDB_Database");
    txtDB_UID = addRow(server, 2, QStringLiteral("用    户："), "txtDB_UID");
    txtDB_PWD = addRow(server, 3, QStringLiteral("口    令："), "txtDB_PWD");
    showAsterisks(txtDB_PWD);
}

void frmDBSetting::createOtherFields() {
    auto* other = new QGridLayout(fraDBType[2]);
    txtConnStr = addRow(other, 0, QStringLiteral("连 接 串："), "txtConnStr");
    txtConnStr->setMinimumWidth(Twips::px(4500));
    txtConnStr->setPlaceholderText(QStringLiteral("Driver=SQLite3;Database=sms.db"));
    // A failover pair is one string naming both servers; the station follows the one that
    // takes writes (README, "Past one database server").
    txtConnStr->setToolTip(
        QStringLiteral("PostgreSQL 主备服务器：Driver={PostgreSQL Unicode};Server=主机1,主机2;"
                       "Port=端口1,端口2;Database=库名;Uid=用户;Pwd=口令;"
                       "pqopt={target_session_attrs=read-write}"));
}

void frmDBSetting::createButtons(QVBoxLayout* page) {
    cmdYES = new QPushButton(QStringLiteral("确定(&O)"));
    cmdYES->setObjectName(QStringLiteral("cmdYES"));
    cmdESC = new QPushButton(QStringLiteral("取消(&C)"));
    cmdESC->setObjectName(QStringLiteral("cmdESC"));
    cmdYES->setAutoDefault(false);
    cmdESC->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdYES);
    buttons->addWidget(cmdESC);
    page->addLayout(buttons);
    page->setSizeConstraint(QLayout::SetFixedSize);
    connect(cmdYES, &QPushButton::clicked, this, [this] { cmdYES_Click(); });
    // Esc reaches QDialog::reject as well, the same as this button.
    connect(cmdESC, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the owned link is a forward-declared class in the header and must be
// complete to be deleted.
frmDBSetting::~frmDBSetting() = default;

void frmDBSetting::optDBType_Click(int index) {
    txtAccessFile->setEnabled(index == 0);
    cmdSelFile->setEnabled(index == 0);
    // Choosing any option refills an empty file box, even when the Access option is not the one
    // chosen. Text made of blanks is not empty and stays.
    if (txtAccessFile->text().isEmpty())
        txtAccessFile->setText(DefaultAccessFile);
    txtDB_Server->setEnabled(index == 1);
    txtDB_Database->setEnabled(index == 1);
    txtDB_UID->setEnabled(index == 1);
    txtDB_PWD->setEnabled(index == 1);
    txtConnStr->setEnabled(index == 2);
}

// SelectFile blocks until the picker closes, so the picker can live on the stack; after a cancel
// the old file name stays.
void frmDBSetting::cmdSelFile_Click() {
    frmSelFile picker(m_paths, this, m_boxes);
    picker.SelectFile(txtAccessFile->text(), QStringLiteral("*.MDB;*.DAT"));
    if (picker.Selected())
        txtAccessFile->setText(picker.FileName());
}

// Translates the checked button into the stored type number. The third option has index 2 but is
// stored as 9, so an index must not be passed where a type is expected.
int frmDBSetting::GetSelectedDBType() const {
    if (optDBType[1]->isChecked())
        return 1;
    if (optDBType[2]->isChecked())
        return 9;
    return 0;
}

QString frmDBSetting::GetDatabaseArg(int dbType) const {
    if (dbType == 0)
        return txtAccessFile->text().trimmed();
    if (dbType == 1)
        return QString();
    return txtConnStr->text().trimmed();
}

bool frmDBSetting::LoadSettings() {
    const coConfig config(m_paths);
    const int type = config.DBType();
    // Any type other than 0 and 1 selects the third option: a stored 9 becomes index 2, and
    // GetSelectedDBType turns it back into 9 on save.
    const int index = type == 0 ? 0 : type == 1 ? 1 : 2;
    optDBType[index]->setChecked(true);
    optDBType_Click(index);
    const auto value = [&](const char* key) {
        return config.LocalConfig(QString::fromUtf8(key), Database).trimmed();
    };
    const QString file = value("AccessFile");
    // Overwrites the default that the option handler may just have filled in.
    txtAccessFile->setText(file.isEmpty() ? DefaultAccessFile : file);
    txtDB_Server->setText(value("Server"));
    txtDB_Database->setText(value("Database"));
    txtDB_UID->setText(value("UID"));
    txtDB_PWD->setText(value("PWD"));
    txtConnStr->setText(value("ConnectString"));
    return true;
}

bool frmDBSetting::SaveSettings() {
    coConfig config(m_paths);
    const int type = GetSelectedDBType();
    // A write that did not take ends the save there; Canceled stays set.
    if (!config.setDBType(type))
        return false;
    const std::pair<const char*, const QLineEdit*> values[] = {{"AccessFile", txtAccessFile},
                                                               {"Database", txtDB_Database},
                                                               {"Server", txtDB_Server},
                                                               {"PWD", txtDB_PWD},
                                                               {"UID", txtDB_UID},
                                                               {"ConnectString", txtConnStr}};
    for (const auto& [key, box] : values)
        if (!config.setLocalConfig(QString::fromUtf8(key), Database, box->text().trimmed()))
            return false;
    m_canceled = false;
    return true;
}

void frmDBSetting::createTables() {
    for (const QString& sql : MessageTables::sqlServerCreateStatements())
        m_link->ExecuteSQL(sql);
}

bool frmDBSetting::CreateDatabase(const QString& name) {
    QVariant masterFile;
    if (!m_link->QueryFirstField(QString::fromUtf8(MasterDataFileQuery), masterFile))
        return false;
    const QString folder = DataFolderOf(masterFile.toString());
    return m_link->ExecuteSQL(CreateDatabaseStatement(name, folder));
}

QMessageBox::StandardButton frmDBSetting::ask(const QString& text) {
    return m_boxes->show(this, QMessageBox::Question, text,
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                         QMessageBox::Yes);
}

void frmDBSetting::tell(QMessageBox::Icon icon, const QString& text) {
    m_boxes->show(this, icon, text, QMessageBox::Ok, QMessageBox::Ok);
}

void frmDBSetting::cmdYES_Click() {
    // The connections opened here end with the handling.
    const struct Release {
        SetupConnection* link;
        ~Release() { link->ReleaseConnection(); }
    } release{m_link};
    const int type = GetSelectedDBType();
    const QString target = GetDatabaseArg(type);
    const QString server = txtDB_Server->text().trimmed();
    const QString pwd = txtDB_PWD->text().trimmed();
    const QString uid = txtDB_UID->text().trimmed();

    if (m_link->PreviewDBConnect(type, target, server, uid, pwd)) {
        if (type == 1) {
            const coConfig config(m_paths);
            // Used as typed: the blanks around it reach the server and are only trimmed on save.
            const QString name = txtDB_Database->text();
            if (name.isEmpty()) {
                tell(QMessageBox::Information, QStringLiteral("请输入数据库！"));
                txtDB_Database->setFocus();
                return;
            }
            if (m_link->OpenConnection(config.GetSQLConnStr(name, server, uid, pwd))) {
                bool missing = false;
                for (const QString& table :
                     {MessageTables::MTSMS, MessageTables::MTSMS_HIS, MessageTables::MOSMS})
                    missing = !m_link->TableExists(table) || missing;
                if (missing) {
                    const auto answer = ask(QStringLiteral("数据表不存在！是否创建数据表？"));
                    if (answer == QMessageBox::Cancel)
                        return;
                    if (answer == QMessageBox::Yes) {
                        createTables();
                        SaveSettings();
                        accept();
                        return;
                    }
                }
            } else {
                const auto answer = ask(QStringLiteral("该数据库不存在！是否创建？ "));
                if (answer == QMessageBox::Cancel)
                    return;
                if (answer == QMessageBox::Yes &&
                    m_link->OpenConnection(
                        config.GetSQLConnStr(QStringLiteral("Master"), server, uid, pwd))) {
                    if (!CreateDatabase(name)) {
                        tell(QMessageBox::Critical, QStringLiteral("数据库创建失败！"));
                    } else if (m_link->OpenConnection(
                                   config.GetSQLConnStr(name, server, uid, pwd))) {
                        createTables();
                        tell(QMessageBox::Information, QStringLiteral("数据库创建成功！"));
                    }
                }
            }
        }
        SaveSettings();
        accept();
        return;
    }

    if (type == 0 && txtAccessFile->text().trimmed().isEmpty()) {
        tell(QMessageBox::Information, QStringLiteral("请输入数据库文件！"));
        txtAccessFile->setFocus();
        return;
    }
    const auto answer = m_boxes->show(
        this, QMessageBox::Question, QStringLiteral("无法连接到数据库！是否要保存？"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        return;
    if (answer == QMessageBox::Yes) {
        SaveSettings();
        accept();
    } else {
        reject(); // closes without saving: Canceled stays true
    }
}
