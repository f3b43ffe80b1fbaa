#include "platform/NumberFormat.h"

#include "platform/CFormat.h"

namespace clipvane {
namespace {

// Inserts a space before index i whenever 0 < i < n and n - i is a multiple of three,
// where n is the number of leading characters that take part in the grouping.
QString grouped(const QByteArray& text, qsizetype n, int capacity)
{
    QString out;
    out.reserve(text.size() + n / 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && i < n && (n - i) % 3 == 0)
            out += QLatin1Char(' ');
        out += QLatin1Char(text.at(i));
    }
    const qsizetype limit = capacity > 0 ? capacity - 1 : 0;
    if (out.size() > limit)
        out.truncate(limit);
    return out;
}

} // namespace

QString formatGrouped0(double value, int capacity)
{
    const QByteArray text = formatFixedBytes(value, 0, 0);
    return grouped(text, text.size(), capacity);
}

QString formatGrouped2(double value)
{
    const QByteArray text = formatFixedBytes(value, 0, 2);
    // The two decimals and the point stay out of the grouping ("inf" and "nan" have no
    // point; they are short enough that nothing is inserted either way).
    return grouped(text, text.size() - 3, kGroupedCapacity);
}

} // namespace clipvane
