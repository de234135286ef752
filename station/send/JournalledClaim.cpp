/*
 * Wraps a claim strategy so that the MsgIDs of each slice reach the journal before the caller gets
 * the rows. The inner claim has already committed by then.
 */
#include "JournalledClaim.h"

#include "spool/ClaimJournal.h"

namespace {

/** Records each slice its strategy claims before the pass can submit any of it. */
class RecordingClaim final : public ClaimStrategy {
public:
    RecordingClaim(std::unique_ptr<ClaimStrategy> inner, ClaimJournal& journal)
        : m_inner(std::move(inner)), m_journal(journal) {}

    bool bounded() const override { return m_inner->bounded(); }

protected:
    QVector<ClaimedRow> claimRows(Connection& conn, int limit, const QDateTime& now,
                                  QVector<UnreadableRow>&) override {
        // Calls the public claim(), so conflict retries and the inner strategy's own callbacks run
        // there; unreadable rows are reported through it and not through the parameter here.
        QVector<ClaimedRow> rows = m_inner->claim(conn, limit, now);
        QVector<qint64> ids;
        ids.reserve(rows.size());
        for (const ClaimedRow& r : rows)
            ids.append(r.iMsgID);
        m_journal.claimed(ids, now);
        return rows;
    }

private:
    std::unique_ptr<ClaimStrategy> m_inner;
    // Held by reference: the journal must outlive this strategy.
    ClaimJournal& m_journal;
};

} // namespace

std::unique_ptr<ClaimStrategy> journalled(std::unique_ptr<ClaimStrategy> claim,
                                          ClaimJournal& journal) {
    return std::make_unique<RecordingClaim>(std::move(claim), journal);
}
