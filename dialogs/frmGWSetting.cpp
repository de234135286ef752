#include "frmGWSetting.h"

#include "PasswordBox.h"
#include "store/UnreadableSecrets.h"
#include "store/coConfig.h"
#include "ui/CenterForm.h"
#include "ui/DesignedFont.h"
#include "ui/TextFit.h"
#include "ui/Twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>

namespace {
const QString Gateway = QStringLiteral("Gateway");
}

frmGWSetting::frmGWSetting(ProgramPaths paths, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_paths(std::move(paths)) {
    setWindowTitle(QStringLiteral("短信网关连接参数"));
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    setFont(SongtiFont(10.5));
    setFixedSize(Twips::px(3915), Twips::px(2385));

    const QFont controlFont = SongtiFont(9);
    fraSetting = new QGroupBox(this);
    fraSetting->setGeometry(Twips::rect(90, 60, 3705, 1755));
    fraSetting->setFont(controlFont);

    const char* const captions[3] = {"网关地址：", "登录帐号：", "登录口令："};
    const int labelTops[3] = {330, 810, 1260};
    const int boxTops[3] = {270, 750, 1230};
    QLineEdit** boxes[3] = {&txtGW_Host, &txtGW_UID, &txtGW_PWD};
    const char* const boxNames[3] = {"txtGW_Host", "txtGW_UID", "txtGW_PWD"};
    for (int i = 0; i < 3; ++i) {
        lblCaption[i] = new QLabel(QString::fromUtf8(captions[i]), fraSetting);
        lblCaption[i]->move(Twips::px(180), Twips::px(labelTops[i]));
        lblCaption[i]->adjustSize();
        *boxes[i] = new QLineEdit(fraSetting);
        (*boxes[i])->setObjectName(QString::fromUtf8(boxNames[i]));
        (*boxes[i])->setGeometry(Twips::rect(1200, boxTops[i], 2325, 345));
    }
    showAsterisks(txtGW_PWD);
    // No gateway is built in: the box starts empty and says what it takes.
    txtGW_Host->setPlaceholderText(QStringLiteral("例如 127.0.0.1:8080"));

    cmdYES = new QPushButton(QStringLiteral("确定(&O)"), this);
    cmdYES->setObjectName(QStringLiteral("cmdYES"));
    cmdYES->setGeometry(Twips::rect(870, 1950, 1035, 315));
    cmdYES->setFont(controlFont);
    cmdESC = new QPushButton(QStringLiteral("取消(&C)"), this);
    cmdESC->setObjectName(QStringLiteral("cmdESC"));
    cmdESC->setGeometry(Twips::rect(2040, 1950, 1035, 315));
    cmdESC->setFont(controlFont);
    cmdYES->setAutoDefault(false);
    cmdESC->setAutoDefault(false);
    // Enter in any field confirms, as the operator expects of a settings dialog.
    cmdYES->setDefault(true);

    connect(cmdYES, &QPushButton::clicked, this, [this] {
        SaveSettings();
        accept();
    });
    // Esc reaches QDialog::reject as well, the same as this button.
    connect(cmdESC, &QPushButton::clicked, this, &QDialog::reject);

    // Captions and buttons whole where this machine's face draws them wider than the designed.
    TextFit::growAcross(this, TextFit::neededAcross(this));
    CenterForm(this);
    m_canceled = true;
    LoadSettings();
}

void frmGWSetting::showRefusal(const QString& reason) {
    if (!lblRefusal) {
        lblRefusal = new QLabel(this);
        lblRefusal->setObjectName(QStringLiteral("lblRefusal"));
        lblRefusal->setFont(SongtiFont(9));
        lblRefusal->setWordWrap(true);
        lblRefusal->setTextFormat(Qt::PlainText);
        QPalette red = lblRefusal->palette();
        red.setColor(QPalette::WindowText, QColor(0xC0, 0, 0));
        lblRefusal->setPalette(red);
    }
    lblRefusal->setText(reason);
    // Across the frame, as wide as the form has grown.
    const QRect frame(fraSetting->x(), Twips::px(60), fraSetting->width(), 0);
    const int height = lblRefusal->heightForWidth(frame.width());
    lblRefusal->setGeometry(frame.x(), frame.y(), frame.width(), height);
    // Everything designed moves down by the reason's lines; a second reason replaces the first.
    const int grow = height + Twips::px(60);
    const int delta = grow - m_refusalGrow;
    m_refusalGrow = grow;
    for (QWidget* w : {static_cast<QWidget*>(fraSetting), static_cast<QWidget*>(cmdYES),
                       static_cast<QWidget*>(cmdESC)})
        w->move(w->x(), w->y() + delta);
    setFixedSize(width(), this->height() + delta);
    lblRefusal->show();
    CenterForm(this);
}

void frmGWSetting::LoadSettings() {
    const coConfig config(m_paths);
    txtGW_Host->setText(config.LocalConfig(QStringLiteral("Host"), Gateway).trimmed());
    txtGW_UID->setText(config.LocalConfig(QStringLiteral("UID"), Gateway).trimmed());
    txtGW_PWD->setText(config.LocalConfig(QStringLiteral("PWD"), Gateway).trimmed());
    // A stored password this station cannot unprotect reads as empty: the box says why, in the
    // words the log-on's diagnostics use, and so does a reason above the fields, whole.
    m_unreadable = unreadableSecretsHint(m_paths.iniFile, Gateway);
    txtGW_PWD->setPlaceholderText(m_unreadable);
    txtGW_PWD->setToolTip(m_unreadable);
    if (!m_unreadable.isEmpty())
        showRefusal(m_unreadable);
}

void frmGWSetting::SaveSettings() {
    coConfig config(m_paths);
    // A write that did not take ends the save there: what was written stays, Canceled stays set.
    if (!config.setLocalConfig(QStringLiteral("Host"), Gateway, txtGW_Host->text().trimmed()) ||
        !config.setLocalConfig(QStringLiteral("PWD"), Gateway, txtGW_PWD->text().trimmed()) ||
        !config.setLocalConfig(QStringLiteral("UID"), Gateway, txtGW_UID->text().trimmed()))
        return;
    m_canceled = false;
}
