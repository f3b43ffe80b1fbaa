#pragma once
// Result: what an operation gives back — its value, or the reason it failed, in Czech, as
// the user is to read it. One shape for the code that reports a failure to a person, so a
// caller cannot take a value that is not there or drop a reason on the way.

#include <QString>

#include <optional>
#include <utility>

namespace clipvane {

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    static Result failed(QString reason) { return Result(std::nullopt, std::move(reason)); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // The value; only when ok().
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    // Why it failed; empty when ok().
    const QString& reason() const { return m_reason; }

private:
    Result(std::nullopt_t, QString reason) : m_reason(std::move(reason)) {}

    std::optional<T> m_value;
    QString m_reason;
};

// A result without a value: done, or the reason it was not.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    static Result failed(QString reason)
    {
        Result result;
        result.m_failed = true;
        result.m_reason = std::move(reason);
        return result;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& reason() const { return m_reason; }

private:
    bool m_failed = false;
    QString m_reason;
};

} // namespace clipvane
