#pragma once
// Number formatting with the rules of the C printf formats ("%05.2f", "%6.2f", "%.2f")
// in the "C" locale, whatever locale the process runs with: a period as the decimal
// separator, correct rounding of the binary value (0.125 gives "0.12"). The desktop
// application runs with the user's locale, whose decimal comma must never reach a file
// or a text the system formats.

#include <QByteArray>
#include <QString>

namespace clipvane {

// printf's "%<width>.<precision>f"; `zeroPad` gives "%0<width>.<precision>f".
QByteArray formatFixedBytes(double value, int width, int precision, bool zeroPad = false);

// A C cast of a double to a 32-bit unsigned number, as the formats of the files use it:
// toward zero, modulo 2^32 (a negative value wraps); NaN and values beyond the 64-bit
// range give 0.
quint32 truncToU32(double value);

inline QString formatFixed(double value, int width, int precision, bool zeroPad = false)
{
    return QString::fromLatin1(formatFixedBytes(value, width, precision, zeroPad));
}

} // namespace clipvane
