#pragma once
// The XML record serializer that every structured file of the system goes through: the
// configuration, the cache records, the project file and the program description.
//
// A record is a plain struct. A static table of FieldDesc rows describes it: one row per
// field, in file order, each with its element name, type code, size, array count and,
// for nested records, the table of the element record. The writer walks the table and
// writes one line per field (tab indentation, CR LF, UTF-8, the five XML entities); the
// reader is a tolerant line scanner, not an XML parser: one field is one line matched by
// its element name, unknown elements are skipped, missing ones keep what the record
// held (callers clear the record first), a record without its closing line ends at the
// end of the file, and any bytes at all are read without harm.
//
// Rows are made with field<TypeCode, &Record::member>("TAG"); the helper deduces the
// size and count from the member's type and checks at compile time that the member fits
// the type code. A table ends with endOfTable().
//
//     // The project file: one HEAD record, then ITEMS records named ITEM.
//     constinit const FieldDesc kHeadTable[] = {
//         field<FIELD_UINT, &ProjectData::ITEMS>("ITEMS"),
//         field<FIELD_UINT, &ProjectData::TOTAL>("TOTAL"),
//         field<FIELD_UINT, &ProjectData::FILLMODE>("FILLMODE"),
//         field<FIELD_UINT, &ProjectData::REPEAT>("REPEAT"),
//         field<FIELD_UINT, &ProjectData::BTIME>("BTIME"),
//         endOfTable(),
//     };
//     constinit const FieldDesc kItemTable[] = {
//         field<FIELD_STRING, &PrjInfoTAG::PATH>("PATH"),
//         field<FIELD_REAL2, &PrjInfoTAG::TIME>("TIME"),
//         field<FIELD_UINT, &PrjInfoTAG::REPEAT>("REPEAT"),
//         field<FIELD_UINT, &PrjInfoTAG::PRIORITY>("PRIORITY"),
//         field<FIELD_UINT, &PrjInfoTAG::EXCLUSIVE>("EXCLUSIVE"),
//         endOfTable(),
//     };
//
//     XmlRecordFile out;
//     if (!out.openWrite(path))             // writes the declaration line
//         return 1;
//     out.writeRecord("HEAD", kHeadTable, project);
//     for (const PrjInfoTAG& item : project.items)
//         out.writeRecord("ITEM", kItemTable, item);
//     if (!out.close())                      // commits: the old file stays on failure
//         return 1;
//
//     XmlRecordFile in;
//     if (!in.openRead(path))
//         return 1;
//     in.readRecord("HEAD", kHeadTable, project);   // record cleared by the caller
//     for (qint32 i = 0; i < project.ITEMS; ++i) {
//         PrjInfoTAG item;
//         in.readRecord("ITEM", kItemTable, item);
//         project.items.append(item);
//     }                                      // the file is let go with `in`
//
// A file that holds named top-level records (the configuration) is read with
// readDocument and a list of RootEntry: { rootEntry("CLIPVANE_CONFIG", kConfigTable,
// config) }.
//
// Member types per type code:
//   FIELD_STRING, FIELD_WSTRING     FixedText<N> (at most N - 1 characters stored)
//   FIELD_UINT                      an integer of 1, 2, 4 or 8 bytes (signed ones are
//                                   written as the unsigned value of their bits)
//   FIELD_HEX                       an integer of 1, 2 or 4 bytes
//   FIELD_REAL2/4/8                 double
//   FIELD_DATE4, FIELD_DATE,
//   FIELD_TIMESTAMP                 XmlDate4, XmlDate, XmlTimestamp
//   FIELD_RECORDS                   std::array<Record, N> (with the element's table)
//   FIELD_STRINGS, FIELD_WSTRINGS   std::array<FixedText<M>, N>
//   FIELD_HEXES                     std::array<integer, N>
//   FIELD_LIST, FIELD_LIST_SIZE     QList<Record>, both rows naming the same member; the
//                                   size row comes first, reading it re-creates the list
//                                   with that many cleared elements, the list row then
//                                   fills the existing elements in order.
//
// Text in memory is QString; the file is UTF-8. A text longer than its field is cut to
// the field's capacity without splitting a character.

#include "platform/AtomicFile.h"
#include "platform/FixedText.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

class QIODevice;

namespace clipvane {

// Type codes of the table rows; 0 ends a table.
enum FieldType : quint32 {
    FIELD_END = 0,
    FIELD_STRING = 1,
    FIELD_WSTRING = 2,
    FIELD_UINT = 3,
    FIELD_HEX = 4,
    FIELD_REAL2 = 5,
    FIELD_REAL4 = 6,
    FIELD_REAL8 = 7,
    FIELD_DATE4 = 8,
    FIELD_DATE = 9,
    FIELD_TIMESTAMP = 10,
    FIELD_RECORDS = 11,
    FIELD_STRINGS = 12,
    FIELD_WSTRINGS = 13,
    FIELD_HEXES = 14,
    FIELD_LIST = 15,
    FIELD_LIST_SIZE = 16,
};

// The date fields of the format: written "YYYY-MM-DD" (and " hh:mm:ss.ff").
struct XmlDate4 {
    quint8 day = 0;
    quint8 month = 0;
    qint16 year = 0;
    friend bool operator==(const XmlDate4&, const XmlDate4&) = default;
};

struct XmlDate {
    qint16 year = 0;
    quint16 month = 0;
    quint16 day = 0;
    friend bool operator==(const XmlDate&, const XmlDate&) = default;
};

struct XmlTimestamp {
    qint16 year = 0;
    quint16 month = 0;
    quint16 day = 0;
    quint16 hour = 0;
    quint16 minute = 0;
    quint16 second = 0;
    quint32 fraction = 0;
    friend bool operator==(const XmlTimestamp&, const XmlTimestamp&) = default;
};

// How a row reaches its field inside a record; made by field<>() from a member pointer.
// Which functions are set depends on the type code.
struct FieldAccess {
    // Address of the field, or of element `index` of an array or list. The pointee's
    // type follows from the row's type code and size.
    void* (*element)(void* record, quint32 index) = nullptr;
    const void* (*constElement)(const void* record, quint32 index) = nullptr;
    // Text fields: the text of element `index`, and storing one (cut to capacity).
    QString (*text)(const void* record, quint32 index) = nullptr;
    void (*setText)(void* record, quint32 index, const QString& value) = nullptr;
    // Lists: the current number of elements, and re-creating the list with `count`
    // cleared elements.
    quint32 (*listCount)(const void* record) = nullptr;
    void (*recreateList)(void* record, quint32 count) = nullptr;
};

// One row of a descriptor table.
struct FieldDesc {
    const char* tag = nullptr;      // element name, plain ASCII
    quint32 type = FIELD_END;       // FieldType; 0 ends the table
    quint32 size = 0;               // bytes of an integer, capacity of a text (twice that
                                    // for wide texts), bytes of one element of an array
    quint32 count = 0;              // elements of a fixed array (codes 11 to 14), else 0
    const FieldDesc* sub = nullptr; // table of the element record (codes 11 and 15)
    FieldAccess access;
    const void* recordType = nullptr; // identifies the struct the row belongs to
};

namespace xmlrecord_detail {

template <class Member> struct MemberPointer;
template <class Record, class Member> struct MemberPointer<Member Record::*> {
    using RecordType = Record;
    using MemberType = Member;
};

template <class T> struct TextTraits : std::false_type {
};
template <int N> struct TextTraits<FixedText<N>> : std::true_type {
    static constexpr quint32 capacity = N;
};

template <class T> struct ArrayTraits : std::false_type {
};
template <class E, std::size_t N> struct ArrayTraits<std::array<E, N>> : std::true_type {
    using Element = E;
    static constexpr std::size_t count = N;
};

template <class T> struct ListTraits : std::false_type {
};
template <class E> struct ListTraits<QList<E>> : std::true_type {
    using Element = E;
};

template <class T>
inline constexpr bool isInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> &&
    (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

// One object per record type; its address tells which struct a table describes.
template <class Record> inline constexpr char kRecordTypeId = 0;

// The accessors a row points to.
template <class Record, auto Member> void* memberAt(void* record, quint32)
{
    return &(static_cast<Record*>(record)->*Member);
}
template <class Record, auto Member> const void* constMemberAt(const void* record, quint32)
{
    return &(static_cast<const Record*>(record)->*Member);
}
template <class Record, auto Member> void* elementAt(void* record, quint32 index)
{
    return &(static_cast<Record*>(record)->*Member)[index];
}
template <class Record, auto Member> const void* constElementAt(const void* record, quint32 index)
{
    return &(static_cast<const Record*>(record)->*Member)[index];
}
template <class Record, auto Member> QString textOf(const void* record, quint32)
{
    return (static_cast<const Record*>(record)->*Member).str();
}
template <class Record, auto Member> void setTextOf(void* record, quint32, const QString& value)
{
    static_cast<Record*>(record)->*Member = value;
}
template <class Record, auto Member> QString elementTextOf(const void* record, quint32 index)
{
    return (static_cast<const Record*>(record)->*Member)[index].str();
}
template <class Record, auto Member>
void setElementTextOf(void* record, quint32 index, const QString& value)
{
    (static_cast<Record*>(record)->*Member)[index] = value;
}
template <class Record, auto Member> quint32 listCountOf(const void* record)
{
    return static_cast<quint32>((static_cast<const Record*>(record)->*Member).size());
}
template <class Record, auto Member, class Element> void recreateListOf(void* record, quint32 count)
{
    static_cast<Record*>(record)->*Member = QList<Element>(count);
}

} // namespace xmlrecord_detail

// The row that ends a table.
constexpr FieldDesc endOfTable()
{
    return FieldDesc{};
}

// A table row for the member `Member` of a record, stored under `tag` with type code
// `Type`; `sub` is the element table for FIELD_RECORDS and FIELD_LIST.
template <quint32 Type, auto Member>
constexpr FieldDesc field(const char* tag, const FieldDesc* sub = nullptr)
{
    namespace d = xmlrecord_detail;
    using Pointer = d::MemberPointer<decltype(Member)>;
    using Record = typename Pointer::RecordType;
    using M = typename Pointer::MemberType;

    FieldDesc row;
    row.tag = tag;
    row.type = Type;
    row.recordType = &d::kRecordTypeId<Record>;

    if constexpr (Type == FIELD_STRING || Type == FIELD_WSTRING) {
        static_assert(d::TextTraits<M>::value, "a text field is a FixedText<N>");
        row.size =
            Type == FIELD_STRING ? d::TextTraits<M>::capacity : 2 * d::TextTraits<M>::capacity;
        row.access.text = &d::textOf<Record, Member>;
        row.access.setText = &d::setTextOf<Record, Member>;
    } else if constexpr (Type == FIELD_UINT || Type == FIELD_HEX || Type == FIELD_REAL2 ||
                         Type == FIELD_REAL4 || Type == FIELD_REAL8 || Type == FIELD_DATE4 ||
                         Type == FIELD_DATE || Type == FIELD_TIMESTAMP) {
        if constexpr (Type == FIELD_UINT)
            static_assert(d::isInteger<M>, "FIELD_UINT: an integer of 1, 2, 4 or 8 bytes");
        if constexpr (Type == FIELD_HEX)
            static_assert(d::isInteger<M> && sizeof(M) <= 4, "FIELD_HEX: 1, 2 or 4 bytes");
        if constexpr (Type == FIELD_REAL2 || Type == FIELD_REAL4 || Type == FIELD_REAL8)
            static_assert(std::is_same_v<M, double>, "a real field is a double");
        if constexpr (Type == FIELD_DATE4)
            static_assert(std::is_same_v<M, XmlDate4>, "FIELD_DATE4: an XmlDate4");
        if constexpr (Type == FIELD_DATE)
            static_assert(std::is_same_v<M, XmlDate>, "FIELD_DATE: an XmlDate");
        if constexpr (Type == FIELD_TIMESTAMP)
            static_assert(std::is_same_v<M, XmlTimestamp>, "FIELD_TIMESTAMP: an XmlTimestamp");
        row.size = sizeof(M);
        row.access.element = &d::memberAt<Record, Member>;
        row.access.constElement = &d::constMemberAt<Record, Member>;
    } else if constexpr (Type == FIELD_RECORDS || Type == FIELD_HEXES) {
        static_assert(d::ArrayTraits<M>::value, "a fixed array is a std::array");
        using E = typename d::ArrayTraits<M>::Element;
        if constexpr (Type == FIELD_HEXES)
            static_assert(d::isInteger<E> && sizeof(E) <= 4, "FIELD_HEXES: 1, 2 or 4 bytes");
        row.size = sizeof(E);
        row.count = d::ArrayTraits<M>::count;
        row.sub = Type == FIELD_RECORDS ? sub : nullptr;
        row.access.element = &d::elementAt<Record, Member>;
        row.access.constElement = &d::constElementAt<Record, Member>;
    } else if constexpr (Type == FIELD_STRINGS || Type == FIELD_WSTRINGS) {
        static_assert(d::ArrayTraits<M>::value, "a fixed array is a std::array");
        using E = typename d::ArrayTraits<M>::Element;
        static_assert(d::TextTraits<E>::value, "text elements are FixedText<N>");
        row.size =
            Type == FIELD_STRINGS ? d::TextTraits<E>::capacity : 2 * d::TextTraits<E>::capacity;
        row.count = d::ArrayTraits<M>::count;
        row.access.text = &d::elementTextOf<Record, Member>;
        row.access.setText = &d::setElementTextOf<Record, Member>;
    } else if constexpr (Type == FIELD_LIST || Type == FIELD_LIST_SIZE) {
        static_assert(d::ListTraits<M>::value, "a list field is a QList<Record>");
        using E = typename d::ListTraits<M>::Element;
        row.size = sizeof(E);
        row.sub = Type == FIELD_LIST ? sub : nullptr;
        row.access.element = &d::elementAt<Record, Member>;
        row.access.constElement = &d::constElementAt<Record, Member>;
        row.access.listCount = &d::listCountOf<Record, Member>;
        row.access.recreateList = &d::recreateListOf<Record, Member, E>;
    } else {
        static_assert(Type == FIELD_STRING, "unknown type code");
    }
    return row;
}

// True when every row of `table` was made for the struct Record (rows built by hand,
// without a member, are not checked).
template <class Record> bool describes(const FieldDesc* table)
{
    for (const FieldDesc* row = table; row->type != FIELD_END; ++row) {
        if (row->recordType && row->recordType != &xmlrecord_detail::kRecordTypeId<Record>)
            return false;
    }
    return true;
}

// A top-level element that readDocument loads into `record` and writeDocument writes.
struct RootEntry {
    const char* tag = nullptr; // a null tag ends a list
    const FieldDesc* table = nullptr;
    void* record = nullptr;
};

template <class Record> RootEntry rootEntry(const char* tag, const FieldDesc* table, Record& record)
{
    Q_ASSERT(describes<Record>(table));
    return RootEntry{tag, table, &record};
}

// One open file of the format, for writing or for reading. The count of array elements
// filled so far is kept by the reader for each record it reads, so tables hold no state
// and one table may serve any number of files at the same time.
class XmlRecordFile {
public:
    // Longest line the reader takes at once; a longer physical line is taken as several.
    static constexpr qsizetype kLineLimit = 9998;
    // Most bytes of UTF-8 kept of one text value; the rest of a longer value is skipped.
    static constexpr qsizetype kValueLimit = 9999;
    // Most elements a list size re-creates a list with.
    static constexpr quint32 kListLimit = 65536;
    // Deepest nesting of records the reader follows.
    static constexpr int kDepthLimit = 32;

    XmlRecordFile();
    ~XmlRecordFile(); // a write that was not closed is discarded: the old file stays
    XmlRecordFile(const XmlRecordFile&) = delete;
    XmlRecordFile& operator=(const XmlRecordFile&) = delete;

    // Starts writing the file at `path` and writes the declaration line. The file is
    // replaced when close() commits it, so a failed write leaves the old file as it was.
    // Fails (with the reason) when it cannot be created; the later writes then write
    // nothing.
    Result<void> openWrite(const QString& path, WriteAccess access = WriteAccess::Default);
    // The same on a device the caller opened for writing and keeps owning.
    Result<void> openWrite(QIODevice& device);

    template <class Record>
    void writeRecord(const char* tag, const FieldDesc* table, const Record& record)
    {
        Q_ASSERT(describes<Record>(table));
        writeRecordAt(tag, table, &record);
    }
    // Writes every entry, in order, at the top level.
    void writeDocument(std::span<const RootEntry> roots);

    // Opens an existing file for reading; fails (with the reason) when it cannot be
    // opened, and the later reads then read nothing.
    Result<void> openRead(const QString& path);
    // The same on a device the caller opened for reading and keeps owning.
    Result<void> openRead(QIODevice& device);

    // Reads the whole file; every top-level element named in `roots` (starting in column
    // 0) is loaded into its record, a later occurrence over an earlier one.
    void readDocument(std::span<const RootEntry> roots);
    // Loads fields into `record` from the current position up to the line that closes
    // `tag`, or to the end of the file.
    template <class Record> void readRecord(const char* tag, const FieldDesc* table, Record& record)
    {
        Q_ASSERT(describes<Record>(table));
        readRecordAt(tag, table, &record);
    }

    // Reads the rest of the file and counts the records named `tag` that open there (an
    // element of that name starting a line, after white space): what a count read
    // earlier did not announce.
    qsizetype countRecordsLeft(const char* tag);

    // Ends reading or writing. For a write, commits the file: done when every byte was
    // written and the file was put in place, else the failure says why. Fails after an
    // open that failed. A reader need not call it: the file is let go with the object.
    Result<void> close();

private:
    Result<void> openFailed(const QString& reason);
    void writeRecordAt(const char* tag, const FieldDesc* table, const void* record);
    void writeField(const FieldDesc& row, const void* record);
    void writeLine(const char* tag, const QByteArray& value);
    void writeRaw(const QByteArray& bytes);

    void readRecordAt(const char* tag, const FieldDesc* table, void* record);
    void readRecordNested(const QByteArray& tag, const FieldDesc* table, void* record, int depth);
    bool nextLine();
    QString readText(qsizetype valueStart);

    QIODevice* m_device = nullptr;
    std::unique_ptr<QIODevice> m_ownDevice;
    AtomicFile* m_atomicFile = nullptr; // m_ownDevice when writing to a path
    QString m_openError;                // why the last open failed
    bool m_writing = false;
    bool m_writeFailed = false;
    bool m_openFailed = false; // the last open failed; close() then says so
    int m_level = 0;
    QByteArray m_line; // the line being read, without the bytes after a NUL
};

} // namespace clipvane
