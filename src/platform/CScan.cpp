#include "platform/CScan.h"

#include <QByteArray>

#include <cstdlib>
#include <limits>
#include <locale.h>

namespace clipvane::cscan {

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skipSpace(QByteArrayView text, qsizetype& pos)
{
    while (pos < text.size() && isCSpace(text[pos]))
        ++pos;
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Optional sign and decimal digits.
std::optional<Digits> scanDecimal(QByteArrayView text, qsizetype& pos)
{
    skipSpace(text, pos);
    qsizetype p = pos;
    Digits d;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        d.negative = text[p++] == '-';
    const qsizetype first = p;
    while (p < text.size() && isDigit(text[p])) {
        const quint64 digit = static_cast<quint64>(text[p] - '0');
        if (d.magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
            d.overflow = true;
        else if (!d.overflow)
            d.magnitude = d.magnitude * 10 + digit;
        ++p;
    }
    if (p == first)
        return std::nullopt;
    pos = p;
    return d;
}

// "%d": a long (64 bits) that saturates at its limits, stored into an int by keeping
// its low 32 bits.
std::optional<quint32> scanInt(QByteArrayView text, qsizetype& pos)
{
    const std::optional<Digits> d = scanDecimal(text, pos);
    if (!d)
        return std::nullopt;
    constexpr quint64 maxLong = quint64(std::numeric_limits<qint64>::max());
    quint64 bits;
    if (!d->negative)
        bits = d->overflow || d->magnitude > maxLong ? maxLong : d->magnitude;
    else
        bits = d->overflow || d->magnitude > maxLong + 1 ? maxLong + 1 : 0 - d->magnitude;
    return static_cast<quint32>(bits);
}

// "%u" (and the 64-bit decimal conversion): an unsigned long that saturates at its
// maximum; a minus sign negates modulo 2^64.
std::optional<quint64> scanUnsigned(QByteArrayView text, qsizetype& pos)
{
    const std::optional<Digits> d = scanDecimal(text, pos);
    if (!d)
        return std::nullopt;
    if (d->overflow)
        return std::numeric_limits<quint64>::max();
    return d->negative ? 0 - d->magnitude : d->magnitude;
}

// "%08X": at most 8 characters (sign and "0x" included) of a hexadecimal number.
std::optional<quint32> scanHex(QByteArrayView text, qsizetype& pos)
{
    constexpr int width = 8;
    skipSpace(text, pos);
    qsizetype p = pos;
    int used = 0;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p++] == '-';
        ++used;
    }
    // A "0x" prefix counts when a hexadecimal digit follows it within the width.
    if (used + 3 <= width && p + 2 < text.size() && text[p] == '0' &&
        (text[p + 1] == 'x' || text[p + 1] == 'X') && hexDigit(text[p + 2]) >= 0) {
        p += 2;
        used += 2;
    }
    quint32 value = 0;
    const qsizetype first = p;
    while (used < width && p < text.size() && hexDigit(text[p]) >= 0) {
        value = value * 16 + quint32(hexDigit(text[p]));
        ++p;
        ++used;
    }
    if (p == first)
        return std::nullopt;
    pos = p;
    return negative ? 0 - value : value;
}

// "%lf": a decimal, hexadecimal, infinite or NaN number, as strtod reads it in the "C"
// locale. Values out of range become infinite or zero, as strtod makes them. The text
// of a value of the record files ends at its first '<'.
std::optional<double> scanReal(QByteArrayView text, qsizetype& pos)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // A NUL-terminated copy: strtod stops at the first character that does not belong to
    // the number, so the copy ends at the first '<' at the latest.
    const QByteArrayView rest = text.sliced(pos);
    const qsizetype lt = rest.indexOf('<');
    const QByteArray copy = (lt >= 0 ? rest.first(lt) : rest).toByteArray();
    const char* begin = copy.constData();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale);
    if (end == begin)
        return std::nullopt;
    pos += end - begin;
    return value;
}

} // namespace clipvane::cscan
