#pragma once
// Numbers, dates and addresses as a person types them into a dialog, and the texts the
// dialogs show for them. Reading forgives what typing leaves behind: spaces (so grouped
// numbers read back), a decimal comma, trailing characters that are not part of the
// number. Every form is the "C" locale's, whatever locale the process runs with.

#include <QString>
#include <QtGlobal>

namespace clipvane {

// Hexadecimal and date texts are read up to this many characters.
inline constexpr int kTypedTextLimit = 255;

// A decimal integer with an optional sign, every space removed first; reading stops at
// the first other character, a text without leading digits gives 0 and a value beyond
// [low, high] gives the nearer limit.
qint64 readTypedInteger(const QString& text, qint64 low, qint64 high);
// The same within the 32-bit range.
qint32 readTypedInt32(const QString& text);
// "%X" of at most kTypedTextLimit characters, spaces removed; 0 when it does not parse.
qint32 readTypedHex(const QString& text);
// A real number by the C library's rules, spaces removed and "," read as "."; 0.0 without
// a number.
double readTypedReal(const QString& text);

// "%X" of the value's 32 bits.
QString upperHexText(qint32 value);
// printf's "%.15g".
QString formatGeneral15(double value);
// `format`, a printf format for one double (e.g. "%.1lf" or "%.0f s"). A format that is
// not exactly one floating-point conversion gives "%.15g", so that a wrong format can
// never read beyond its one argument.
QString formatOneReal(const QString& format, double value);

// A date typed as "d.m.y" (read with "%u.%u.%u"); the parts that are missing are 0.
struct DottedDate {
    quint32 day = 0;
    quint32 month = 0;
    quint32 year = 0;
};
DottedDate readDottedDate(const QString& text);
// Day 1–31 (no day-of-month check), month 1–12 and year 1800–2100, or all three 0 (no
// date).
bool isValidDottedDate(const DottedDate& date);

// An IPv4 address typed as four dotted fields, the first in the highest byte: an empty
// field reads as 0, a value above 255 as 255.
quint32 readDottedAddress(const QString& text);
// Each field without leading zeros, padded with blanks to three places ("1  .2  .3  .4  ").
QString dottedAddressText(quint32 address);

// The text as a buffer of `capacity` characters keeps it: capacity - 1 characters at
// most, never the first half of a surrogate pair without its second half.
QString textInBuffer(const QString& text, int capacity);

} // namespace clipvane
