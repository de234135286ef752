#pragma once

#include "Connection.h"
#include "DbError.h"

#include <QRandomGenerator>
#include <chrono>
#include <thread>

/**
 * Runs `work` (one transaction, or one statement on its own) again as a whole while it loses to
 * another transaction's commit (DbError::lostToAnotherCommit), at most `tries` times in all; any
 * other failure, and the last conflict, go on to the caller. A transaction `work` left open is
 * rolled back before the next try (the server has ended it already). Each try waits a few
 * milliseconds first, at random and longer each time: two stations that claim the same oldest
 * rows at the same moment would otherwise meet again on every try, the same one losing each time.
 */
template <class Work>
auto againOnConflict(Connection& conn, int tries, Work&& work) -> decltype(work()) {
    for (int tried = 1;; ++tried) {
        try {
            return work();
        } catch (const DbError& e) {
            if (!e.lostToAnotherCommit() || tried >= tries)
                throw;
            conn.RollbackTrans();
            std::this_thread::sleep_for(
                std::chrono::microseconds(QRandomGenerator::global()->bounded(1000 * 2 * tried)));
        }
    }
}

/** Tries of a claim or a group of results that lost to another commit, before it fails. */
inline constexpr int ConflictTries = 20;
