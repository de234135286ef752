#pragma once

#include "GatewayDefaults.h"

#include <QObject>
#include <QString>
#include <QVariant>

class Clock;

/**
 * The link to the SMS gateway. Every operation reports three ways: its result, ErrNum/ErrMsg,
 * and OnErrorOccur. Requests are synchronous; signals are emitted before the member returns.
 */
class coSMSClient : public QObject {
    Q_OBJECT
public:
    explicit coSMSClient(const Clock& clock, QObject* parent = nullptr);
    ~coSMSClient() override; // logs off

    qint32 ErrNum() const;
    QString ErrMsg() const;
    bool AutoMOCheck() const;
    void setAutoMOCheck(bool New_Value);
    qint32 MOMsgCount() const;

    qint32 CheckMOMsg(QString& sReceiveAddr, QString& sSourceAddr, QString& sContent,
                      QString& sReceiveTime, qint32& iSvrID);
    qint32 CheckMOMsg_VBS(QVariant& sReceiveAddr, QVariant& sSourceAddr, QVariant& sContent,
                          QVariant& dReceiveTime, QVariant& iSvrID);
    qint32 SubmitMsg(qint32 iMsgID, const QString& sDesAddr, const QString& sContent,
                     const QString& sExtAddr);
    qint32 Logon(const QString& sUID, const QString& sPWD,
                 const QString& sServer = QString::fromLatin1(DefaultGatewayHost));
    qint32 Logout();

    /** For hosts and tests: whether the automatic MO poll timer runs, and its interval. */
    bool isMOTimerActive() const;
    int moTimerInterval() const;
    /** Request time-outs (default GatewayConnectTimeoutMs / GatewayRequestTimeoutMs). */
    void setRequestTimeouts(int connectMs, int totalMs);

signals:
    void OnNewMOMsg(qint32 iMOMsgCount);
    void OnReceiveMOMsg(const QString& sReceiveAddr, const QString& sSourceAddr,
                        const QString& sContent, const QString& sReceiveTime, qint32 iSvrID);
    void OnErrorOccur(qint32 iErrNum, const QString& sErrMsg);

private:
    struct Impl;
    Impl* d; // the curl handle and MO records stay out of this header
};
