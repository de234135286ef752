#include "frmPrompt.h"

#include "ui/CenterForm.h"
#include "ui/DesignedFont.h"
#include "ui/StayInView.h"
#include "ui/TextFit.h"
#include "ui/Twips.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace {
// The most characters after the name that still go with it onto its line.
constexpr qsizetype ShortEnd = 3;
} // namespace

frmPrompt::frmPrompt(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::Tool | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("确认"));
    setModal(true);
    setFont(SongtiFont(9));

    lblPrompt = new QLabel(QStringLiteral("确定要重发所有失败的记录吗？"), this);
    lblPrompt->setFont(SongtiFont(10.5));
    lblPrompt->setWordWrap(true);
    lblPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cmdYES = new QPushButton(QStringLiteral("确定(&O)"), this);
    cmdYES->setDefault(true);
    cmdESC = new QPushButton(QStringLiteral("取消(&C)"), this);
    placeDesigned();
    StayInView(this);

    connect(cmdYES, &QPushButton::clicked, this, [this] {
        m_answer = true;
        accept();
    });
    connect(cmdESC, &QPushButton::clicked, this, &QDialog::reject);
}

void frmPrompt::placeDesigned() {
    setFixedSize(Twips::px(3705), Twips::px(1725));
    lblPrompt->setGeometry(Twips::rect(300, 450, 3135, 555));
    cmdYES->setGeometry(Twips::rect(900, 1260, 1035, 345));
    cmdESC->setGeometry(Twips::rect(2070, 1260, 1035, 345));
}

void frmPrompt::fitText() {
    placeDesigned();
    // Where this machine's face draws the question wider than the designed one, the form grows
    // with it, so that the question breaks where it was designed to.
    TextFit::growAcross(this, TextFit::neededAcross(this));
    // The product's name in 【】 is not broken across lines: wider still, where it would be. A
    // short end after it ("吗？") stays with it rather than on a line of its own.
    const QString text = lblPrompt->text();
    const qsizetype open = text.indexOf(u'【');
    qsizetype close = text.indexOf(u'】', open + 1);
    if (close > open && text.size() - (close + 1) <= ShortEnd)
        close = text.size() - 1;
    if (open >= 0 && close > open) {
        const int inner = lblPrompt->contentsRect().width();
        const int wider =
            TextFit::widthKeepingWhole(lblPrompt->font(), text, inner, open, close + 1) - inner;
        if (wider > 0) {
            lblPrompt->resize(lblPrompt->width() + wider, lblPrompt->height());
            for (QPushButton* b : {cmdYES, cmdESC})
                b->move(b->x() + wider / 2, b->y());
            setFixedWidth(width() + wider);
        }
    }
    const int extra = lblPrompt->heightForWidth(lblPrompt->width()) - lblPrompt->height();
    if (extra > 0) {
        lblPrompt->resize(lblPrompt->width(), lblPrompt->height() + extra);
        for (QPushButton* b : {cmdYES, cmdESC})
            b->move(b->x(), b->y() + extra);
        setFixedHeight(height() + extra);
    }
}

bool frmPrompt::Prompt(const QString& sPrompt) {
    m_answer = false;
    lblPrompt->setText(sPrompt);
    fitText();
    CenterForm(this);
    exec();
    return m_answer;
}

void frmPrompt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus on cancel: a focused button takes Enter and Space, so a hasty key declines.
    cmdESC->setFocus(Qt::ActiveWindowFocusReason);
}
