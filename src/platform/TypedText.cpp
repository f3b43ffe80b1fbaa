/*
 * Reads the numbers, dates and IPv4 addresses a person types into dialogs, and writes the texts
 * the dialogs show for them. Every integer, hex and real read goes through numberBytes, which
 * drops spaces and turns the text into Latin-1 bytes. It then goes through a cscan scanner that
 * starts at position 0. readTypedInt32 and readDottedAddress are readTypedInteger with fixed
 * limits, and formatOneReal checks its format before handing it to snprintf under the "C" locale.
 */
#include "platform/TypedText.h"

#include "platform/CScan.h"
#include "platform/FixedText.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <optional>

namespace clipvane {
namespace {

// Numbers are read with every space removed, so that grouped numbers read back.
QByteArray numberBytes(const QString& text, qsizetype limit = -1)
{
    // `limit` cuts the text before the spaces are removed, so the spaces count towards it.
    QString compact = limit >= 0 ? text.left(limit) : text;
    compact.remove(QLatin1Char(' '));
    return compact.toLatin1();
}

} // namespace

qint64 readTypedInteger(const QString& text, qint64 low, qint64 high)
{
    const QByteArray bytes = numberBytes(text);
    qsizetype pos = 0;
    const std::optional<cscan::Digits> digits = cscan::scanDecimal(bytes, pos);
    if (!digits)
        return 0;
    if (!digits->negative)
        return digits->overflow || digits->magnitude > quint64(high) ? high
                                                                     : qint64(digits->magnitude);
    // The magnitude of `low` is computed in unsigned arithmetic so that the qint64 minimum has one
    // too. With low 0, as readDottedAddress passes, it is 0 and every negative text gives 0.
    const quint64 lowMagnitude = quint64(0) - quint64(low);
    if (digits->overflow || digits->magnitude >= lowMagnitude)
        return low;
    return -qint64(digits->magnitude);
}

qint32 readTypedInt32(const QString& text)
{
    return qint32(readTypedInteger(text, std::numeric_limits<qint32>::min(),
                                   std::numeric_limits<qint32>::max()));
}

qint32 readTypedHex(const QString& text)
{
    const QByteArray bytes = numberBytes(text, kTypedTextLimit);
    qsizetype pos = 0;
    return qint32(cscan::scanHex(bytes, pos).value_or(0));
}

double readTypedReal(const QString& text)
{
    QByteArray bytes = numberBytes(text);
    // "1 234,5" becomes "1234.5" before the scan, so a decimal comma reads like a point.
    bytes.replace(',', '.');
    qsizetype pos = 0;
    return cscan::scanReal(bytes, pos).value_or(0.0);
}

QString upperHexText(qint32 value)
{
    return QString::number(quint32(value), 16).toUpper();
}

QString formatGeneral15(double value)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString formatOneReal(const QString& format, double value)
{
    // Accepts one conversion with flags, at most three digits of width and of precision, an
    // optional "l" and a floating-point letter, with any text around it where each "%" is doubled.
    // "%.0f s" passes; "%d" and "%f %f" do not.
    static const QRegularExpression oneConversion(QStringLiteral(
        "^(?:[^%]|%%)*%[-+ #0]*[0-9]{0,3}(?:\\.[0-9]{0,3})?l?[fFeEgGaA](?:[^%]|%%)*$"));
    if (!oneConversion.match(format).hasMatch())
        return formatGeneral15(value);
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray fmt = format.toUtf8();
    // snprintf takes its decimal point from the thread's locale, so this thread runs under the "C"
    // locale for the call and gets its previous locale back right after.
    const locale_t previous = uselocale(cLocale);
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, fmt.constData(), value);
    uselocale(previous);
    if (n < 0)
        return formatGeneral15(value);
    // snprintf returns the length it would have written, which can exceed the buffer; the kept
    // output is then cut at 511 characters.
    return QString::fromUtf8(buffer, std::min<int>(n, int(sizeof buffer) - 1));
}

DottedDate readDottedDate(const QString& text)
{
    const QByteArray bytes = text.left(kTypedTextLimit).toLatin1();
    quint32 parts[3] = {0, 0, 0};
    qsizetype pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= bytes.size() || bytes[pos] != '.')
                break;
            ++pos;
        }
        const std::optional<quint64> part = cscan::scanUnsigned(bytes, pos);
        if (!part)
            break;
        parts[i] = quint32(*part);
    }
    return {parts[0], parts[1], parts[2]};
}

bool isValidDottedDate(const DottedDate& date)
{
    const bool none = date.day == 0 && date.month == 0 && date.year == 0;
    return none || (date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31 &&
                    date.year >= 1800 && date.year <= 2100);
}

quint32 readDottedAddress(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char('.'));
    quint32 address = 0;
    for (int i = 0; i < 4; ++i) {
        const QString field = i < fields.size() ? fields.at(i).trimmed() : QString();
        const qint64 value = readTypedInteger(field, 0, 255);
        address = (address << 8) | quint32(value);
    }
    return address;
}

QString dottedAddressText(quint32 address)
{
    QStringList fields;
    for (int shift = 24; shift >= 0; shift -= 8)
        fields.append(
            QString::number((address >> shift) & 0xFF).leftJustified(3, QLatin1Char(' ')));
    return fields.join(QLatin1Char('.'));
}

QString textInBuffer(const QString& text, int capacity)
{
    QString stored = cutText(text, capacity - 1);
    // One place is left for the buffer's terminator, and a high surrogate left at the end by the
    // cut is dropped.
    if (!stored.isEmpty() && stored.back().isHighSurrogate())
        stored.chop(1);
    return stored;
}

} // namespace clipvane
