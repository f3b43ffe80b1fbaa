#include "platform/CFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace clipvane {

QByteArray formatFixedBytes(double value, int width, int precision, bool zeroPad)
{
    // The largest double in fixed notation has 309 digits before the point.
    char digits[400];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, precision);
    const QByteArrayView text(digits, result.ptr - digits);
    const qsizetype padding = std::max<qsizetype>(0, width - text.size());
    QByteArray out;
    out.reserve(text.size() + padding);
    if (zeroPad && std::isfinite(value)) {
        // Zeros go after the sign; inf and nan are padded with blanks, as printf does.
        const bool negative = text.startsWith('-');
        if (negative)
            out.append('-');
        out.append(QByteArray(padding, '0'));
        out.append(negative ? text.sliced(1) : text);
    } else {
        out.append(QByteArray(padding, ' '));
        out.append(text);
    }
    return out;
}

quint32 truncToU32(double value)
{
    if (std::isnan(value) || value >= 9.2e18 || value <= -9.2e18)
        return 0;
    return static_cast<quint32>(static_cast<qint64>(value));
}

} // namespace clipvane
