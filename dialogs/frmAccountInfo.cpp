#include "frmAccountInfo.h"

#include "AccountPageAddress.h"
#include "PrivateAuthority.h"
#include "store/GatewayCAFile.h"
#include "ui/CenterForm.h"
#include "ui/DesignedFont.h"
#include "ui/Twips.h"

#include <QFontInfo>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSslCertificate>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <unistd.h>

void frmAccountInfo::prepareWebEngine() {
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void frmAccountInfo::growToContents(const QSize& contents) {
    const QRect screen = this->screen()->availableGeometry();
    // The frame of the window stays on the screen: a page taller than that scrolls after all.
    const int roomX = std::max(0, screen.width() - frameGeometry().width());
    const int roomY = std::max(0, screen.height() - frameGeometry().height());
    // The lower bound 0 means the window only grows, and the room above is held at 0 or more
    // because clamp needs an upper bound not below the lower. With a view 200 wide, contents of
    // 260 and room for 40, dx is 40 and the button moves 20.
    const int dx = std::clamp(contents.width() - webAccount->width(), 0, roomX);
    const int dy = std::clamp(contents.height() - webAccount->height(), 0, roomY);
    if (dx == 0 && dy == 0)
        return;
    setFixedSize(width() + dx, height() + dy);
    webAccount->resize(webAccount->width() + dx, webAccount->height() + dy);
    cmdExit->move(cmdExit->x() + dx / 2, cmdExit->y() + dy);
    CenterForm(this);
}

void frmAccountInfo::measurePage() {
    const QPointer<frmAccountInfo> self(this);
    webAccount->page()->runJavaScript(QStringLiteral("[document.documentElement.scrollWidth, "
                                                     "document.documentElement.scrollHeight]"),
                                      [self](const QVariant& result) {
                                          const QVariantList wh = result.toList();
                                          // A page torn down with the dialog answers with no
                                          // value, from inside the dialog's destructor: look
                                          // at the dialog only for a real answer.
                                          if (wh.size() != 2 || !self)
                                              return;
                                          const double zoom = self->webAccount->zoomFactor();
                                          self->growToContents(
                                              QSize(int(std::ceil(wh[0].toDouble() * zoom)),
                                                    int(std::ceil(wh[1].toDouble() * zoom))));
                                      });
}

void frmAccountInfo::useDesignedFace() {
    // The page names no face: Latin text in the browser's own serif sat off the Chinese labels'
    // baseline. Every text of the page in the designed face (or what stands in for it here).
    const QString face = QFontInfo(SongtiFont(10.5)).family();
    QWebEngineSettings* settings = webAccount->settings();
    for (const auto which : {QWebEngineSettings::StandardFont, QWebEngineSettings::SerifFont,
                             QWebEngineSettings::SansSerifFont})
        settings->setFontFamily(which, face);
}

frmAccountInfo::frmAccountInfo(ProgramPaths paths, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    prepareWebEngine();
    setWindowTitle(QStringLiteral("帐户资料"));
    setFont(SongtiFont(10.5));
    setFixedSize(Twips::px(4410), Twips::px(3480));

    webAccount = new QWebEngineView(this);
    webAccount->setObjectName(QStringLiteral("webAccount"));
    webAccount->setGeometry(Twips::rect(90, 120, 4215, 2715));
    useDesignedFace();
    cmdExit = new QPushButton(QStringLiteral("确定"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setGeometry(Twips::rect(1530, 2940, 1215, 375));
    cmdExit->setDefault(true);
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::accept);

    CenterForm(this);
    // The browser knows the system's authorities only; a gateway certificate that a private
    // authority (CAFile) signed is accepted when our own check of it passes, never otherwise.
    connect(webAccount->page(), &QWebEnginePage::certificateError, this,
            [caFile = GatewayCAFile(paths)](const QWebEngineCertificateError& error) {
                QWebEngineCertificateError e = error;
                QList<QByteArray> chain;
                for (const QSslCertificate& c : e.certificateChain())
                    chain << c.toDer();
                if (e.type() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
                    PrivateAuthority::vouchesFor(caFile, chain, e.url().host()))
                    e.acceptCertificate();
                else
                    e.rejectCertificate();
            });
    // The size the page reports is in device pixels where the desktop scales (a scale factor of
    // 2 doubled it, and the window filled the screen for a page of four lines): the page's own
    // measure, in CSS pixels, is taken instead.
    connect(webAccount->page(), &QWebEnginePage::contentsSizeChanged, this,
            [this] { measurePage(); });
    m_address = AccountPageAddress(paths);
    if (!m_address.isEmpty())
        webAccount->load(QUrl(m_address));
}
