#pragma once
// Scanning numbers with the rules of the C library's formatted input in the "C" locale,
// whatever locale the process runs with: "%d", "%u", "%08X" and "%lf", as the record
// files and the older project form are read. Each scanner starts at `pos`, skips
// leading blanks as scanf does, advances `pos` past the number, and returns nothing
// (leaving `pos`) when no number is there.

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace clipvane::cscan {

bool isCSpace(char c);
void skipSpace(QByteArrayView text, qsizetype& pos);

// Optional sign and decimal digits.
struct Digits {
    bool negative = false;
    quint64 magnitude = 0;
    bool overflow = false; // the magnitude does not fit 64 bits
};
std::optional<Digits> scanDecimal(QByteArrayView text, qsizetype& pos);

// "%d": a long (64 bits) that saturates at its limits, stored into an int by keeping its
// low 32 bits.
std::optional<quint32> scanInt(QByteArrayView text, qsizetype& pos);
// "%u": an unsigned long that saturates at its maximum; a minus sign negates modulo 2^64.
std::optional<quint64> scanUnsigned(QByteArrayView text, qsizetype& pos);
// "%08X": at most 8 characters (sign and "0x" included) of a hexadecimal number.
std::optional<quint32> scanHex(QByteArrayView text, qsizetype& pos);
// "%lf": what strtod reads; the text of a value ends at its first '<'.
std::optional<double> scanReal(QByteArrayView text, qsizetype& pos);

} // namespace clipvane::cscan
