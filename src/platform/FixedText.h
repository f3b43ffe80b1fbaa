#pragma once
// FixedText<Capacity>: a text field of a record with the capacity of the file formats.
//
// The records of the system carry texts of a fixed capacity (260 for a path, 100 for
// a description, ...), of which capacity - 1 characters are usable. A FixedText keeps
// that rule wherever a value is stored: a longer text is cut, never between the two
// halves of a surrogate pair, so every record stays within what its files can hold.

#include <QString>

namespace clipvane {

// Cuts `text` to at most `maxChars` UTF-16 units without splitting a surrogate pair.
inline QString cutText(const QString& text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype n = maxChars < 0 ? 0 : maxChars;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

template <int Capacity> class FixedText {
    static_assert(Capacity >= 1, "a text field holds at least its terminator");

public:
    static constexpr int capacity = Capacity;
    static constexpr int maxLength = Capacity - 1;

    FixedText() = default;
    FixedText(const QString& text) : m_text(cutText(text, maxLength)) {}
    FixedText(const char16_t* text) : FixedText(QString::fromUtf16(text)) {}

    FixedText& operator=(const QString& text)
    {
        m_text = cutText(text, maxLength);
        return *this;
    }

    const QString& str() const { return m_text; }
    operator const QString&() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    qsizetype size() const { return m_text.size(); }
    void clear() { m_text.clear(); }

    friend bool operator==(const FixedText& a, const FixedText& b) { return a.m_text == b.m_text; }
    friend bool operator==(const FixedText& a, const QString& b) { return a.m_text == b; }

private:
    QString m_text;
};

} // namespace clipvane
