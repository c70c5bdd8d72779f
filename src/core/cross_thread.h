#pragma once
#include <QMetaObject>
#include <QObject>
#include <utility>

// Work handed to another thread's event loop. Qt's event queue orders everything the posting
// thread did before the call ahead of the call itself, but Qt is not built for ThreadSanitizer,
// so under it that order is invisible and every hand-off would read as a race; these state it.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PENWICK_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define PENWICK_THREAD_SANITIZER 1
#endif

#ifdef PENWICK_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace cross_thread {

// What this thread wrote so far is seen by whoever calls received(token) after this.
inline void handed_over(const void *token)
{
#ifdef PENWICK_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(token));
#else
    Q_UNUSED(token);
#endif
}

inline void received(const void *token)
{
#ifdef PENWICK_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(token));
#else
    Q_UNUSED(token);
#endif
}

// Marks the spot where a posted call's captures end. Moved into place last (it is the last
// capture), it states everything written so far, the captures included; the call states its
// arrival on the same address before touching any capture, and its end after. The call may be
// destroyed on the posting thread (Qt counts its references): being the last capture, the mark
// is destroyed first and states that too.
class HandoffMark
{
public:
    HandoffMark() = default;
    HandoffMark(HandoffMark &&) noexcept { handed_over(this); }
    HandoffMark(const HandoffMark &) noexcept { handed_over(this); }
    HandoffMark &operator=(const HandoffMark &) = delete;
    ~HandoffMark() { received(this); }
    void arrived() const { received(this); }
    void finished() const { handed_over(this); }
};

// Runs fn on receiver's thread, after everything the calling thread did before this call. A call
// whose receiver is gone first never runs.
template <typename Fn>
void post(QObject *receiver, Fn fn)
{
#ifdef PENWICK_THREAD_SANITIZER
    QMetaObject::invokeMethod(
        receiver,
        [fn = std::move(fn), mark = HandoffMark()]() mutable {
            mark.arrived();
            fn();
            mark.finished();
        },
        Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
#endif
}

} // namespace cross_thread
