// A value behind one mutex that can be poisoned: a holder that leaves the
// lock by an exception (an abnormal end, not an error answered as a value)
// marks it poisoned for the rest of the process, and every later locker sees it.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace qm {

inline constexpr auto kLockRetryPause = std::chrono::milliseconds(10);
inline constexpr auto kLockRetryLimit = std::chrono::milliseconds(200);

template <class T>
class Guarded {
public:
    class Locked {
    public:
        Locked(Guarded& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Locked(Locked&& other) noexcept = default;
        Locked& operator=(Locked&&) = delete;
        ~Locked() {
            if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
                owner_->poisoned_ = true;
            }
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }
        bool poisoned() const { return owner_->poisoned_; }

    private:
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    // Takes the lock whatever its state; the caller looks at poisoned().
    Locked lock() { return Locked(*this); }

    // Takes the lock, or nothing when it is poisoned (no waiting).
    std::optional<Locked> lock_unpoisoned() {
        Locked l(*this);
        if (l.poisoned()) return std::nullopt;
        return l;
    }

    // The retry rule: while the lock is poisoned, try again every 10 ms and
    // give up once more than 200 ms have passed since the first try.
    std::optional<Locked> lock_retrying() {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            {
                Locked l(*this);
                if (!l.poisoned()) return l;
                if (std::chrono::steady_clock::now() - start > kLockRetryLimit) return std::nullopt;
            }
            std::this_thread::sleep_for(kLockRetryPause);
        }
    }

    // Test seam: marks the lock as if a holder had failed inside it.
    void poison_for_test() {
        std::lock_guard<std::mutex> g(mutex_);
        poisoned_ = true;
    }
    void clear_poison_for_test() {
        std::lock_guard<std::mutex> g(mutex_);
        poisoned_ = false;
    }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

}  // namespace qm
