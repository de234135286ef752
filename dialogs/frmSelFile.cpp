#include "frmSelFile.h"

#include "FileList.h"
#include "FolderList.h"
#include "MessageBoxes.h"
#include "ui/DesignedFont.h"
#include "ui/Twips.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Shared by all pickers: done() records the window's place here, and Form_Load applies it to the
// next one opened.
PickerPlace frmSelFile::s_place;

frmSelFile::frmSelFile(ProgramPaths paths, QWidget* parent, MessageBoxes* boxes)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_paths(std::move(paths)), m_boxes(boxes ? boxes : &QtMessageBoxes::standard()) {
    setWindowTitle(QStringLiteral("请选择文件"));
    setFont(SongtiFont(9));

    txtFile = new QLineEdit(this);
    txtFile->setObjectName(QStringLiteral("txtFile"));
    lstFile = new FileList(this);
    lstFile->setObjectName(QStringLiteral("lstFile"));
    lstDir = new FolderList(this);
    lstDir->setObjectName(QStringLiteral("lstDir"));
    auto* lblFilter = new QLabel(QStringLiteral("文件过滤："), this);
    txtFilter = new QLineEdit(QStringLiteral("*.*"), this);
    txtFilter->setObjectName(QStringLiteral("txtFilter"));
    cmdOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(txtFile, 0, 0, 1, 2);
    grid->addWidget(lstFile, 1, 0, 1, 2);
    grid->addWidget(lstDir, 0, 2, 2, 2);
    grid->addWidget(lblFilter, 2, 0);
    grid->addWidget(txtFilter, 2, 1);
    grid->addWidget(cmdOK, 2, 2);
    grid->addWidget(cmdCancel, 2, 3);
    lstFile->setFixedSize(Twips::px(2880), Twips::px(2880));
    lstDir->setFixedSize(Twips::px(2880), Twips::px(3255));

    connect(txtFile, &QLineEdit::textChanged, this, [this] { txtFile_Change(); });
    connect(lstFile, &QListWidget::currentRowChanged, this, [this] { lstFile_Click(); });
    // A click on the row that is already current changes no row, so currentRowChanged alone would
    // not put its name back into the box after the user typed something else.
    connect(lstFile, &QListWidget::itemClicked, this, [this] { lstFile_Click(); });
    connect(lstFile, &QListWidget::itemDoubleClicked, this, [this] { cmdOK_Click(); });
    connect(lstDir, &FolderList::pathChanged, this, [this] { lstDir_Change(); });
    connect(txtFilter, &QLineEdit::textChanged, this, [this] { txtFilter_Change(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void frmSelFile::SelectFile(std::optional<QString> OriFileName, std::optional<QString> FilterStr) {
    if (OriFileName)
        m_fileName = *OriFileName;
    if (FilterStr)
        setFilter(*FilterStr);
    Form_Load();
    exec();
}

void frmSelFile::setFilter(const QString& New_Value) {
    m_filter = New_Value.isEmpty() ? QStringLiteral("*.*") : New_Value;
}

QString frmSelFile::FullPath() const {
    const bool absolute = m_fileName.startsWith(QLatin1Char('/')) ||
                          m_fileName.contains(QLatin1Char(':')) ||
                          m_fileName.startsWith(QStringLiteral("\\\\"));
    return absolute ? m_fileName : m_paths.programFolder + QLatin1Char('/') + m_fileName;
}

QString frmSelFile::ShortName() const {
    return m_fileName.mid(m_fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString frmSelFile::FilePath() const {
    const qsizetype cut = m_fileName.lastIndexOf(QLatin1Char('/'));
    return cut < 0 ? m_paths.programFolder + QLatin1Char('/') : m_fileName.left(cut + 1);
}

void frmSelFile::ForgetPlace() {
    s_place = PickerPlace();
}

// Accepting, rejecting and closing the dialog all pass through here. The place is recorded first,
// while the window is still shown, because QDialog::done hides it.
void frmSelFile::done(int result) {
    s_place.remember(this);
    QDialog::done(result);
}

void frmSelFile::Form_Load() {
    adjustSize();
    s_place.place(this);
    m_selected = false;
    // A bare name means a file of the program folder, so the lists start there.
    if (!lstDir->setPath(m_paths.programFolder))
        lstDir->setPath(QDir::currentPath());
    if (!m_fileName.isEmpty()) {
        const qsizetype split = m_fileName.lastIndexOf(QLatin1Char('/')) + 1;
        txtFile->setText(m_fileName.mid(split));
        const QString folder = m_fileName.left(split);
        if (!folder.isEmpty())
            lstDir->setPath(folder.startsWith(QLatin1Char('/'))
                                ? folder
                                : m_paths.programFolder + QLatin1Char('/') + folder);
    }
    txtFilter->setText(m_filter);
    lstFile->setPattern(m_filter);
    txtFile_Change();
}

void frmSelFile::cmdOK_Click() {
    const QString name = txtFile->text().trimmed();
    if (name.isEmpty()) {
        m_boxes->show(this, QMessageBox::Information, QStringLiteral("请选择文件！"),
                      QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    QString folder = lstDir->path();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // Linux names are case-sensitive, so the program folder is compared exactly.
    m_fileName = folder == m_paths.programFolder + QLatin1Char('/') ? name : folder + name;
    m_selected = true;
    accept();
}

void frmSelFile::txtFile_Change() {
    m_listGuard = true;
    const QString typed = txtFile->text().trimmed();
    for (int i = 0; i < lstFile->count(); ++i) {
        if (lstFile->entry(i).compare(typed, Qt::CaseInsensitive) == 0) {
            lstFile->setCurrentRow(i);
            break;
        }
    }
    m_listGuard = false;
}

void frmSelFile::lstFile_Click() {
    if (m_listGuard)
        return;
    const int row = lstFile->currentRow();
    txtFile->setText(row < 0 ? QString() : lstFile->entry(row));
}

void frmSelFile::lstDir_Change() {
    lstFile->setFolder(lstDir->path());
    // The new folder may hold a file with the typed name, so the match is tried again.
    txtFile_Change();
}

void frmSelFile::txtFilter_Change() {
    const QString f = txtFilter->text().trimmed();
    m_filter = f.isEmpty() ? QStringLiteral("*.*") : f;
    if (lstFile->setPattern(m_filter))
        txtFile_Change();
}
