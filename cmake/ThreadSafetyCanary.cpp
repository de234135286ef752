// Compiled by cmake/ThreadSafetyCheck.cmake, once as it stands and once with CANARY_FAULT: the
// analysis must let the first through and stop the second, or the threads preset checks nothing.
#include "common/ThreadAnnotations.h"

class Canary {
public:
    int count() const EXCLUDES(m_lock) {
#if CANARY_FAULT
        return m_count;
#else
        const MutexLock held(m_lock);
        return m_count;
#endif
    }

private:
    mutable Mutex m_lock;
    int m_count GUARDED_BY(m_lock) = 0;
};

int canaryCount() {
    return Canary().count();
}
