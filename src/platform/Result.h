#pragma once
// Result: what an operation gives back — its value, or why it failed: the kind of the
// failure (for callers that branch on it) and the reason in Czech, as the user is to read
// it. The one shape of every operation that can fail and whose caller decides, so a caller
// cannot take a value that is not there or drop a reason on the way.
//
// `Kind` is an enum of the failures a caller tells apart (SftpFailure, for example); where
// no caller branches, the default Failure::Failed is the only kind.

#include <QString>

#include <optional>
#include <utility>

namespace clipvane {

// The kind of a failure nobody branches on.
enum class Failure { Failed };

template <class T, class Kind = Failure> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    static Result failed(QString reason) { return Result(Kind{}, std::move(reason)); }
    static Result failed(Kind kind, QString reason) { return Result(kind, std::move(reason)); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // The value; only when ok().
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T* operator->() const { return &*m_value; }
    T* operator->() { return &*m_value; }
    // The kind of the failure; only when !ok().
    Kind kind() const { return m_kind; }
    // Why it failed; empty when ok().
    const QString& reason() const { return m_reason; }

private:
    Result(Kind kind, QString reason) : m_kind(kind), m_reason(std::move(reason)) {}

    std::optional<T> m_value;
    Kind m_kind{};
    QString m_reason;
};

// A result without a value: done, or the kind and reason it was not.
template <class Kind> class [[nodiscard]] Result<void, Kind> {
public:
    Result() = default;
    static Result failed(QString reason) { return failed(Kind{}, std::move(reason)); }
    static Result failed(Kind kind, QString reason)
    {
        Result result;
        result.m_failed = true;
        result.m_kind = kind;
        result.m_reason = std::move(reason);
        return result;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    Kind kind() const { return m_kind; }
    const QString& reason() const { return m_reason; }

private:
    bool m_failed = false;
    Kind m_kind{};
    QString m_reason;
};

} // namespace clipvane
