#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

/// An expected failure: a domain ("gif", "http", "sqlite"), a lowercase message and an optional
/// code (an HTTP status, an SQLite code, or a code the design gives such as -999).
struct Error {
    std::string domain;
    std::string message;
    int code {0};

    std::string description() const { return domain.empty() ? message : domain + ": " + message; }
};

/// Why a caller drops a Result: a text written at the call, never empty, so that every dropped
/// outcome names its reason where it can be found and checked (the build refuses an empty one).
class IgnoreReason {
public:
    consteval IgnoreReason(const char* why)
        : m_why(why) {
        // Not a constant expression, so an empty reason does not compile.
        if (why == nullptr || *why == '\0') throw "a dropped Result names its reason";
    }
    const char* text() const { return m_why; }

private:
    const char* m_why;
};

/// A value or an Error; shaped like std::expected so it can be swapped for it later.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value)) { }
    Result(Error error)
        : m_storage(std::in_place_index<1>, std::move(error)) { }

    bool hasValue() const { return m_storage.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & {
        assert(hasValue() && "value() of a failed Result");
        return std::get<0>(m_storage);
    }
    const T& value() const& {
        assert(hasValue() && "value() of a failed Result");
        return std::get<0>(m_storage);
    }
    T&& value() && {
        assert(hasValue() && "value() of a failed Result");
        return std::get<0>(std::move(m_storage));
    }
    T valueOr(T fallback) const { return hasValue() ? std::get<0>(m_storage) : std::move(fallback); }
    /// Drops the outcome on purpose; `why` says why the caller has nothing to do with a failure
    /// (for example: the callee logged it, and the next start tries again).
    void ignore(IgnoreReason why) const { static_cast<void>(why); }

    const Error& error() const {
        assert(!hasValue() && "error() of a successful Result");
        return std::get<1>(m_storage);
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, Error> m_storage;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_failed(true) { }

    bool hasValue() const { return !m_failed; }
    explicit operator bool() const { return hasValue(); }
    const Error& error() const {
        assert(m_failed && "error() of a successful Result");
        return m_error;
    }
    /// Drops the outcome on purpose; `why` says why the caller has nothing to do with a failure.
    void ignore(IgnoreReason why) const { static_cast<void>(why); }

private:
    Error m_error;
    bool m_failed {false};
};

inline Error makeError(std::string domain, std::string message, int code = 0) {
    return Error {std::move(domain), std::move(message), code};
}
