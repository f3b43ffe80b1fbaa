// Any bytes given to the XML record reader: no crash, no read out of bounds, no undefined
// behaviour, and whatever was read is written and read back to the same record (a reader
// that half-reads a value or a writer that loses one would show as a difference).

#include "library/Config.h"
#include "library/FilePropsCache.h"
#include "library/XmlRecord.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace clipvane;

namespace {

struct Inner {
    quint32 A = 0;
    FixedText<10> S;
};

// One field of every type code.
struct Every {
    FixedText<30> TEXT;
    FixedText<12> WIDE;
    quint8 U8 = 0;
    quint16 U16 = 0;
    quint32 U32 = 0;
    quint64 U64 = 0;
    quint32 H32 = 0;
    quint8 H8 = 0;
    double R2 = 0.0;
    double R4 = 0.0;
    double R8 = 0.0;
    XmlDate4 D4;
    XmlDate D;
    XmlTimestamp TS;
    std::array<Inner, 3> REC;
    std::array<FixedText<6>, 2> TXT;
    std::array<FixedText<6>, 2> WTXT;
    std::array<quint16, 2> HX{};
    QList<Inner> LIST;
};

constinit const FieldDesc kInnerTable[] = {
    field<FIELD_UINT, &Inner::A>("A"),
    field<FIELD_STRING, &Inner::S>("S"),
    endOfTable(),
};

constinit const FieldDesc kEveryTable[] = {
    field<FIELD_STRING, &Every::TEXT>("TEXT"),
    field<FIELD_WSTRING, &Every::WIDE>("WIDE"),
    field<FIELD_UINT, &Every::U8>("U8"),
    field<FIELD_UINT, &Every::U16>("U16"),
    field<FIELD_UINT, &Every::U32>("U32"),
    field<FIELD_UINT, &Every::U64>("U64"),
    field<FIELD_HEX, &Every::H32>("H32"),
    field<FIELD_HEX, &Every::H8>("H8"),
    field<FIELD_REAL2, &Every::R2>("R2"),
    field<FIELD_REAL4, &Every::R4>("R4"),
    field<FIELD_REAL8, &Every::R8>("R8"),
    field<FIELD_DATE4, &Every::D4>("D4"),
    field<FIELD_DATE, &Every::D>("D"),
    field<FIELD_TIMESTAMP, &Every::TS>("TS"),
    field<FIELD_RECORDS, &Every::REC>("REC", kInnerTable),
    field<FIELD_STRINGS, &Every::TXT>("TXT"),
    field<FIELD_WSTRINGS, &Every::WTXT>("WTXT"),
    field<FIELD_HEXES, &Every::HX>("HX"),
    field<FIELD_LIST_SIZE, &Every::LIST>("N"),
    field<FIELD_LIST, &Every::LIST>("ITEM", kInnerTable),
    endOfTable(),
};

template <class Record>
QByteArray written(const char* tag, const FieldDesc* table, const Record& record)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XmlRecordFile file;
    if (!file.openWrite(buffer))
        return {};
    file.writeRecord(tag, table, record);
    if (!file.close())
        return {};
    return buffer.data();
}

template <class Record>
Record readBack(const QByteArray& bytes, const char* tag, const FieldDesc* table)
{
    Record record;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    XmlRecordFile file;
    if (!file.openRead(buffer))
        return record;
    const RootEntry roots[] = {rootEntry(tag, table, record)};
    file.readDocument(roots);
    return record;
}

// Writing, reading and writing again gives the same bytes.
template <class Record>
void checkStable(const char* tag, const FieldDesc* table, const Record& record)
{
    const QByteArray first = written(tag, table, record);
    const QByteArray second = written(tag, table, readBack<Record>(first, tag, table));
    if (first != second)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    // The document reader with the system's own tables and one of every type code.
    ConfigTAG config;
    FilePropsTAG props;
    Every every;
    {
        QBuffer buffer;
        buffer.setData(input);
        buffer.open(QIODevice::ReadOnly);
        XmlRecordFile file;
        if (!file.openRead(buffer))
            return 0;
        const RootEntry roots[] = {
            rootEntry(kConfigRootTag, kConfigTable, config),
            rootEntry("CACHE", kFilePropsTable, props),
            rootEntry("EVERY", kEveryTable, every),
        };
        file.readDocument(roots);
    }

    // Records read one after another from the start, as the project file is read.
    {
        QBuffer buffer;
        buffer.setData(input);
        buffer.open(QIODevice::ReadOnly);
        XmlRecordFile file;
        if (!file.openRead(buffer))
            return 0;
        Every head;
        file.readRecord("HEAD", kEveryTable, head);
        for (int i = 0; i < 3; ++i) {
            Every item;
            file.readRecord("ITEM", kEveryTable, item);
        }
    }

    // A list may be re-created with tens of thousands of elements; writing those out on
    // every run would only slow the fuzzer down.
    if (every.LIST.size() > 64)
        every.LIST.clear();
    checkStable("EVERY", kEveryTable, every);
    checkStable(kConfigRootTag, kConfigTable, config);
    checkStable(kCacheRootTag, kFilePropsTable, props);
    return 0;
}
