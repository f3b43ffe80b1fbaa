#include "library/XmlRecord.h"

#include "platform/CScan.h"
#include "platform/SystemReason.h"

#include <QBuffer>
#include <QFile>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <optional>

namespace clipvane {
namespace {

using namespace cscan;

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// An element name holds at most this many characters; a longer one matches nothing.
constexpr qsizetype kTagLimit = 98;

template <class T> void storeLow(void* field, quint64 value)
{
    const T narrow = static_cast<T>(value);
    std::memcpy(field, &narrow, sizeof(T));
}

// Stores the low `size` bytes of `value`; false for a size the format does not know.
bool storeInteger(void* field, quint32 size, quint64 value)
{
    switch (size) {
    case 1:
        storeLow<quint8>(field, value);
        return true;
    case 2:
        storeLow<quint16>(field, value);
        return true;
    case 4:
        storeLow<quint32>(field, value);
        return true;
    case 8:
        storeLow<quint64>(field, value);
        return true;
    default:
        return false;
    }
}

template <class T> quint64 loadAs(const void* field)
{
    T value;
    std::memcpy(&value, field, sizeof(T));
    return value;
}

// The unsigned value of the bits of an integer field of `size` bytes.
std::optional<quint64> loadInteger(const void* field, quint32 size)
{
    switch (size) {
    case 1:
        return loadAs<quint8>(field);
    case 2:
        return loadAs<quint16>(field);
    case 4:
        return loadAs<quint32>(field);
    case 8:
        return loadAs<quint64>(field);
    default:
        return std::nullopt;
    }
}

bool isHexSize(quint32 size)
{
    return size == 1 || size == 2 || size == 4;
}

// ---------------------------------------------------------------------------------------
// Value texts.

QByteArray unsignedText(quint64 value)
{
    return QByteArray::number(value);
}

// "%0Nu" of a value passed as an int: a negative 16-bit year shows as its 32-bit
// unsigned value, as the C library prints it.
QByteArray paddedText(qint64 value, int width)
{
    return QByteArray::number(static_cast<quint32>(value)).rightJustified(width, '0');
}

QByteArray hexText(quint64 value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
}

QByteArray realText(double value, int decimals)
{
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QByteArray("0");
    return QByteArray(buffer, result.ptr - buffer);
}

QByteArray dateText(qint16 year, quint16 month, quint16 day)
{
    return paddedText(year, 4) + '-' + paddedText(month, 2) + '-' + paddedText(day, 2);
}

// A text field is written up to its first NUL, with the five XML entities; line breaks
// stay as they are.
QByteArray escapedText(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const QByteArray utf8 = (nul >= 0 ? QStringView(text).first(nul) : QStringView(text)).toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 16);
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Replaces the five entities by their characters in one pass from the left; any other
// "&" sequence stays. Working on the UTF-8 bytes is the same as working on the
// characters, because no byte of a multi-byte sequence is ASCII.
QByteArray unescapedText(const QByteArray& text)
{
    if (!text.contains('&'))
        return text;
    static constexpr struct {
        const char* entity;
        char character;
    } entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    QByteArray out;
    out.reserve(text.size());
    const QByteArrayView view(text);
    for (qsizetype i = 0; i < view.size();) {
        if (view[i] == '&') {
            bool replaced = false;
            for (const auto& e : entities) {
                if (view.sliced(i).startsWith(QByteArrayView(e.entity))) {
                    out += e.character;
                    i += qsizetype(std::strlen(e.entity));
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out += view[i++];
    }
    return out;
}

// Cuts UTF-8 bytes to at most `limit` bytes without leaving half a character.
void cutUtf8(QByteArray& bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return;
    qsizetype cut = limit;
    // Step back over continuation bytes to the start of the character at the cut.
    for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80;
         ++k)
        --cut;
    bytes.truncate(cut);
}

// The element name that starts at `from`: the characters up to the next '>' or the end
// of the line. Empty when there is none or when it is longer than kTagLimit.
QByteArrayView scanTag(QByteArrayView line, qsizetype from)
{
    if (from >= line.size())
        return {};
    const QByteArrayView rest = line.sliced(from);
    const void* gt = std::memchr(rest.data(), '>', size_t(rest.size()));
    const qsizetype length = gt ? static_cast<const char*>(gt) - rest.data() : rest.size();
    if (length > kTagLimit)
        return {};
    return rest.first(length);
}

bool tagEquals(QByteArrayView scanned, const char* tag)
{
    return tag && !scanned.isEmpty() && scanned == QByteArrayView(tag);
}

qsizetype rowCount(const FieldDesc* table)
{
    qsizetype n = 0;
    if (table) {
        while (table[n].type != FIELD_END)
            ++n;
    }
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Opening and closing.

XmlRecordFile::XmlRecordFile() = default;

XmlRecordFile::~XmlRecordFile()
{
    if (m_atomicFile)
        m_atomicFile->cancelWriting();
}

Result<void> XmlRecordFile::openWrite(const QString& path, WriteAccess access)
{
    static_cast<void>(close()); // whatever was open before is let go
    auto atomicFile = std::make_unique<AtomicFile>(path, access);
    if (!atomicFile->open(QIODevice::WriteOnly))
        return openFailed(atomicFile->errorString());
    m_atomicFile = atomicFile.get();
    m_ownDevice = std::move(atomicFile);
    m_device = m_ownDevice.get();
    m_writing = true;
    writeRaw(kDeclaration);
    return {};
}

Result<void> XmlRecordFile::openWrite(QIODevice& device)
{
    static_cast<void>(close());
    if (!device.isWritable())
        return openFailed(QStringLiteral("soubor není otevřen pro zápis"));
    m_device = &device;
    m_writing = true;
    writeRaw(kDeclaration);
    return {};
}

Result<void> XmlRecordFile::openRead(const QString& path)
{
    static_cast<void>(close());
    auto file = std::make_unique<QFile>(path);
    errno = 0;
    if (!file->open(QIODevice::ReadOnly)) {
        const int error = errno;
        return openFailed(fileReason(*file, error, QStringLiteral("soubor nelze otevřít")));
    }
    m_ownDevice = std::move(file);
    m_device = m_ownDevice.get();
    return {};
}

Result<void> XmlRecordFile::openRead(QIODevice& device)
{
    static_cast<void>(close());
    if (!device.isReadable())
        return openFailed(QStringLiteral("soubor není otevřen pro čtení"));
    m_device = &device;
    return {};
}

Result<void> XmlRecordFile::openFailed(const QString& reason)
{
    m_openFailed = true;
    m_openError = reason;
    return Result<void>::failed(reason);
}

Result<void> XmlRecordFile::close()
{
    Result<void> closed;
    if (m_openFailed) {
        closed = Result<void>::failed(m_openError);
    } else if (m_writing) {
        if (m_atomicFile) {
            if (m_writeFailed) {
                // Discarded; the reason is the failed write's, not the discarding's.
                closed = Result<void>::failed(m_atomicFile->errorString());
                m_atomicFile->cancelWriting();
            } else if (!m_atomicFile->commit()) {
                closed = Result<void>::failed(m_atomicFile->errorString());
            }
        } else if (m_writeFailed) {
            const QString reason = systemReasonFromText(m_device->errorString());
            closed = Result<void>::failed(reason.isEmpty() ? QStringLiteral("soubor nelze zapsat")
                                                           : reason);
        }
    }
    m_atomicFile = nullptr;
    m_ownDevice.reset();
    m_device = nullptr;
    m_writing = false;
    m_writeFailed = false;
    m_openFailed = false;
    m_openError.clear();
    m_level = 0;
    m_line.clear();
    return closed;
}

// ---------------------------------------------------------------------------------------
// Writing.

void XmlRecordFile::writeRaw(const QByteArray& bytes)
{
    if (!m_device || !m_writing || m_writeFailed)
        return;
    if (m_device->write(bytes) != bytes.size())
        m_writeFailed = true;
}

void XmlRecordFile::writeLine(const char* tag, const QByteArray& value)
{
    QByteArray line(m_level, '\t');
    line += '<';
    line += tag;
    line += '>';
    line += value;
    line += "</";
    line += tag;
    line += ">\r\n";
    writeRaw(line);
}

void XmlRecordFile::writeDocument(std::span<const RootEntry> roots)
{
    m_level = 0;
    for (const RootEntry& root : roots) {
        if (!root.tag)
            break;
        writeRecordAt(root.tag, root.table, root.record);
    }
}

void XmlRecordFile::writeRecordAt(const char* tag, const FieldDesc* table, const void* record)
{
    writeRaw(QByteArray(m_level, '\t') + '<' + tag + ">\r\n");
    ++m_level;
    const qsizetype rows = rowCount(table);
    for (qsizetype i = 0; i < rows; ++i)
        writeField(table[i], record);
    m_level = qMax(0, m_level - 1);
    writeRaw(QByteArray(m_level, '\t') + "</" + tag + ">\r\n");
}

void XmlRecordFile::writeField(const FieldDesc& row, const void* record)
{
    if (!row.tag)
        return;
    const FieldAccess& a = row.access;
    switch (row.type) {
    case FIELD_STRING:
    case FIELD_WSTRING:
        if (a.text)
            writeLine(row.tag, escapedText(a.text(record, 0)));
        break;
    case FIELD_STRINGS:
    case FIELD_WSTRINGS:
        if (a.text) {
            for (quint32 i = 0; i < row.count; ++i)
                writeLine(row.tag, escapedText(a.text(record, i)));
        }
        break;
    case FIELD_UINT:
        if (a.constElement) {
            if (const auto value = loadInteger(a.constElement(record, 0), row.size))
                writeLine(row.tag, unsignedText(*value));
        }
        break;
    case FIELD_HEX:
        if (a.constElement && isHexSize(row.size))
            writeLine(row.tag, hexText(*loadInteger(a.constElement(record, 0), row.size)));
        break;
    case FIELD_HEXES:
        if (a.constElement && isHexSize(row.size)) {
            for (quint32 i = 0; i < row.count; ++i)
                writeLine(row.tag, hexText(*loadInteger(a.constElement(record, i), row.size)));
        }
        break;
    case FIELD_REAL2:
    case FIELD_REAL4:
    case FIELD_REAL8:
        if (a.constElement) {
            const int decimals = row.type == FIELD_REAL2 ? 2 : row.type == FIELD_REAL4 ? 4 : 8;
            writeLine(row.tag,
                      realText(*static_cast<const double*>(a.constElement(record, 0)), decimals));
        }
        break;
    case FIELD_DATE4:
        if (a.constElement) {
            const auto& d = *static_cast<const XmlDate4*>(a.constElement(record, 0));
            writeLine(row.tag, dateText(d.year, d.month, d.day));
        }
        break;
    case FIELD_DATE:
        if (a.constElement) {
            const auto& d = *static_cast<const XmlDate*>(a.constElement(record, 0));
            writeLine(row.tag, dateText(d.year, d.month, d.day));
        }
        break;
    case FIELD_TIMESTAMP:
        if (a.constElement) {
            const auto& t = *static_cast<const XmlTimestamp*>(a.constElement(record, 0));
            writeLine(row.tag, dateText(t.year, t.month, t.day) + ' ' + paddedText(t.hour, 2) +
                                   ':' + paddedText(t.minute, 2) + ':' + paddedText(t.second, 2) +
                                   '.' + paddedText(t.fraction, 2));
        }
        break;
    case FIELD_RECORDS:
        if (a.constElement && row.sub) {
            for (quint32 i = 0; i < row.count; ++i)
                writeRecordAt(row.tag, row.sub, a.constElement(record, i));
        }
        break;
    case FIELD_LIST:
        if (a.constElement && a.listCount && row.sub) {
            const quint32 n = a.listCount(record);
            for (quint32 i = 0; i < n; ++i)
                writeRecordAt(row.tag, row.sub, a.constElement(record, i));
        }
        break;
    case FIELD_LIST_SIZE:
        if (a.listCount)
            writeLine(row.tag, unsignedText(a.listCount(record)));
        break;
    default:
        // A type code the format does not know: nothing is written.
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Reading.

bool XmlRecordFile::nextLine()
{
    if (!m_device || m_writing) {
        m_line.truncate(0);
        return false;
    }
    // Up to kLineLimit bytes or the line feed. The buffer grows with the lines it meets
    // (most are short) and keeps its allocation from line to line.
    qsizetype length = 0;
    for (;;) {
        const qsizetype want = qMin(kLineLimit - length, qMax<qsizetype>(256, length));
        m_line.resize(length + want + 1);
        const qint64 n = m_device->readLine(m_line.data() + length, want + 1);
        if (n <= 0)
            break;
        length += n;
        // readLine stops before `want` bytes only at a line feed or at the end.
        if (n < want || m_line[length - 1] == '\n' || length >= kLineLimit)
            break;
    }
    m_line.truncate(length);
    if (length == 0)
        return false;
    // A line is text up to its first NUL, as the files' C-string records always were.
    const qsizetype nul = m_line.indexOf('\0');
    if (nul >= 0)
        m_line.truncate(nul);
    return true;
}

void XmlRecordFile::readDocument(std::span<const RootEntry> roots)
{
    while (nextLine()) {
        if (m_line.endsWith('\n'))
            m_line.chop(1);
        // A top-level element starts in column 0.
        if (m_line.isEmpty() || m_line[0] != '<')
            continue;
        const QByteArrayView tag = scanTag(m_line, 1);
        for (const RootEntry& root : roots) {
            if (!root.tag)
                break;
            if (tagEquals(tag, root.tag)) {
                readRecordNested(root.tag, root.table, root.record, 1);
                break;
            }
        }
    }
}

void XmlRecordFile::readRecordAt(const char* tag, const FieldDesc* table, void* record)
{
    readRecordNested(tag, table, record, 1);
}

void XmlRecordFile::readRecordNested(const QByteArray& tag, const FieldDesc* table, void* record,
                                     int depth)
{
    const qsizetype rows = rowCount(table);
    // Elements of each array row filled so far during this record.
    QVarLengthArray<quint32, 32> filled(rows);
    std::fill(filled.begin(), filled.end(), 0u);
    const QByteArray closing = '/' + tag;

    while (nextLine()) {
        const qsizetype lt = m_line.indexOf('<');
        if (lt < 0)
            continue;
        const QByteArrayView name = scanTag(m_line, lt + 1);
        if (name.startsWith("?xml"))
            continue;
        if (!name.isEmpty() && name == QByteArrayView(closing))
            return;
        const qsizetype gt = m_line.indexOf('>');
        if (gt < 0)
            continue;
        qsizetype index = -1;
        for (qsizetype i = 0; i < rows; ++i) {
            if (tagEquals(name, table[i].tag)) {
                index = i;
                break;
            }
        }
        if (index < 0)
            continue;

        const FieldDesc& row = table[index];
        const FieldAccess& a = row.access;
        const qsizetype valueStart = gt + 1;
        const QByteArrayView value = QByteArrayView(m_line).sliced(valueStart);
        qsizetype pos = 0;
        switch (row.type) {
        case FIELD_STRING:
        case FIELD_WSTRING:
            if (a.setText)
                a.setText(record, 0, readText(valueStart));
            break;
        case FIELD_STRINGS:
        case FIELD_WSTRINGS:
            if (a.setText && filled[index] < row.count)
                a.setText(record, filled[index]++, readText(valueStart));
            break;
        case FIELD_UINT:
            if (a.element) {
                if (row.size == 1 || row.size == 2 || row.size == 4)
                    storeInteger(a.element(record, 0), row.size, scanInt(value, pos).value_or(0));
                else if (row.size == 8)
                    storeInteger(a.element(record, 0), 8, scanUnsigned(value, pos).value_or(0));
            }
            break;
        case FIELD_HEX:
            if (a.element && isHexSize(row.size))
                storeInteger(a.element(record, 0), row.size, scanHex(value, pos).value_or(0));
            break;
        case FIELD_HEXES:
            if (a.element && isHexSize(row.size) && filled[index] < row.count)
                storeInteger(a.element(record, filled[index]++), row.size,
                             scanHex(value, pos).value_or(0));
            break;
        case FIELD_REAL2:
        case FIELD_REAL4:
        case FIELD_REAL8:
            if (a.element) {
                if (const std::optional<double> real = scanReal(value, pos))
                    *static_cast<double*>(a.element(record, 0)) = *real;
            }
            break;
        case FIELD_DATE4:
        case FIELD_DATE:
        case FIELD_TIMESTAMP:
            if (a.element) {
                // "%u-%u-%u" (and " %u:%u:%u.%u"): the parts are read in order up to the
                // first that does not scan; that one and those after it become 0.
                const int parts = row.type == FIELD_TIMESTAMP ? 7 : 3;
                static constexpr char separators[] = {'-', '-', ' ', ':', ':', '.'};
                quint32 v[7] = {};
                for (int i = 0; i < parts; ++i) {
                    if (i > 0) {
                        const char sep = separators[i - 1];
                        if (sep == ' ')
                            skipSpace(value, pos);
                        else if (pos < value.size() && value[pos] == sep)
                            ++pos;
                        else
                            break;
                    }
                    const std::optional<quint64> part = scanUnsigned(value, pos);
                    if (!part)
                        break;
                    v[i] = static_cast<quint32>(*part);
                }
                void* target = a.element(record, 0);
                if (row.type == FIELD_DATE4) {
                    auto& d = *static_cast<XmlDate4*>(target);
                    d.year = qint16(v[0]);
                    d.month = quint8(v[1]);
                    d.day = quint8(v[2]);
                } else if (row.type == FIELD_DATE) {
                    auto& d = *static_cast<XmlDate*>(target);
                    d.year = qint16(v[0]);
                    d.month = quint16(v[1]);
                    d.day = quint16(v[2]);
                } else {
                    auto& t = *static_cast<XmlTimestamp*>(target);
                    t.year = qint16(v[0]);
                    t.month = quint16(v[1]);
                    t.day = quint16(v[2]);
                    t.hour = quint16(v[3]);
                    t.minute = quint16(v[4]);
                    t.second = quint16(v[5]);
                    t.fraction = v[6];
                }
            }
            break;
        case FIELD_RECORDS:
            // With every element filled (or nested too deep) the occurrence is not read
            // as a record: its inner lines meet this table.
            if (a.element && row.sub && filled[index] < row.count && depth < kDepthLimit)
                readRecordNested(row.tag, row.sub, a.element(record, filled[index]++), depth + 1);
            break;
        case FIELD_LIST:
            // Only existing elements are filled; the list is never grown here.
            if (a.element && a.listCount && row.sub && filled[index] < a.listCount(record) &&
                depth < kDepthLimit)
                readRecordNested(row.tag, row.sub, a.element(record, filled[index]++), depth + 1);
            break;
        case FIELD_LIST_SIZE:
            if (a.recreateList) {
                // "%d": a negative count makes an empty list; a count above the limit is
                // cut to it, so that no file can demand unbounded memory.
                const qint32 count = static_cast<qint32>(scanInt(value, pos).value_or(0));
                a.recreateList(record, quint32(qBound<qint32>(0, count, qint32(kListLimit))));
            }
            break;
        default:
            break;
        }
    }
}

qsizetype XmlRecordFile::countRecordsLeft(const char* tag)
{
    qsizetype count = 0;
    while (nextLine()) {
        qsizetype first = 0;
        while (first < m_line.size() && (m_line[first] == ' ' || m_line[first] == '\t'))
            ++first;
        if (first < m_line.size() && m_line[first] == '<' &&
            tagEquals(scanTag(m_line, first + 1), tag))
            ++count;
    }
    return count;
}

QString XmlRecordFile::readText(qsizetype valueStart)
{
    // The value runs to the first '<'. A line without one contributes all of its rest,
    // line break included, and the value continues on the next line, so a multi-line
    // value comes back with its line breaks. The end of the file ends the value too.
    // Of a very long value the first kValueLimit bytes are kept (plus up to three for the
    // character at the cut); the rest is still consumed.
    QByteArray raw;
    qsizetype from = valueStart;
    for (;;) {
        const QByteArrayView rest = QByteArrayView(m_line).sliced(qMin(from, m_line.size()));
        const void* lt = std::memchr(rest.data(), '<', size_t(rest.size()));
        const qsizetype length = lt ? static_cast<const char*>(lt) - rest.data() : rest.size();
        const qsizetype room = kValueLimit + 3 - raw.size();
        if (room > 0)
            raw.append(rest.first(qMin(length, room)));
        if (lt || !nextLine())
            break;
        from = 0;
    }
    cutUtf8(raw, kValueLimit);
    return QString::fromUtf8(unescapedText(raw));
}

} // namespace clipvane
