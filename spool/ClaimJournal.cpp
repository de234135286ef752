#include "ClaimJournal.h"

#include "BesideSettings.h"
#include "store/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

QString ClaimJournal::fileFor(const QString& iniFile) {
    return besideSettings(iniFile, QStringLiteral(".claims"));
}

ClaimJournal::ClaimJournal(QString file) : m_file(std::move(file)) {
    // Never a FIFO (it would hold the start for good) nor a link someone else placed.
    QString why;
    const int fd = RegularFile::open(m_file, O_RDONLY, 0, why);
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return;
    // "MsgID claim-ms" per claimed row, "= MsgID rc" per answer; a line cut short by a kill is
    // skipped.
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (!line.endsWith('\n'))
            break;
        const QList<QByteArray> parts = line.trimmed().split(' ');
        bool idOk = false, msOk = false;
        if (parts.size() == 3 && parts[0] == "=") {
            const Answer a{parts[1].toLongLong(&idOk), parts[2].toLongLong(&msOk)};
            if (idOk && msOk)
                m_leftAnswers.append(a);
            continue;
        }
        if (parts.size() != 2)
            continue;
        const Row r{parts[0].toLongLong(&idOk), parts[1].toLongLong(&msOk)};
        if (idOk && msOk)
            m_leftOver.append(r);
    }
}

ClaimJournal::~ClaimJournal() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void ClaimJournal::claimed(const QVector<qint64>& msgIds, const QDateTime& when) {
    const MutexLock held(m_lock);
    // Rows of earlier slices still on the wire stay named; answered ones are in their rows, and
    // one too old to give back (the pass gave it back itself) is no longer this station's.
    const qint64 ms = when.toMSecsSinceEpoch();
    m_slice.removeIf([&](const Row& r) REQUIRES(m_lock) {
        return m_answeredIds.contains(r.msgId) || ms - r.claimedMs >= TakeBackSecs * 1000LL;
    });
    m_answers.clear();
    m_answeredIds.clear();
    m_slice.reserve(m_slice.size() + msgIds.size());
    for (qint64 id : msgIds)
        m_slice.append({id, ms});
    write();
}

void ClaimJournal::answered(qint64 msgId, qint64 rc) {
    const MutexLock held(m_lock);
    if (m_answeredIds.contains(msgId))
        return;
    m_answeredIds.insert(msgId);
    m_answers.append({msgId, rc});
    append("= " + QByteArray::number(msgId) + ' ' + QByteArray::number(rc) + '\n');
}

QVector<qint64> ClaimJournal::young(const QVector<Row>& rows, const QDateTime& now) {
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QVector<qint64> out;
    for (const Row& r : rows)
        if (nowMs - r.claimedMs < TakeBackSecs * 1000LL)
            out.append(r.msgId);
    return out;
}

QVector<qint64> ClaimJournal::unsubmitted(const QDateTime& now) const {
    const MutexLock held(m_lock);
    QVector<Row> open;
    for (const Row& r : m_slice)
        if (!m_answeredIds.contains(r.msgId))
            open.append(r);
    return young(open, now);
}

void ClaimJournal::forgetUnsubmitted() {
    const MutexLock held(m_lock);
    const qsizetype before = m_slice.size();
    m_slice.removeIf([&](const Row& r)
                         REQUIRES(m_lock) { return !m_answeredIds.contains(r.msgId); });
    if (m_slice.size() != before)
        write();
}

QVector<qint64> ClaimJournal::leftOver(const QDateTime& now) const {
    QVector<qint64> ids = young(m_leftOver, now);
    for (const Answer& a : m_leftAnswers)
        if (a.rc >= 0)
            ids.removeAll(a.msgId);
    return ids;
}

QVector<QPair<qint64, qint64>> ClaimJournal::leftOverAnswers(const QDateTime& now) const {
    const QVector<qint64> ids = young(m_leftOver, now);
    QVector<QPair<qint64, qint64>> out;
    for (const Answer& a : m_leftAnswers)
        if (a.rc >= 0 && ids.contains(a.msgId))
            out.append({a.msgId, a.rc});
    return out;
}

void ClaimJournal::forgetLeftOver() {
    const MutexLock held(m_lock);
    if (m_leftOver.isEmpty() && m_leftAnswers.isEmpty())
        return;
    m_leftOver.clear();
    m_leftAnswers.clear();
    write();
}

void ClaimJournal::write() {
    // Rows left by the last run stay named until they have been given back.
    QByteArray text;
    text.reserve((m_leftOver.size() + m_slice.size()) * 24);
    for (const QVector<Row>* rows : {&m_leftOver, &m_slice})
        for (const Row& r : *rows)
            text += QByteArray::number(r.msgId) + ' ' + QByteArray::number(r.claimedMs) + '\n';
    for (const QVector<Answer>* answers : {&m_leftAnswers, &m_answers})
        for (const Answer& a : *answers)
            text += "= " + QByteArray::number(a.msgId) + ' ' + QByteArray::number(a.rc) + '\n';
    if (m_fd < 0) {
        if (text.isEmpty() && !QFileInfo::exists(m_file))
            return; // a station that never claims needs no file
        QString why;
        m_fd = RegularFile::open(m_file, O_RDWR | O_CREAT, 0600, why);
        if (m_fd < 0)
            return; // the claims then go back by the upkeep, as without a journal
    }
    // Whole lines only: a reader stops at a line without its end.
    m_size = 0;
    if (::ftruncate(m_fd, 0) != 0)
        return;
    append(text);
}

void ClaimJournal::append(const QByteArray& text) {
    if (m_fd < 0)
        return;
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(m_fd, text.constData() + done,
                                   static_cast<size_t>(text.size() - done), m_size + done);
        if (n <= 0)
            return;
        done += n;
    }
    m_size += done;
}
