#pragma once

#include "GatewayDefaults.h"
#include "HttpFetcher.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

class Clock;

/**
 * The link to the SMS gateway. Every operation reports three ways: its result, ErrNum/ErrMsg,
 * and OnErrorOccur. Requests are synchronous; signals are emitted before the member returns.
 */
class coSMSClient : public QObject {
    Q_OBJECT
public:
    /** Where requests go instead of HTTP: given an address, the reply (or GatewayFailure). */
    using Fetch = std::function<HttpFetcher::Reply(const QByteArray& url)>;

    explicit coSMSClient(const Clock& clock, QObject* parent = nullptr);
    /** The same client answering from `fetch` (tests and fuzzing: one reply per request). */
    coSMSClient(const Clock& clock, Fetch fetch, QObject* parent = nullptr);
    ~coSMSClient() override; // logs off

    /**
     * From now on requests go to `fetch` (another's session, say), or over the client's own
     * HTTP again when it is empty. Changed only while logged off.
     */
    void setFetch(Fetch fetch);

    /** 64-bit: after a submit, the gateway's number for the message. */
    qint64 ErrNum() const;
    QString ErrMsg() const;
    bool AutoMOCheck() const;
    void setAutoMOCheck(bool New_Value);
    qint32 MOMsgCount() const;

    qint32 CheckMOMsg(QString& sReceiveAddr, QString& sSourceAddr, QString& sContent,
                      QString& sReceiveTime, qint64& iSvrID);
    qint32 CheckMOMsg_VBS(QVariant& sReceiveAddr, QVariant& sSourceAddr, QVariant& sContent,
                          QVariant& dReceiveTime, QVariant& iSvrID);
    /** Above 0 the gateway's number for the message, which may pass 32 bits. */
    qint64 SubmitMsg(qint64 iMsgID, const QString& sDesAddr, const QString& sContent,
                     const QString& sExtAddr);
    /**
     * Sends the request of this submission now and returns without its answer; the SubmitMsg
     * call for the same message then takes that answer instead of asking again. The caller
     * writes the previous result while the gateway works on this one. Nothing changes ErrNum or
     * ErrMsg or raises a signal before that SubmitMsg. One request is on the wire at a time; a
     * second one sent ahead waits behind it and goes out the moment its answer is in. Any other
     * request of the client first waits for their answers and keeps them; SubmitMsg takes them
     * in the order sent. False, and nothing sent, for a message the checks refuse (its SubmitMsg
     * answers without a request) and while two wait for their SubmitMsg.
     */
    bool SubmitMsgAhead(qint64 iMsgID, const QString& sDesAddr, const QString& sContent,
                        const QString& sExtAddr);
    /**
     * Takes back a submission sent ahead that still waits behind another, unsent: true, and its
     * SubmitMsg would ask afresh. False once it has gone out; its SubmitMsg takes the answer.
     */
    /**
     * Told (on the client's transfer thread) of the result of each submission sent ahead as
     * soon as its answer is in, before the one behind it goes out.
     */
    void setAheadAnswerHook(std::function<void(qint64 iMsgID, qint64 rc)> hook);
    bool WithdrawAhead(qint64 iMsgID, const QString& sDesAddr, const QString& sContent,
                       const QString& sExtAddr);
    /**
     * Works out the request of this submission now, while the caller waits anyway, so that its
     * SubmitMsgAhead or SubmitMsg only sends it. Sends nothing; a log-on in between makes them
     * work it out afresh.
     */
    void PrepareSubmit(qint64 iMsgID, const QString& sDesAddr, const QString& sContent,
                       const QString& sExtAddr);
    qint32 Logon(const QString& sUID, const QString& sPWD, const QString& sServer);
    qint32 Logout();

    /** For hosts and tests: whether the automatic MO poll timer runs, and its interval. */
    bool isMOTimerActive() const;
    int moTimerInterval() const;
    /** Request time-outs (default GatewayConnectTimeoutMs / GatewayRequestTimeoutMs). */
    void setRequestTimeouts(int connectMs, int totalMs);
    /** PEM authorities trusted for an https gateway; empty: the system store. */
    void setCAFile(const QString& path);

signals:
    void OnNewMOMsg(qint32 iMOMsgCount);
    void OnReceiveMOMsg(const QString& sReceiveAddr, const QString& sSourceAddr,
                        const QString& sContent, const QString& sReceiveTime, qint64 iSvrID);
    void OnErrorOccur(qint32 iErrNum, const QString& sErrMsg);
    /** A reply of incoming messages that is not well-formed, as it came, before it is read
     * leniently (where it can be), so that it can be kept; also one holding messages that
     * cannot be read (a tag missing, a number beyond the gateway's width), once the others
     * have been handed out, so that those are not lost unseen. */
    void OnIllFormedReply(const QByteArray& body, const QString& why);

private:
    struct Impl;
    Impl* d; // the curl handle and MO records stay out of this header
};
