// thelib/base: results, JSON, logging, texts and Unicode, regular expressions, worker
// pools, descriptors, bounded whole-file reads, byte-order readers. Includes no other
// folder of the program.
//
// Errors are values: every fallible operation answers a Result carrying either
// its value or one message text. A module whose callers tell its failures
// apart by kind answers its own error type instead (Result<T, E>); QM_TRY and
// QM_CHECK carry either.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qm {

struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The message text, or the error value of a module's own error type.
    const auto& error() const {
        if constexpr (std::is_same_v<E, Error>) return std::get<1>(v_).message;
        else return std::get<1>(v_);
    }
    E take_error() && { return std::get<1>(std::move(v_)); }

    T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : err_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const auto& error() const {
        if constexpr (std::is_same_v<E, Error>) return err_.message;
        else return err_;
    }
    E take_error() && { return std::move(err_); }

private:
    E err_{};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace qm

#define QM_CONCAT_INNER(a, b) a##b
#define QM_CONCAT(a, b) QM_CONCAT_INNER(a, b)

// QM_TRY(auto x, expr): binds the value of a Result or returns its error.
#define QM_TRY(decl, expr) QM_TRY_IMPL(QM_CONCAT(qm_try_, __LINE__), decl, expr)
#define QM_TRY_IMPL(tmp, decl, expr)                     \
    auto tmp = (expr);                                   \
    if (!tmp.ok()) return std::move(tmp).take_error();   \
    decl = std::move(tmp).value()

// QM_CHECK(expr): returns the error of a Status (or any Result) on failure.
#define QM_CHECK(expr) QM_CHECK_IMPL(QM_CONCAT(qm_chk_, __LINE__), expr)
#define QM_CHECK_IMPL(tmp, expr) \
    do {                         \
        auto tmp = (expr);       \
        if (!tmp.ok()) return std::move(tmp).take_error(); \
    } while (0)
