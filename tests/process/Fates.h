/*
 * Compares the MTSMS table with the submissions the gateway simulators recorded, to show whether
 * each row went out exactly once. Submissions are first tallied per MsgID, then each row is
 * matched against its tally and its CurrStatu, and the result is rendered as one line of text.
 */
#pragma once

#include "store/Connection.h"
#include "store/Recordset.h"
#include "tools/GatewaySimulator.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

/** Each row's fate, per MsgID: the table against what the gateways took. */
struct Fates {
    // These counts overlap and need not add up to `rows`: a row with CurrStatu 0 that no gateway
    // took is both lost and pending, while one taken once but still at -1 is only claimed.
    int rows = 0, once = 0, twice = 0, lost = 0, claimed = 0, pending = 0, refused = 0;
    int ghosts = 0; ///< MsgIDs the gateway took that no row has
    std::vector<std::string> twiceIds, lostIds, claimedIds;

    static std::string list(const std::vector<std::string>& ids) {
        if (ids.empty())
            return {};
        std::string out = " (MsgID ";
        // Caps the list at 20 ids; with 21, the first 20 are followed by ",...".
        for (std::size_t i = 0; i < ids.size() && i < 20; ++i)
            out += (i ? "," : "") + ids[i];
        return out + (ids.size() > 20 ? ",...)" : ")");
    }
    /** The counts, the MsgIDs sent twice, lost or left claimed beside theirs. */
    std::string summary() const {
        using std::to_string;
        return "rows=" + to_string(rows) + " sent-once=" + to_string(once) +
               " sent-twice=" + to_string(twice) + list(twiceIds) + " lost=" + to_string(lost) +
               list(lostIds) + " left-claimed=" + to_string(claimed) + list(claimedIds) +
               " pending=" + to_string(pending) + " refused=" + to_string(refused) +
               " sent-without-row=" + to_string(ghosts);
    }
    static Fates of(Connection& c, const std::vector<const GatewaySimulator*>& sims) {
        // One tally across all simulators, so a row taken once by each of two gateways counts 2
        // and is reported as sent twice.
        std::map<std::string, int> per;
        for (const GatewaySimulator* s : sims)
            for (const auto& sub : s->submitted())
                ++per[sub.msgId];
        return of(c, std::move(per));
    }
    /** The table against `per`, how often the gateways took each MsgID. */
    static Fates of(Connection& c, std::map<std::string, int> per) {
        Fates f;
        Recordset rs;
        rs.Open(QStringLiteral("SELECT MsgID,CurrStatu FROM MTSMS ORDER BY MsgID"), c);
        if (rs.Eof())
            return f;
        // Indexed by column first, then row: cols[0] holds the MsgIDs, cols[1] the statuses.
        const QVector<QVector<QVariant>> cols = rs.GetRows();
        for (qsizetype i = 0; i < cols[0].size(); ++i) {
            const std::string id = std::to_string(cols[0][i].toLongLong());
            const int status = cols[1][i].toInt();
            const auto it = per.find(id);
            const int n = it == per.end() ? 0 : it->second;
            // Matched ids leave the map, so what remains after the loop has no row; `n` is read
            // beforehand because erasing invalidates `it`.
            if (it != per.end())
                per.erase(it);
            ++f.rows;
            if (n == 0) {
                ++f.lost;
                f.lostIds.push_back(id);
            } else if (n > 1) {
                ++f.twice;
                // MsgID 7 taken three times is listed as "7x3".
                f.twiceIds.push_back(id + "x" + std::to_string(n));
            } else if (status == 1) {
                ++f.once;
            }
            if (status == -1) {
                ++f.claimed;
                f.claimedIds.push_back(id);
            }
            f.pending += status == 0;
            f.refused += status > 1;
        }
        f.ghosts = static_cast<int>(per.size());
        return f;
    }
};
