#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

/*
 * Lock rules the compiler checks. Built by clang with -Wthread-safety (the `threads` preset), a
 * field GUARDED_BY a mutex read or written without it held, a function that REQUIRES a mutex
 * called without it, or one that EXCLUDES it called with it held, is a warning there (an error
 * in that preset). Other compilers see the plain std::mutex and nothing of the rules.
 *
 * The analysis knows a mutex by the expression that names it (`m_lock`, `d->lock`): a field of
 * one object cannot name the lock of another that guards it. Such state lives beside its lock
 * instead (the session pool keeps its sessions' shared state in its own `states`).
 */
#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

/** A type whose objects are locks (`name` appears in the warnings: "mutex"). */
#define CAPABILITY(name) THREAD_ANNOTATION(capability(name))
/** A type whose objects hold a lock from their construction to their destruction. */
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
/** A field read only with `x` held, and written only with it held exclusively. */
#define GUARDED_BY(x) THREAD_ANNOTATION(guarded_by(x))
/** A pointer whose target is guarded by `x` (the pointer itself is not). */
#define PT_GUARDED_BY(x) THREAD_ANNOTATION(pt_guarded_by(x))
/** The caller holds these locks, and still holds them when the function returns. */
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
/** The caller must not hold these locks: the function takes them itself. */
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
/** The function takes these locks (none named: the object itself) and returns holding them. */
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
/** The function lets go of these locks (none named: the object itself). */
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
/** The function holds the locks afterwards exactly when it returns its first argument. */
#define TRY_ACQUIRE(...) THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
/** The function returns a reference to lock `x`. */
#define RETURN_CAPABILITY(x) THREAD_ANNOTATION(lock_returned(x))
/** The function's body is not checked (what it does is out of the analysis's reach). */
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION(no_thread_safety_analysis)

/** A std::mutex the analysis knows as a lock. */
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_native.lock(); }
    void unlock() RELEASE() { m_native.unlock(); }

private:
    friend class CondVar;
    std::mutex m_native;
};

/** A std::timed_mutex the analysis knows as a lock. */
class CAPABILITY("mutex") TimedMutex {
public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    void lock() ACQUIRE() { m_native.lock(); }
    void unlock() RELEASE() { m_native.unlock(); }
    /** Waits up to `wait` for the lock; true when it is held. */
    bool tryLockFor(std::chrono::milliseconds wait) TRY_ACQUIRE(true) {
        return m_native.try_lock_for(wait);
    }

private:
    std::timed_mutex m_native;
};

/** Tells a MutexLock that it is handed a lock the caller holds already (after a try-lock). */
struct AdoptLock {};
inline constexpr AdoptLock adoptLock{};

/** Holds `mutex` for its life, as std::lock_guard. */
template <class M> class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(M& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    /** Takes over `mutex`, already held by the caller. */
    MutexLock(M& mutex, AdoptLock) REQUIRES(mutex) : m_mutex(mutex) {}
    ~MutexLock() RELEASE() { m_mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    M& m_mutex;
};

/** Holds `mutex` from its construction, as std::unique_lock: may let it go and take it again. */
class SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~UniqueLock() RELEASE() {
        if (m_held)
            m_mutex.unlock();
    }
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() ACQUIRE() {
        m_mutex.lock();
        m_held = true;
    }
    void unlock() RELEASE() {
        m_held = false;
        m_mutex.unlock();
    }

private:
    Mutex& m_mutex;
    bool m_held = true;
};

/**
 * A std::condition_variable that waits with a Mutex held. A predicate's lambda that reads guarded
 * fields says so: `[this]() REQUIRES(m_lock) { return m_done; }`; it is called with the lock held.
 */
class CondVar {
public:
    void notifyOne() { m_native.notify_one(); }
    void notifyAll() { m_native.notify_all(); }

    /** Lets `mutex` go until woken (or spuriously), then takes it again. */
    void wait(Mutex& mutex) REQUIRES(mutex) {
        Adopted held(mutex);
        m_native.wait(held.lock);
    }
    /** As wait(); false once `deadline` has passed. */
    template <class Clock, class Duration>
    bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
        REQUIRES(mutex) {
        Adopted held(mutex);
        return m_native.wait_until(held.lock, deadline) == std::cv_status::no_timeout;
    }

    // The waits with a predicate are not checked inside: `done` names the caller's lock, which
    // the analysis cannot match with `mutex` here. The call is checked against REQUIRES(mutex),
    // and the lambda's body against its own REQUIRES.

    /** Waits until `done()` holds. */
    template <class Predicate>
    void wait(Mutex& mutex, Predicate done) REQUIRES(mutex) NO_THREAD_SAFETY_ANALYSIS {
        while (!done())
            wait(mutex);
    }
    /** Waits until `done()` holds or `deadline` has passed; `done()` at the end. */
    template <class Clock, class Duration, class Predicate>
    bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline,
                   Predicate done) REQUIRES(mutex) NO_THREAD_SAFETY_ANALYSIS {
        while (!done())
            if (!waitUntil(mutex, deadline))
                return done();
        return true;
    }
    /** Waits until `done()` holds or `wait` has passed; `done()` at the end. */
    template <class Rep, class Period, class Predicate>
    bool waitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& wait, Predicate done)
        REQUIRES(mutex) {
        return waitUntil(mutex, std::chrono::steady_clock::now() + wait, std::move(done));
    }

private:
    /** The native lock of a Mutex the caller holds, for the wait alone. */
    struct Adopted {
        explicit Adopted(Mutex& mutex) : lock(mutex.m_native, std::adopt_lock) {}
        ~Adopted() { lock.release(); }
        std::unique_lock<std::mutex> lock;
    };

    std::condition_variable m_native;
};
