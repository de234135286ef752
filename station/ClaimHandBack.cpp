#include "ClaimHandBack.h"

#include "CounterTally.h"
#include "HeldResults.h"
#include "PartHost.h"
#include "StoreLink.h"
#include "common/Clock.h"
#include "station/send/ClaimSql.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "store/DispatcherSql.h"

#include <exception>

ClaimHandBack::ClaimHandBack(PartHost& host, const Clock& clock, const QString& iniFile,
                             StoreLink& store, HeldResults& held, CounterTally& tally)
    : m_host(host), m_clock(clock), m_store(store), m_held(held), m_tally(tally),
      m_journal(ClaimJournal::fileFor(iniFile)) {}

void ClaimHandBack::giveBackUnsubmitted() {
    const QVector<qint64> ids = m_journal.unsubmitted(m_clock.now());
    if (ids.isEmpty() || !m_store.isOpen())
        return;
    try {
        m_store.conn().Execute(ClaimSql::releaseClaims(ids));
        m_journal.forgetUnsubmitted();
    } catch (const std::exception& e) {
        m_host.diagnostic(QStringLiteral("claimed messages not given back (the upkeep returns "
                                         "them): ") +
                          failureText(e));
    }
}

void ClaimHandBack::takeBackLeftOver() {
    // Answers the last run had and did not write (killed while writing one, with the next
    // request out): written now, as held results are, not sent again; one the store does not
    // take yet is held with them rather than forgotten with the journal.
    const auto answers = m_journal.leftOverAnswers(m_clock.now());
    for (const auto& [msgId, rc] : answers) {
        try {
            m_store.conn().Execute(
                DispatcherSql::claimedOutcomeStatement(msgId, rc, m_store.engine()));
        } catch (const std::exception& e) {
            m_host.diagnostic(QStringLiteral("the gateway's result for message ") +
                              QString::number(msgId) + QStringLiteral(" could not be stored: ") +
                              failureText(e) + QStringLiteral("; it is kept and tried again"));
            m_held.holdOutcome(msgId, rc);
        }
    }
    if (!answers.isEmpty())
        m_tally.invalidate(); // counted afresh at the next showing
    QVector<qint64> ids = m_journal.leftOver(m_clock.now());
    // A result held is written, not sent again: those rows stay as they are.
    for (const qint64 id : m_held.outcomeIds())
        ids.removeAll(id);
    if (ids.isEmpty()) {
        m_journal.forgetLeftOver();
        return;
    }
    try {
        const int n = m_store.conn().run(ClaimSql::releaseClaims(ids), {}).numRowsAffected();
        m_journal.forgetLeftOver();
        if (n > 0)
            m_host.diagnostic(QStringLiteral("%1 message(s) claimed by the last run and not "
                                             "answered are pending again")
                                  .arg(n));
    } catch (const std::exception& e) {
        m_host.diagnostic(QStringLiteral("claims of the last run not given back yet: ") +
                          failureText(e));
    }
}
