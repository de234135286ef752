#include "frmSelPath.h"

#include "FolderList.h"
#include "ui/DesignedFont.h"
#include "ui/Twips.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

frmSelPath::Memory frmSelPath::s_memory;

frmSelPath::frmSelPath(ProgramPaths paths, QWidget* parent, const Clock* clock)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_paths(std::move(paths)), m_clock(clock) {
    // Static, so the pointer kept in m_clock stays valid; a clock passed in is not owned and must
    // outlive the dialog.
    static const SystemClock systemClock;
    if (!m_clock)
        m_clock = &systemClock;
    setWindowTitle(QStringLiteral("请选择文件夹"));
    setFont(SongtiFont(9));

    lstDir = new FolderList(this);
    lstDir->setObjectName(QStringLiteral("lstDir"));
    lstDir->setFixedSize(Twips::px(3600), Twips::px(3255));
    cmdOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* box = new QVBoxLayout(this);
    box->addWidget(lstDir);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    box->addLayout(buttons);
    box->setSizeConstraint(QLayout::SetFixedSize);

    connect(lstDir, &FolderList::released, this, [this] { lstDir_MouseUp(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmSelPath::SelectPath(std::optional<QString> OriPath) {
    if (OriPath)
        m_path = *OriPath;
    Form_Load();
    exec();
}

void frmSelPath::ForgetPlace() {
    s_memory = Memory();
}

void frmSelPath::done(int result) {
    // OK, Cancel and the close button all end here, so the place is kept whichever way the picker
    // closes.
    s_memory.place.remember(this);
    QDialog::done(result);
}

void frmSelPath::Form_Load() {
    adjustSize();
    s_memory.place.place(this);
    m_selected = false;
    // Results are relative to the program folder, so a relative start is as well.
    if (!lstDir->setPath(m_paths.programFolder))
        lstDir->setPath(QDir::currentPath());
    if (!m_path.isEmpty())
        lstDir->setPath(m_path.startsWith(QLatin1Char('/'))
                            ? m_path
                            : m_paths.programFolder + QLatin1Char('/') + m_path);
    m_fullPath = lstDir->path();
}

void frmSelPath::cmdOK_Click() {
    m_fullPath = lstDir->path();
    // Only a whole leading program folder becomes "."; a folder that merely shares its
    // spelling (/opt/app2 beside /opt/app) stays a full path.
    const QString& prog = m_paths.programFolder;
    if (!prog.isEmpty() && m_fullPath == prog)
        m_path = QStringLiteral(".");
    else if (!prog.isEmpty() && m_fullPath.startsWith(prog + QLatin1Char('/')))
        m_path = m_fullPath.mid(prog.size() + 1);
    else
        m_path = m_fullPath;
    m_selected = true;
    accept();
}

void frmSelPath::lstDir_MouseUp() {
    Memory& m = s_memory;
    const float now = static_cast<float>(m_clock->now().time().msecsSinceStartOfDay()) / 1000.0f;
    if (m.lastClickTime != 0) {
        // Time of day restarts at midnight: clicks at 86399.8 and 0.3 are 0.5 s apart, still a
        // quick pair.
        const float since =
            now >= m.lastClickTime ? now - m.lastClickTime : 86400.0f - m.lastClickTime + now;
        m.clickCount = since < 1.0f ? m.clickCount + 1 : 1;
    } else {
        m.clickCount = 1;
    }
    m.lastClickTime = now;

    const int row = lstDir->highlightedIndex();
    const QString highlighted = lstDir->entryPath(row);
    // Speed alone does not confirm: the previous click must have left this same folder in
    // lastConfirmed.
    if (m.clickCount >= 2 && !highlighted.isEmpty() && highlighted == m.lastConfirmed) {
        cmdOK_Click();
        return;
    }
    m.lastConfirmed = highlighted == lstDir->path() ? lstDir->path() : QString();
}
