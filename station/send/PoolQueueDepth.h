#pragma once

/**
 * How many submissions wait in the gateway sessions' queue for each session
 * (GatewaySessionPool::setQueueDepth): as many as the sessions answer while the station's thread
 * writes a group of results, so that they go on sending through a slow commit (a synchronous
 * standby takes several milliseconds) instead of sitting idle once their one waiting row is out.
 * A slow gateway answers few in that time: its queue stays at one per session, so a claimed row
 * never waits in it much longer than before.
 */
class PoolQueueDepth {
public:
    /**
     * The depth per session after a group of `answers` came, `sinceLastMs` after the group
     * before it, and took `writeMs` to write, for `sessions` sessions.
     */
    int afterGroup(long long answers, double sinceLastMs, double writeMs, int sessions);

private:
    double m_answersPerMs = -1; ///< smoothed; below 0 until the first group
    double m_writeMs = 0;       ///< the longest recent write, fading
};
