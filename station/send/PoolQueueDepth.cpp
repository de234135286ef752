#include "PoolQueueDepth.h"

#include "gateway/GatewaySessionPool.h"

#include <algorithm>
#include <cmath>

namespace {
// A quarter more than the last writes needed: the next may take a little longer.
constexpr double Margin = 1.25;
// Each group lets a long write fade by this much, so that one slow commit does not keep the
// queue deep for the rest of the pass.
constexpr double WriteFade = 0.9;
// Weight of the newest group in the answer rate.
constexpr double RateWeight = 0.25;
} // namespace

int PoolQueueDepth::afterGroup(long long answers, double sinceLastMs, double writeMs,
                               int sessions) {
    const double rate = static_cast<double>(answers) / std::max(sinceLastMs, 0.01);
    m_answersPerMs =
        m_answersPerMs < 0 ? rate : (1 - RateWeight) * m_answersPerMs + RateWeight * rate;
    m_writeMs = std::max(writeMs, m_writeMs * WriteFade);
    const double meanwhile = m_answersPerMs * m_writeMs * Margin;
    const double perSession = 1 + std::ceil(meanwhile / std::max(1, sessions));
    return static_cast<int>(
        std::clamp(perSession, 1.0, static_cast<double>(GatewaySessionPool::MaxQueueDepth)));
}
