// The XML record serializer: the layout it writes, and the tolerant reader's rules.

#include "library/XmlRecord.h"
#include "model/ProjectData.h"
#include "model/ProjectFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace clipvane;

namespace {

// Nested record behind the REC fixed array and the ITEM list. The defaulted equality lets a
// read-back record be compared with the one that was written.
struct Inner {
    quint32 A = 0;
    // The cut rule checked below keeps at most 19 characters in a FixedText<20>, so a value read
    // into this field is cut in the same way to its own smaller capacity.
    FixedText<10> S;
    friend bool operator==(const Inner&, const Inner&) = default;
};

// A record with a field of every type code.
struct AllTypes {
    // Read and written under FIELD_STRING. Its capacity of 20 is what textsAreCutToTheirCapacity
    // measures its 19-character cut against.
    FixedText<20> text;
    // A FIELD_WSTRING field. The write rows show its value stored as the same UTF-8 text a plain
    // string field gets.
    FixedText<20> wide;
    // The four FIELD_UINT widths (1, 2, 4 and 8 bytes). On reading, each keeps only the low bits
    // its width can hold, as integerTexts shows.
    quint8 u8 = 0;
    quint16 u16 = 0;
    quint32 u32 = 0;
    quint64 u64 = 0;
    // Hex fields are written as eight upper-case digits whatever their width, so 0xAB becomes
    // 000000AB.
    quint8 h8 = 0;
    quint16 h16 = 0;
    quint32 h32 = 0;
    // Written with 2, 4 and 8 decimals. A read returns the rounded written value, not the value
    // that was set.
    double r2 = 0.0;
    double r4 = 0.0;
    double r8 = 0.0;
    // Its initializer order is day, month, year: {9, 3, 2024} is written as 2024-03-09.
    XmlDate4 d4;
    // Its initializer order is year, month, day, and the year is padded to four digits: {987, 12,
    // 31} is written as 0987-12-31.
    XmlDate d;
    // Seven parts; the last is written with two digits, so 7 becomes .07.
    XmlTimestamp ts;
    // Each of the two elements is written as its own REC element, with its fields one tab deeper.
    std::array<Inner, 2> recs;
    std::array<FixedText<8>, 3> texts;
    std::array<FixedText<8>, 2> wides;
    // Zero-initialised so that a default AllTypes compares equal to one read from a file that has
    // no R record.
    std::array<quint16, 3> hexes{};
    // Served by two table rows: N carries the element count and ITEM carries each element.
    QList<Inner> list;
    friend bool operator==(const AllTypes&, const AllTypes&) = default;
};

// Each row binds an element name to a member and a type code, and endOfTable() closes the list.
// The writer emits rows in table order.
constinit const FieldDesc kInnerTable[] = {
    field<FIELD_UINT, &Inner::A>("A"),
    field<FIELD_STRING, &Inner::S>("S"),
    endOfTable(),
};

// One row per type code. Row order fixes the written order, which is why N appears before the ITEM
// elements and WIDE directly follows TEXT.
constinit const FieldDesc kAllTable[] = {
    field<FIELD_STRING, &AllTypes::text>("TEXT"),
    field<FIELD_WSTRING, &AllTypes::wide>("WIDE"),
    field<FIELD_UINT, &AllTypes::u8>("U8"),
    field<FIELD_UINT, &AllTypes::u16>("U16"),
    field<FIELD_UINT, &AllTypes::u32>("U32"),
    field<FIELD_UINT, &AllTypes::u64>("U64"),
    field<FIELD_HEX, &AllTypes::h8>("H8"),
    field<FIELD_HEX, &AllTypes::h16>("H16"),
    field<FIELD_HEX, &AllTypes::h32>("H32"),
    field<FIELD_REAL2, &AllTypes::r2>("R2"),
    field<FIELD_REAL4, &AllTypes::r4>("R4"),
    field<FIELD_REAL8, &AllTypes::r8>("R8"),
    field<FIELD_DATE4, &AllTypes::d4>("D4"),
    field<FIELD_DATE, &AllTypes::d>("D"),
    field<FIELD_TIMESTAMP, &AllTypes::ts>("TS"),
    field<FIELD_RECORDS, &AllTypes::recs>("REC", kInnerTable),
    field<FIELD_STRINGS, &AllTypes::texts>("TXT"),
    field<FIELD_WSTRINGS, &AllTypes::wides>("WTXT"),
    field<FIELD_HEXES, &AllTypes::hexes>("HX"),
    field<FIELD_LIST_SIZE, &AllTypes::list>("N"),
    field<FIELD_LIST, &AllTypes::list>("ITEM", kInnerTable),
    endOfTable(),
};

// Four fixed panel records; the outer PORT shares its name with the panel's.
struct Panel {
    // Inside a panel, NAME and PORT are read through kPanelTable only while a P element is being
    // filled.
    FixedText<10> NAME;
    quint32 PORT = 0;
};
// The outer PORT is the only name in kPanelsTable that the lines of a panel can also match.
// fixedArrayOfFourMeetsFiveOccurrences relies on this.
struct Panels {
    quint32 PORT = 0;
    std::array<Panel, 4> P;
};
// Rows for one panel, in the order a P element lists them.
constinit const FieldDesc kPanelTable[] = {
    field<FIELD_STRING, &Panel::NAME>("NAME"),
    field<FIELD_UINT, &Panel::PORT>("PORT"),
    endOfTable(),
};
// PORT comes first and the four P records follow. A fifth P finds no free slot, so its field lines
// fall through to these two rows.
constinit const FieldDesc kPanelsTable[] = {
    field<FIELD_UINT, &Panels::PORT>("PORT"),
    field<FIELD_RECORDS, &Panels::P>("P", kPanelTable),
    endOfTable(),
};

// The declaration exactly as the writer produces it, CR LF included. recordR and the expected
// layouts start with it.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Writes one top-level record into memory. Any failure in open or close yields an empty array, and
// an empty array matches none of the expected layouts.
template <class Record>
QByteArray writeToBytes(const char* tag, const FieldDesc* table, const Record& record)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XmlRecordFile file;
    // openWrite returns a Result<void> that tests true on success, the same type
    // failedWriteLeavesTheOldFile inspects for its reason.
    if (!file.openWrite(buffer))
        return {};
    file.writeRecord(tag, table, record);
    // The buffer is read only after a successful close, so the comparisons see the whole written
    // document.
    if (!file.close())
        return {};
    return buffer.data();
}

// Reads the top-level element `tag` of `bytes` into `record` (not cleared first).
template <class Record>
void readFromBytes(const QByteArray& bytes, const char* tag, const FieldDesc* table, Record& record)
{
    // setData before open means the reader starts at the first byte of the given document.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    XmlRecordFile file;
    if (!file.openRead(buffer))
        return;
    // Only a top-level element whose name matches this tag is read into the record. Other
    // top-level elements are passed over, as the "another top-level element" row shows.
    const RootEntry roots[] = {rootEntry(tag, table, record)};
    // No result is taken. Fields the document lacks keep their earlier values, which is why the
    // integer, real and date tests seed non-zero values first.
    file.readDocument(roots);
}

// Starts from a default record, so every field missing from the document stays zero.
AllTypes readAll(const QByteArray& bytes)
{
    AllTypes record;
    readFromBytes(bytes, "R", kAllTable, record);
    return record;
}

// A document with one record R around the given field lines.
QByteArray recordR(const QByteArray& lines)
{
    // Wraps the given field lines in <R> and </R>, each on its own CR LF line, after the
    // declaration.
    return QByteArray(kDecl) + "<R>\r\n" + lines + "</R>\r\n";
}

using Setter = void (*)(AllTypes&);

} // namespace

// Registers the function-pointer type so it can be a QTest data column and come back through
// QFETCH.
Q_DECLARE_METATYPE(Setter)
Q_DECLARE_METATYPE(clipvane::XmlTimestamp)

class TestXmlRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each _data slot supplies the rows that the slot of the same name reads through QFETCH.
    void writesAndReadsBackEveryTypeCode_data();
    void writesAndReadsBackEveryTypeCode();
    void writesWholeRecordLayout();
    void realsKeepTheWrittenPrecision_data();
    void realsKeepTheWrittenPrecision();
    void escapesAndUnescapesTheFiveEntities_data();
    void escapesAndUnescapesTheFiveEntities();
    void readsOnlyTheFiveEntities_data();
    void readsOnlyTheFiveEntities();
    void multiLineValuesSpanPhysicalLines_data();
    void multiLineValuesSpanPhysicalLines();
    void textsAreCutToTheirCapacity_data();
    void textsAreCutToTheirCapacity();
    void fileWithoutTheRecordLeavesItZero_data();
    void fileWithoutTheRecordLeavesItZero();
    void elementsInAnyOrderLaterOccurrenceWins();
    void fixedArrayOfFourMeetsFiveOccurrences();
    void topLevelElementsStartInColumnZero_data();
    void topLevelElementsStartInColumnZero();
    void elementNamesOfNinetyNineCharactersNeverMatch();
    void recordWithoutClosingLineEndsAtEndOfFile();
    void projectStyleSequenceOfRecords();
    void longLinesAreTakenAsSeveralLines();
    void longValueKeepsItsFirstBytesWithoutHalfCharacters();
    void integerTexts_data();
    void integerTexts();
    void realTexts_data();
    void realTexts();
    void dateTexts_data();
    void dateTexts();
    void listSizeRecreatesTheList_data();
    void listSizeRecreatesTheList();
    void unknownTypeCodesAndSizesAreSkipped();
    void invalidUtf8BecomesReplacementCharacters();
    void hostileInputIsReadWithoutHarm_data();
    void hostileInputIsReadWithoutHarm();
    void failedWriteLeavesTheOldFile();
};

// Each row pairs a setter that fills one field with the exact lines the writer must produce for
// that field.
void TestXmlRecord::writesAndReadsBackEveryTypeCode_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<QByteArray>("lines");

    QTest::newRow("1 string") << Setter([](AllTypes& r) { r.text = u"Hello world"; })
                              << QByteArray("\t<TEXT>Hello world</TEXT>\r\n");
    // The expected bytes are the UTF-8 encoding of the letters; the writer puts them out
    // unescaped.
    QTest::newRow("1 string, Czech letters as UTF-8")
        << Setter([](AllTypes& r) { r.text = u"ěščřžýáíé ĚŠČŘŽ ůú"; })
        << QByteArray(
               "\t<TEXT>\xc4\x9b\xc5\xa1\xc4\x8d\xc5\x99\xc5\xbe\xc3\xbd\xc3\xa1\xc3\xad"
               "\xc3\xa9 \xc4\x9a\xc5\xa0\xc4\x8c\xc5\x98\xc5\xbd \xc5\xaf\xc3\xba</TEXT>\r\n");
    QTest::newRow("2 wide string") << Setter([](AllTypes& r) { r.wide = u"Žluťoučký kůň"; })
                                   << QByteArray("\t<WIDE>Žluťoučký kůň</WIDE>\r\n");
    QTest::newRow("3 uint, 1 byte")
        << Setter([](AllTypes& r) { r.u8 = 255; }) << QByteArray("\t<U8>255</U8>\r\n");
    QTest::newRow("3 uint, 2 bytes")
        << Setter([](AllTypes& r) { r.u16 = 65535; }) << QByteArray("\t<U16>65535</U16>\r\n");
    QTest::newRow("3 uint, largest 32-bit value")
        << Setter([](AllTypes& r) { r.u32 = 4294967295u; })
        << QByteArray("\t<U32>4294967295</U32>\r\n");
    QTest::newRow("3 uint, 8 bytes")
        << Setter([](AllTypes& r) { r.u64 = std::numeric_limits<quint64>::max(); })
        << QByteArray("\t<U64>18446744073709551615</U64>\r\n");
    // One byte still yields eight hex digits, zero-padded on the left.
    QTest::newRow("4 hex, 1 byte")
        << Setter([](AllTypes& r) { r.h8 = 0xAB; }) << QByteArray("\t<H8>000000AB</H8>\r\n");
    QTest::newRow("4 hex, 2 bytes")
        << Setter([](AllTypes& r) { r.h16 = 0xBEEF; }) << QByteArray("\t<H16>0000BEEF</H16>\r\n");
    QTest::newRow("4 hex, 4 bytes") << Setter([](AllTypes& r) { r.h32 = 0xDEADBEEF; })
                                    << QByteArray("\t<H32>DEADBEEF</H32>\r\n");
    // Trailing zeros are kept: 12.5 written with two decimals is 12.50.
    QTest::newRow("5 real, 2 decimals")
        << Setter([](AllTypes& r) { r.r2 = 12.5; }) << QByteArray("\t<R2>12.50</R2>\r\n");
    QTest::newRow("6 real, 4 decimals")
        << Setter([](AllTypes& r) { r.r4 = -0.125; }) << QByteArray("\t<R4>-0.1250</R4>\r\n");
    QTest::newRow("7 real, 8 decimals")
        << Setter([](AllTypes& r) { r.r8 = 3.25; }) << QByteArray("\t<R8>3.25000000</R8>\r\n");
    // The D4 literal runs day, month, year, while the D literal below runs year, month, day.
    QTest::newRow("8 date, 4 bytes") << Setter([](AllTypes& r) {
        r.d4 = {9, 3, 2024};
    }) << QByteArray("\t<D4>2024-03-09</D4>\r\n");
    QTest::newRow("9 date") << Setter([](AllTypes& r) {
        r.d = {987, 12, 31};
    }) << QByteArray("\t<D>0987-12-31</D>\r\n");
    // Every date and time part is zero-padded to two digits, including the final part.
    QTest::newRow("10 timestamp") << Setter([](AllTypes& r) { r.ts = {2024, 1, 2, 3, 4, 5, 7}; })
                                  << QByteArray("\t<TS>2024-01-02 03:04:05.07</TS>\r\n");
    // Both array elements are written, each one opening and closing its own REC element.
    QTest::newRow("11 fixed array of records")
        << Setter([](AllTypes& r) {
               r.recs = {Inner{7, u"a"}, Inner{8, u"b"}};
           })
        << QByteArray("\t<REC>\r\n\t\t<A>7</A>\r\n\t\t<S>a</S>\r\n\t</REC>\r\n"
                      "\t<REC>\r\n\t\t<A>8</A>\r\n\t\t<S>b</S>\r\n\t</REC>\r\n");
    // An empty element is still written as <TXT></TXT>, and the ampersand in "z&" is escaped.
    QTest::newRow("12 fixed array of strings") << Setter([](AllTypes& r) {
        r.texts = {FixedText<8>(u"x"), u"", u"z&"};
    }) << QByteArray("\t<TXT>x</TXT>\r\n\t<TXT></TXT>\r\n\t<TXT>z&amp;</TXT>\r\n");
    QTest::newRow("13 fixed array of wide strings") << Setter([](AllTypes& r) {
        r.wides = {FixedText<8>(u"č"), u"ř"};
    }) << QByteArray("\t<WTXT>č</WTXT>\r\n\t<WTXT>ř</WTXT>\r\n");
    // Each element gets its own HX element with eight zero-padded digits.
    QTest::newRow("14 fixed array of hex numbers") << Setter([](AllTypes& r) {
        r.hexes = {1, 0xFFFF, 0x10};
    }) << QByteArray("\t<HX>00000001</HX>\r\n\t<HX>0000FFFF</HX>\r\n\t<HX>00000010</HX>\r\n");
    // N is written as 2, the list's current size, ahead of the two ITEM elements.
    QTest::newRow("15 and 16 list with its size")
        << Setter([](AllTypes& r) {
               r.list = {Inner{1, u"p"}, Inner{2, u"q"}};
           })
        << QByteArray("\t<N>2</N>\r\n"
                      "\t<ITEM>\r\n\t\t<A>1</A>\r\n\t\t<S>p</S>\r\n\t</ITEM>\r\n"
                      "\t<ITEM>\r\n\t\t<A>2</A>\r\n\t\t<S>q</S>\r\n\t</ITEM>\r\n");
}

// Round trip. The expected lines must appear, rereading and rewriting must reproduce the same
// bytes, and the reread record must equal the one that was set.
void TestXmlRecord::writesAndReadsBackEveryTypeCode()
{
    QFETCH(Setter, setter);
    QFETCH(QByteArray, lines);

    AllTypes record;
    setter(record);
    const QByteArray bytes = writeToBytes("R", kAllTable, record);
    // Matched with contains, because every other field of AllTypes is written too, with its zero
    // value.
    QVERIFY2(bytes.contains(lines), bytes.constData());

    const AllTypes back = readAll(bytes);
    // Equal bytes show that reading inverts writing for every value these rows use.
    QCOMPARE(writeToBytes("R", kAllTable, back), bytes);
    QVERIFY(back == record);
}

// Built from a local struct so the whole document can be compared byte for byte, not just matched
// with contains.
void TestXmlRecord::writesWholeRecordLayout()
{
    // Declaration, the record at column 0, one tab per level, CR LF everywhere, fields in
    // table order.
    struct Small {
        quint32 N = 0;
        std::array<Inner, 1> IN;
    };
    static constexpr FieldDesc table[] = {
        field<FIELD_UINT, &Small::N>("N"),
        field<FIELD_RECORDS, &Small::IN>("IN", kInnerTable),
        endOfTable(),
    };
    Small record;
    record.N = 5;
    // The CR LF inside S is written as it is, and the continuation "rows" starts in column 0 with
    // no indentation.
    record.IN[0] = Inner{6, u"two\r\nrows"};
    QCOMPARE(writeToBytes("TOP", table, record),
             QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                        "<TOP>\r\n"
                        "\t<N>5</N>\r\n"
                        "\t<IN>\r\n"
                        "\t\t<A>6</A>\r\n"
                        "\t\t<S>two\r\n"
                        "rows</S>\r\n"
                        "\t</IN>\r\n"
                        "</TOP>\r\n"));
}

// Each row holds a value, the text it must be written as, and the value a read returns, which is
// the rounded one.
void TestXmlRecord::realsKeepTheWrittenPrecision_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("readBack");

    // 12.3456789 with two decimals is written as 12.35 and read back as 12.35; the dropped digits
    // are gone.
    QTest::newRow("2 decimals") << int(FIELD_REAL2) << 12.3456789 << QByteArray("12.35") << 12.35;
    QTest::newRow("4 decimals") << int(FIELD_REAL4) << 12.3456789 << QByteArray("12.3457")
                                << 12.3457;
    QTest::newRow("8 decimals") << int(FIELD_REAL8) << 12.3456789 << QByteArray("12.34567890")
                                << 12.3456789;
    // 2.675 is 2.67499999... in binary: rounding goes by the exact value.
    QTest::newRow("binary value below the half")
        << int(FIELD_REAL2) << 2.675 << QByteArray("2.67") << 2.67;
    // The sign is kept, and the decimals are padded: -1.5 becomes -1.50.
    QTest::newRow("negative") << int(FIELD_REAL2) << -1.5 << QByteArray("-1.50") << -1.5;
    // Large values use fixed notation with no exponent: 1e15 becomes sixteen digits followed by
    // .00.
    QTest::newRow("large") << int(FIELD_REAL2) << 1e15 << QByteArray("1000000000000000.00") << 1e15;
}

void TestXmlRecord::realsKeepTheWrittenPrecision()
{
    QFETCH(int, type);
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QFETCH(double, readBack);

    AllTypes record;
    // The type code picks the member through a pointer-to-member, so one slot serves all three
    // precisions.
    double AllTypes::*member = type == FIELD_REAL2   ? &AllTypes::r2
                               : type == FIELD_REAL4 ? &AllTypes::r4
                                                     : &AllTypes::r8;
    // The tag must match the names in kAllTable for the chosen member.
    const QByteArray tag = type == FIELD_REAL2 ? "R2" : type == FIELD_REAL4 ? "R4" : "R8";
    record.*member = value;
    const QByteArray bytes = writeToBytes("R", kAllTable, record);
    QVERIFY2(bytes.contains("\t<" + tag + '>' + text + "</" + tag + ">\r\n"), bytes.constData());
    // Compared with readBack rather than value, since only the written decimals survive the round
    // trip.
    QCOMPARE(readAll(bytes).*member, readBack);
}

// Each row holds a value and its expected escaped form in the file.
void TestXmlRecord::escapesAndUnescapesTheFiveEntities_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("all five") << QStringLiteral("a&b<c>d\"e'f")
                              << QByteArray("a&amp;b&lt;c&gt;d&quot;e&apos;f");
    // Text that already looks like an entity gets its ampersands escaped again, so it reads back
    // literally.
    QTest::newRow("text that looks like an entity")
        << QStringLiteral("&amp;&lt;") << QByteArray("&amp;amp;&amp;lt;");
    // Escaped angle brackets stop the value from closing TEXT or opening a U32 field. The check
    // that u32 stays 0 confirms nothing was injected.
    QTest::newRow("tags in a value") << QStringLiteral("</TEXT><U32>1</U32>")
                                     << QByteArray("&lt;/TEXT&gt;&lt;U32&gt;1&lt;/U32&gt;");
}

void TestXmlRecord::escapesAndUnescapesTheFiveEntities()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, written);

    AllTypes record;
    record.text = value;
    const QByteArray bytes = writeToBytes("R", kAllTable, record);
    QVERIFY2(bytes.contains("\t<TEXT>" + written + "</TEXT>\r\n"), bytes.constData());
    const AllTypes back = readAll(bytes);
    QCOMPARE(back.text.str(), value);
    QCOMPARE(back.u32, 0u);
}

// The reader replaces only the five entities and makes a single left-to-right pass over the value.
void TestXmlRecord::readsOnlyTheFiveEntities_data()
{
    QTest::addColumn<QByteArray>("inFile");
    QTest::addColumn<QString>("value");

    // "&amp;lt;" becomes "&lt;" and not "<", because the replaced text is not scanned again.
    QTest::newRow("one pass from the left") << QByteArray("&amp;lt;") << QStringLiteral("&lt;");
    // Named entities other than the five, and numeric references, are left untouched.
    QTest::newRow("other entities stay")
        << QByteArray("&nbsp;&#65;") << QStringLiteral("&nbsp;&#65;");
    QTest::newRow("bare ampersands stay") << QByteArray("a & b &") << QStringLiteral("a & b &");
    // "&quot" without its semicolon stays literal, while the "&apos;" after it is still replaced.
    QTest::newRow("without semicolon") << QByteArray("&quot&apos;") << QStringLiteral("&quot'");
    // Entity names are matched case-sensitively, so these two stay as they are.
    QTest::newRow("case matters") << QByteArray("&AMP;&Lt;") << QStringLiteral("&AMP;&Lt;");
    // Quote characters and ">" appearing raw in a file are accepted as they are.
    QTest::newRow("raw quote characters") << QByteArray("\"'>") << QStringLiteral("\"'>");
}

void TestXmlRecord::readsOnlyTheFiveEntities()
{
    QFETCH(QByteArray, inFile);
    QFETCH(QString, value);
    QCOMPARE(readAll(recordR("\t<TEXT>" + inFile + "</TEXT>\r\n")).text.str(), value);
}

// Values containing line breaks of any kind; each must be read back exactly.
void TestXmlRecord::multiLineValuesSpanPhysicalLines_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("two lines") << QStringLiteral("first\r\nsecond");
    QTest::newRow("empty line inside") << QStringLiteral("a\r\n\r\nb");
    QTest::newRow("line breaks at both ends") << QStringLiteral("\r\nmiddle\r\n");
    QTest::newRow("line feeds only") << QStringLiteral("a\nb\n");
    QTest::newRow("carriage return only") << QStringLiteral("a\rb");
    // A continuation that looks like an indented tag. It is written escaped, so the reader does
    // not take it for an element.
    QTest::newRow("indented continuation") << QStringLiteral("a\r\n\t<b>");
}

void TestXmlRecord::multiLineValuesSpanPhysicalLines()
{
    QFETCH(QString, value);

    AllTypes record;
    record.text = value;
    // A later field must still be found after the reader has taken the value across several
    // physical lines.
    record.u32 = 77; // the field after the value is still found
    const QByteArray bytes = writeToBytes("R", kAllTable, record);
    // Written as it is: the continuation lines carry no indentation of their own.
    const QByteArray escaped = value.toUtf8().replace("<", "&lt;").replace(">", "&gt;");
    // WIDE follows TEXT directly because it is the next row in kAllTable.
    QVERIFY2(bytes.contains("\t<TEXT>" + escaped + "</TEXT>\r\n\t<WIDE>"), bytes.constData());

    const AllTypes back = readAll(bytes);
    QCOMPARE(back.text.str(), value);
    QCOMPARE(back.u32, 77u);
}

// Each row holds the text in the file and what a FixedText<20> keeps of it.
void TestXmlRecord::textsAreCutToTheirCapacity_data()
{
    QTest::addColumn<QString>("inFile");
    QTest::addColumn<QString>("value");

    // 19 characters fit in a FixedText<20>.
    QTest::newRow("fits") << QString(19, u'x') << QString(19, u'x');
    // 20 characters are cut to 19, so one place of the capacity is never filled by the text.
    QTest::newRow("one too many") << QString(20, u'x') << QString(19, u'x');
    // 25 'ř' take 50 bytes of UTF-8 but are cut to 19 characters, because the cut counts
    // characters, not bytes.
    QTest::newRow("Czech letters count as characters") << QString(25, u'ř') << QString(19, u'ř');
    // 18 'a' plus an emoji that needs two UTF-16 units would make 20 units. The whole pair is
    // dropped rather than keeping half of it.
    QTest::newRow("surrogate pair at the cut")
        << QString(18, u'a') + QStringLiteral("\U0001F600") << QString(18, u'a');
    // The 25 "&amp;" become 25 '&' first and only then are cut to 19.
    QTest::newRow("entities are replaced before the cut")
        << QStringLiteral("&amp;").repeated(25) << QString(19, u'&');
}

void TestXmlRecord::textsAreCutToTheirCapacity()
{
    QFETCH(QString, inFile);
    QFETCH(QString, value);
    QCOMPARE(readAll(recordR("\t<TEXT>" + inFile.toUtf8() + "</TEXT>\r\n")).text.str(), value);
}

// Documents that hold no usable R record; the record must come back equal to a default one.
void TestXmlRecord::fileWithoutTheRecordLeavesItZero_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("declaration only") << QByteArray(kDecl);
    QTest::newRow("declaration without line end")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("another top-level element")
        << QByteArray(kDecl) + "<OTHER>\r\n\t<U32>5</U32>\r\n</OTHER>\r\n";
    // Field lines with no enclosing R element are not read into the record.
    QTest::newRow("fields without their record") << QByteArray("\t<U32>5</U32>\r\n");
}

// Goes through a real file and the path overloads of openRead, not an in-memory buffer.
void TestXmlRecord::fileWithoutTheRecordLeavesItZero()
{
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    AllTypes record;
    XmlRecordFile reader;
    QVERIFY(reader.openRead(path));
    const RootEntry roots[] = {rootEntry("R", kAllTable, record)};
    reader.readDocument(roots);
    // close succeeds after a read that found nothing.
    QVERIFY(reader.close());
    QVERIFY(record == AllTypes());

    // A missing file reads nothing at all.
    XmlRecordFile missing;
    // openRead fails for a missing file, yet readDocument may still be called afterwards and
    // leaves the record untouched.
    QVERIFY(!missing.openRead(dir.filePath(QStringLiteral("missing.xml"))));
    missing.readDocument(roots);
    QVERIFY(record == AllTypes());
}

// Fields may come in any order, and a field that occurs twice keeps its last value: U32 is 1 and
// then 2, so it ends as 2.
void TestXmlRecord::elementsInAnyOrderLaterOccurrenceWins()
{
    const AllTypes one = readAll(recordR("\t<U32>1</U32>\r\n"
                                         "\t<TEXT>b</TEXT>\r\n"
                                         "\t<U8>3</U8>\r\n"
                                         "\t<U32>2</U32>\r\n"));
    QCOMPARE(one.u32, 2u);
    QCOMPARE(one.text.str(), QStringLiteral("b"));
    QCOMPARE(one.u8, quint8(3));

    // A top-level record that occurs twice: the later is read over the first.
    const AllTypes two = readAll(recordR("\t<U32>1</U32>\r\n\t<U8>5</U8>\r\n") +
                                 "<R>\r\n\t<U32>2</U32>\r\n</R>\r\n");
    QCOMPARE(two.u32, 2u);
    QCOMPARE(two.u8, quint8(5));
}

// Five P elements meet an array of four slots.
void TestXmlRecord::fixedArrayOfFourMeetsFiveOccurrences()
{
    QByteArray lines;
    for (int i = 1; i <= 5; ++i) {
        // Panel i carries NAME p<i> and PORT i, so each slot shows which occurrence filled it.
        lines += "\t<P>\r\n\t\t<NAME>p" + QByteArray::number(i) + "</NAME>\r\n\t\t<PORT>" +
                 QByteArray::number(i) + "</PORT>\r\n\t</P>\r\n";
    }
    Panels record;
    readFromBytes(recordR(lines), "R", kPanelsTable, record);
    // The first four occurrences fill the slots in order.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(record.P[i].NAME.str(), QStringLiteral("p%1").arg(i + 1));
        QCOMPARE(record.P[i].PORT, quint32(i + 1));
    }
    // The fifth occurrence is not read as a panel; its lines meet the enclosing table.
    QCOMPARE(record.PORT, 5u);
}

// Each row holds a document and the u32 value a read should yield from it.
void TestXmlRecord::topLevelElementsStartInColumnZero_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<quint32>("value");

    QTest::newRow("column 0") << QByteArray("<R>\r\n\t<U32>7</U32>\r\n</R>\r\n") << 7u;
    // An indented root element is not taken as a record, so U32 stays 0.
    QTest::newRow("indented by a tab") << QByteArray("\t<R>\r\n\t<U32>7</U32>\r\n</R>\r\n") << 0u;
    QTest::newRow("indented by a space") << QByteArray(" <R>\r\n\t<U32>7</U32>\r\n</R>\r\n") << 0u;
    // Field lines inside the record may be indented with any mix of tabs and spaces.
    QTest::newRow("field indented by tabs and spaces")
        << QByteArray("<R>\r\n \t  \t<U32>7</U32>\r\n</R>\r\n") << 7u;
    // A field line in column 0 is still read as a field of the open record.
    QTest::newRow("field in column 0") << QByteArray("<R>\r\n<U32>7</U32>\r\n</R>\r\n") << 7u;
    QTest::newRow("line feeds only") << QByteArray("<R>\n\t<U32>7</U32>\n</R>\n") << 7u;
    // With an attribute, the tag text no longer equals R, so no record is read.
    QTest::newRow("attribute makes another name")
        << QByteArray("<R a=\"1\">\r\n\t<U32>7</U32>\r\n</R>\r\n") << 0u;
    // Text before the field tag on the same line is skipped, and the field is still read.
    QTest::newRow("text before the field tag")
        << QByteArray("<R>\r\nnoise <U32>7</U32>\r\n</R>\r\n") << 7u;
    // Element names are compared case-sensitively.
    QTest::newRow("tags are case-sensitive")
        << QByteArray("<r>\r\n\t<U32>7</U32>\r\n</r>\r\n") << 0u;
}

void TestXmlRecord::topLevelElementsStartInColumnZero()
{
    QFETCH(QByteArray, content);
    QFETCH(quint32, value);
    QCOMPARE(readAll(content).u32, value);
}

// Element names of 98 characters match; names of 99 characters match nothing.
void TestXmlRecord::elementNamesOfNinetyNineCharactersNeverMatch()
{
    struct Long {
        quint32 v = 0;
    };
    static const QByteArray name98(98, 'A');
    static const QByteArray name99(99, 'A');
    // Reads "<root><fieldName>9</fieldName></root>" with a table whose one row and whose
    // root entry are both named `tableName`.
    const auto read = [](const QByteArray& tableName, const QByteArray& root,
                         const QByteArray& fieldName) {
        // The table keeps tableName's constData pointer, which stays valid for the whole lambda
        // call.
        const FieldDesc table[] = {field<FIELD_UINT, &Long::v>(tableName.constData()),
                                   endOfTable()};
        Long record;
        readFromBytes(QByteArray(kDecl) + '<' + root + ">\r\n\t<" + fieldName + ">9</" + fieldName +
                          ">\r\n</" + root + ">\r\n",
                      tableName.constData(), table, record);
        return record.v;
    };
    // With all three names at 98 characters, the value 9 is read.
    QCOMPARE(read(name98, name98, name98), 9u);
    // A 99-character element does not match a 98-character row, so names are not compared by
    // prefix.
    QCOMPARE(read(name98, name98, name99), 0u); // its first 98 characters are no match
    // A root element of 99 characters is not recognised as the record.
    QCOMPARE(read(name98, name99, name98), 0u);
    // Even names that are identical fail once they reach 99 characters, so the limit is on what
    // the reader keeps of a name.
    QCOMPARE(read(name99, name99, name99), 0u); // not even with a table of such names
}

// Documents that end before a record's closing line.
void TestXmlRecord::recordWithoutClosingLineEndsAtEndOfFile()
{
    // Neither </R> nor the final line break is present, and both fields are still read.
    const AllTypes record = readAll(QByteArray(kDecl) + "<R>\r\n\t<U32>7</U32>\r\n\t<U8>1</U8>");
    QCOMPARE(record.u32, 7u);
    QCOMPARE(record.u8, quint8(1));

    // A nested record without its closing line takes the rest of the file.
    const AllTypes nested = readAll(recordR("\t<REC>\r\n\t\t<A>3</A>\r\n\t<U32>7</U32>\r\n"));
    QCOMPARE(nested.recs[0].A, 3u);
    QCOMPARE(nested.u32, 0u);
}

// The project head and its items, written one after another as sibling top-level records.
void TestXmlRecord::projectStyleSequenceOfRecords()
{
    ProjectData project;
    project.TOTAL = 60;
    project.FILLMODE = 2;
    project.REPEAT = 3;
    project.BTIME = 15;
    PrjInfoTAG a;
    // A backslash needs no escaping and is written as it is.
    a.PATH = u"Reklamy\\zima.avi";
    // 12.3456 is written as 12.35, so TIME is a two-decimal real in kProjectItemTable.
    a.TIME = 12.3456;
    a.REPEAT = 2;
    a.PRIORITY = 1;
    a.EXCLUSIVE = 4;
    PrjInfoTAG b;
    b.PATH = u"léto & moře.jpg";
    b.TIME = 10;
    // ITEMS is never set here, yet it is written as 2 after these two appendItem calls.
    project.appendItem(a);
    project.appendItem(b);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XmlRecordFile out;
    QVERIFY(out.openWrite(buffer));
    out.writeRecord("HEAD", kProjectHeadTable, project);
    // Iterating a const view keeps the QList from detaching.
    for (const PrjInfoTAG& item : std::as_const(project.items))
        out.writeRecord("ITEM", kProjectItemTable, item);
    QVERIFY(out.close());
    // Item b's unset fields are written as 0, and TIME 10 as 10.00.
    QCOMPARE(buffer.data(), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                       "<HEAD>\r\n"
                                       "\t<ITEMS>2</ITEMS>\r\n"
                                       "\t<TOTAL>60</TOTAL>\r\n"
                                       "\t<FILLMODE>2</FILLMODE>\r\n"
                                       "\t<REPEAT>3</REPEAT>\r\n"
                                       "\t<BTIME>15</BTIME>\r\n"
                                       "</HEAD>\r\n"
                                       "<ITEM>\r\n"
                                       "\t<PATH>Reklamy\\zima.avi</PATH>\r\n"
                                       "\t<TIME>12.35</TIME>\r\n"
                                       "\t<REPEAT>2</REPEAT>\r\n"
                                       "\t<PRIORITY>1</PRIORITY>\r\n"
                                       "\t<EXCLUSIVE>4</EXCLUSIVE>\r\n"
                                       "</ITEM>\r\n"
                                       "<ITEM>\r\n"
                                       "\t<PATH>léto &amp; moře.jpg</PATH>\r\n"
                                       "\t<TIME>10.00</TIME>\r\n"
                                       "\t<REPEAT>0</REPEAT>\r\n"
                                       "\t<PRIORITY>0</PRIORITY>\r\n"
                                       "\t<EXCLUSIVE>0</EXCLUSIVE>\r\n"
                                       "</ITEM>\r\n"));

    // The same bytes are reopened for reading, from the start of the buffer.
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    XmlRecordFile in;
    QVERIFY(in.openRead(buffer));
    ProjectData loaded;
    // readRecord reads the next top-level element with the given tag. The repeated ITEM reads
    // below therefore step through the items in order.
    in.readRecord("HEAD", kProjectHeadTable, loaded);
    QCOMPARE(loaded.ITEMS, 2);
    QCOMPARE(loaded.TOTAL, 60u);
    QCOMPARE(loaded.BTIME, 15u);
    QList<PrjInfoTAG> items;
    // The third read finds no further ITEM and leaves its item at default values.
    for (int i = 0; i < 3; ++i) { // one more than the file holds: it stays zero
        PrjInfoTAG item;
        in.readRecord("ITEM", kProjectItemTable, item);
        items.append(item);
    }
    QCOMPARE(items[0].PATH.str(), QStringLiteral("Reklamy\\zima.avi"));
    // The read returns the written, rounded 12.35, not the 12.3456 that was set.
    QCOMPARE(items[0].TIME, 12.35);
    QCOMPARE(items[0].EXCLUSIVE, 4u);
    QCOMPARE(items[1].PATH.str(), QStringLiteral("léto & moře.jpg"));
    QCOMPARE(items[1].TIME, 10.0);
    QVERIFY(items[2].PATH.isEmpty());
    QCOMPARE(items[2].REPEAT, 0u);
}

void TestXmlRecord::longLinesAreTakenAsSeveralLines()
{
    // The first 9,998 bytes of a physical line are one line and the rest is the next, so
    // an element that starts at byte 9,998 is found and one that starts a byte earlier
    // is not (its "<" stays with the first part).
    const QByteArray start = "\t<U32>1</U32>";
    // "\t<U32>1</U32>" is 13 bytes, so the spaces bring the line to exactly `length` bytes before
    // the second "<U32>".
    const auto padded = [&](qsizetype length) {
        return start + QByteArray(length - start.size(), ' ') + "<U32>2</U32>\r\n";
    };
    // The second "<" sits at byte 9998, the first byte of the next part of the line, so the 2 is
    // read.
    QCOMPARE(readAll(recordR(padded(9998))).u32, 2u);
    // The second "<" sits at byte 9997, inside the first part, so that element is lost and u32
    // keeps the 1.
    QCOMPARE(readAll(recordR(padded(9997))).u32, 1u);
}

void TestXmlRecord::longValueKeepsItsFirstBytesWithoutHalfCharacters()
{
    // The capacity of 20000 is large enough that only the line limit, not FixedText, cuts the
    // value.
    struct Big {
        FixedText<20000> text;
        quint32 n = 0;
    };
    static constexpr FieldDesc table[] = {
        field<FIELD_STRING, &Big::text>("BIG"),
        field<FIELD_UINT, &Big::n>("N"),
        endOfTable(),
    };
    // 9,998 bytes of "a", then "ž" (2 bytes) across the 9,999-byte limit, then more text
    // over several physical lines.
    const QByteArray value = QByteArray(9998, 'a') + "\xc5\xbe" + QByteArray(15000, 'b') + "\r\n" +
                             QByteArray(12000, 'c');
    Big record;
    readFromBytes(QByteArray(kDecl) + "<R>\r\n\t<BIG>" + value + "</BIG>\r\n\t<N>5</N>\r\n</R>\r\n",
                  "R", table, record);
    // Only the 9,998 'a' remain. The two-byte character that crosses the limit is dropped whole,
    // and so is everything after it.
    QCOMPARE(record.text.str(), QString(9998, u'a'));
    // The field after the overlong value is still found.
    QCOMPARE(record.n, 5u);

    // Written whole, whatever its length.
    Big big;
    // The writer applies no line limit, so all 12000 characters are written.
    big.text = QString(12000, u'x');
    QVERIFY(writeToBytes("R", table, big).contains("<BIG>" + QByteArray(12000, 'x') + "</BIG>"));
}

// Each row holds a tag, its text in the file, and the value expected in that field.
void TestXmlRecord::integerTexts_data()
{
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint64>("value");

    QTest::newRow("not a number reads as 0") << QByteArray("U32") << QByteArray("abc") << 0ull;
    QTest::newRow("empty reads as 0") << QByteArray("U32") << QByteArray("") << 0ull;
    QTest::newRow("leading blanks") << QByteArray("U32") << QByteArray("  42") << 42ull;
    QTest::newRow("plus sign") << QByteArray("U32") << QByteArray("+42") << 42ull;
    QTest::newRow("trailing text") << QByteArray("U32") << QByteArray("12abc") << 12ull;
    // -1 reads as all ones of the 32-bit width.
    QTest::newRow("minus one") << QByteArray("U32") << QByteArray("-1") << 4294967295ull;
    // 4294967296 is 2^32, and its low 32 bits are zero.
    QTest::newRow("2^32 keeps the low bits")
        << QByteArray("U32") << QByteArray("4294967296") << 0ull;
    // A number beyond 64 bits saturates to the 64-bit maximum, whose low 32 bits are all ones.
    QTest::newRow("beyond 64 bits saturates")
        << QByteArray("U32") << QByteArray("99999999999999999999") << 4294967295ull;
    // 300 is 256 + 44, so one byte keeps 44.
    QTest::newRow("1 byte keeps the low byte") << QByteArray("U8") << QByteArray("300") << 44ull;
    QTest::newRow("1 byte, minus one") << QByteArray("U8") << QByteArray("-1") << 255ull;
    // 65537 is 65536 + 1, so two bytes keep 1.
    QTest::newRow("2 bytes") << QByteArray("U16") << QByteArray("65537") << 1ull;
    QTest::newRow("8 bytes, largest") << QByteArray("U64") << QByteArray("18446744073709551615")
                                      << std::numeric_limits<quint64>::max();
    QTest::newRow("8 bytes, not a number") << QByteArray("U64") << QByteArray("x1") << 0ull;
    QTest::newRow("8 bytes, saturates") << QByteArray("U64") << QByteArray("99999999999999999999")
                                        << std::numeric_limits<quint64>::max();
    QTest::newRow("hex, lower case")
        << QByteArray("H32") << QByteArray("deadbeef") << 0xDEADBEEFull;
    QTest::newRow("hex, 0x prefix") << QByteArray("H32") << QByteArray("0x1F") << 0x1Full;
    // Only the first eight hex digits are read; the ninth digit, 9, is ignored.
    QTest::newRow("hex, at most 8 characters")
        << QByteArray("H32") << QByteArray("123456789") << 0x12345678ull;
    QTest::newRow("hex, not a number") << QByteArray("H32") << QByteArray("zz") << 0ull;
    // 1FF keeps its low byte, FF.
    QTest::newRow("hex, 1 byte keeps the low byte")
        << QByteArray("H8") << QByteArray("1FF") << 0xFFull;
}

void TestXmlRecord::integerTexts()
{
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, text);
    QFETCH(quint64, value);

    AllTypes record;
    // Seeded with 99, so a 0 result proves the reader stored 0 rather than skipping the field.
    record.u8 = record.u16 = record.h8 = 99;
    record.u32 = record.h32 = 99;
    record.u64 = 99;
    readFromBytes(recordR('<' + tag + '>' + text + "</" + tag + ">\r\n"), "R", kAllTable, record);
    // Picks the member that the row's tag names.
    const quint64 got = tag == "U8"    ? record.u8
                        : tag == "U16" ? record.u16
                        : tag == "U32" ? record.u32
                        : tag == "U64" ? record.u64
                        : tag == "H8"  ? record.h8
                                       : record.h32;
    QCOMPARE(got, value);
}

// Each row holds the text of an R2 field and the value the field should end with.
void TestXmlRecord::realTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");

    // Unlike an integer field, which reads as 0, a real field keeps its old value when the text is
    // not a number.
    QTest::newRow("not a number keeps the field") << QByteArray("abc") << 1.5;
    QTest::newRow("empty keeps the field") << QByteArray("") << 1.5;
    QTest::newRow("leading blanks") << QByteArray(" 2.25") << 2.25;
    QTest::newRow("exponent") << QByteArray("1e3") << 1000.0;
    QTest::newRow("trailing text") << QByteArray("-0.5x") << -0.5;
    // The comma stops the scan, so "3,75" reads as 3.
    QTest::newRow("comma is no decimal separator") << QByteArray("3,75") << 3.0;
    QTest::newRow("integer") << QByteArray("42") << 42.0;
}

void TestXmlRecord::realTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(double, value);

    AllTypes record;
    // Seeded with 1.5 so the rows can show whether the field was left alone.
    record.r2 = 1.5;
    readFromBytes(recordR("\t<R2>" + text + "</R2>\r\n"), "R", kAllTable, record);
    QCOMPARE(record.r2, value);
}

// Each row holds the text of a TS field and the timestamp expected from it.
void TestXmlRecord::dateTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<XmlTimestamp>("value");

    QTest::newRow("complete") << QByteArray("2024-05-06 07:08:09.10")
                              << XmlTimestamp{2024, 5, 6, 7, 8, 9, 10};
    // Parts need no zero padding to be read.
    QTest::newRow("no padding") << QByteArray("24-5-6 7:8:9.1")
                                << XmlTimestamp{24, 5, 6, 7, 8, 9, 1};
    QTest::newRow("date only") << QByteArray("2024-05-06") << XmlTimestamp{2024, 5, 6, 0, 0, 0, 0};
    // The scan stops at the '/', and every part from the day on is 0.
    QTest::newRow("stops at the first part that does not scan")
        << QByteArray("2024-05/06") << XmlTimestamp{2024, 5, 0, 0, 0, 0, 0};
    // A text with no date in it yields a default timestamp.
    QTest::newRow("not a date") << QByteArray("never") << XmlTimestamp{};
}

void TestXmlRecord::dateTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(XmlTimestamp, value);

    AllTypes record;
    // Every part is seeded with 1, so the zero parts in the expected values show that the reader
    // cleared them.
    record.ts = {1, 1, 1, 1, 1, 1, 1};
    readFromBytes(recordR("\t<TS>" + text + "</TS>\r\n"), "R", kAllTable, record);
    QVERIFY(record.ts == value);
}

// Each row holds the N text, the list size expected after reading, and how many elements get
// values from ITEM lines.
void TestXmlRecord::listSizeRecreatesTheList_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("elementsRead");

    // A size of 3 with two ITEM elements gives three elements; the third stays at default values.
    QTest::newRow("more elements than occurrences") << QByteArray("3") << 3 << 2;
    // A size of 1 keeps one element, and the second ITEM is not stored.
    QTest::newRow("fewer elements than occurrences") << QByteArray("1") << 1 << 1;
    // Without an N line the list is not recreated.
    QTest::newRow("no size") << QByteArray() << 0 << 0;
    // A negative size gives an empty list.
    QTest::newRow("negative size") << QByteArray("-5") << 0 << 0;
    // The size is capped at 65536, and the two ITEM elements still fill the first two.
    QTest::newRow("size beyond the limit") << QByteArray("4000000") << 65536 << 2;
}

void TestXmlRecord::listSizeRecreatesTheList()
{
    QFETCH(QByteArray, size);
    QFETCH(int, count);
    QFETCH(int, elementsRead);

    AllTypes record;
    // One old element is seeded, to show whether the list is recreated or kept.
    record.list = {Inner{9, u"old"}};
    // A null size, not an empty one, marks the row that has no N line at all.
    const QByteArray sizeLine = size.isNull() ? QByteArray() : "\t<N>" + size + "</N>\r\n";
    readFromBytes(recordR(sizeLine + "\t<ITEM>\r\n\t\t<A>1</A>\r\n\t</ITEM>\r\n"
                                     "\t<ITEM>\r\n\t\t<A>2</A>\r\n\t</ITEM>\r\n"),
                  "R", kAllTable, record);
    if (size.isNull()) {
        // Without a size the existing element is filled in place.
        QCOMPARE(record.list.size(), 1);
        QCOMPARE(record.list[0].A, 1u);
        QCOMPARE(record.list[0].S.str(), QStringLiteral("old"));
        return;
    }
    QCOMPARE(record.list.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(record.list[i].A, i < elementsRead ? quint32(i + 1) : 0u);
}

// Rows with an unknown type code or an unsupported width are neither written nor read.
void TestXmlRecord::unknownTypeCodesAndSizesAreSkipped()
{
    struct Odd {
        quint32 a = 0;
        quint32 b = 0;
    };
    // A uint row with a width of 3, which is none of the widths the FIELD_UINT rows above use.
    FieldDesc badSize = field<FIELD_UINT, &Odd::b>("BAD");
    badSize.size = 3;
    const FieldDesc table[] = {
        field<FIELD_UINT, &Odd::a>("A"),
        FieldDesc{"ODD", 99, 4, 0, nullptr, FieldAccess{}, nullptr},
        badSize,
        endOfTable(),
    };
    Odd record;
    record.a = 1;
    record.b = 2;
    // Only A is written; the two odd rows leave no trace in the output.
    QCOMPARE(writeToBytes("R", table, record), QByteArray(kDecl) + "<R>\r\n\t<A>1</A>\r\n</R>\r\n");

    readFromBytes(recordR("\t<A>5</A>\r\n\t<ODD>6</ODD>\r\n\t<BAD>7</BAD>\r\n"), "R", table,
                  record);
    // A is read, while ODD and BAD are skipped, so b keeps its seeded 2.
    QCOMPARE(record.a, 5u);
    QCOMPARE(record.b, 2u);
}

void TestXmlRecord::invalidUtf8BecomesReplacementCharacters()
{
    // Each byte sequence that is not valid UTF-8 becomes one U+FFFD, and the '(' between them is
    // kept.
    const AllTypes record = readAll(recordR("\t<TEXT>a\xc3(\xff</TEXT>\r\n"));
    QCOMPARE(record.text.str(), QStringLiteral("a\uFFFD(\uFFFD"));
}

// Malformed documents that must be read without failing.
void TestXmlRecord::hostileInputIsReadWithoutHarm_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("brackets only") << QByteArray("<<<>>><>\r\n<\r\n>\r\n</>\r\n<R>\r\n<>\r\n<");
    // 500 nesting levels of REC and ITEM, none of them closed.
    QTest::newRow("deeply nested unclosed records")
        << QByteArray("<R>\r\n") + QByteArray("<REC>\r\n<ITEM>\r\n").repeated(500);
    // Taking sizeof minus one keeps the embedded NUL bytes but drops the literal's final one.
    static const char withNul[] = "<R>\0\r\n<TEXT>a\0b</TEXT>\r\n<U32>\0";
    QTest::newRow("NUL bytes") << QByteArray(withNul, sizeof(withNul) - 1);
    // A value of 50000 bytes that is never closed.
    QTest::newRow("value never ends") << QByteArray("<R>\r\n<TEXT>") + QByteArray(50000, 'x');
    // The largest int as a list size. By the cap shown in listSizeRecreatesTheList, the list holds
    // at most 65536 elements.
    QTest::newRow("huge list size") << QByteArray("<R>\r\n<N>2147483647</N>\r\n<ITEM>\r\n");
}

void TestXmlRecord::hostileInputIsReadWithoutHarm()
{
    QFETCH(QByteArray, content);
    // Whatever was read must form a consistent record.
    const AllTypes record = readAll(content);
    // Reading it again from what was read gives the same record: nothing was half-read.
    const QByteArray bytes = writeToBytes("R", kAllTable, record);
    // Writing the record and reading it again gives the same record.
    QVERIFY(readAll(bytes) == record);
}

// Write failures report a reason, and a write that is not closed does not replace the earlier
// file.
void TestXmlRecord::failedWriteLeavesTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xml"));
    AllTypes record;
    record.u32 = 1;

    // A folder that is a file: nothing can be created, the writes write nothing.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XmlRecordFile blocked;
    const Result<void> opened = blocked.openWrite(dir.filePath(QStringLiteral("file/r.xml")));
    // The failed open carries a non-empty reason.
    QVERIFY(!opened);
    QVERIFY(!opened.reason().isEmpty());
    // writeRecord is called after the failed open, and close still reports the failure.
    blocked.writeRecord("R", kAllTable, record);
    const Result<void> closed = blocked.close();
    QVERIFY(!closed);
    // close reports the same reason the open gave.
    QCOMPARE(closed.reason(), opened.reason());

    {
        // Closing inside this scope commits the first version of the file.
        XmlRecordFile first;
        QVERIFY(first.openWrite(path));
        first.writeRecord("R", kAllTable, record);
        QVERIFY(first.close());
    }
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray old = written.readAll();
    written.close();

    // A write that is never committed leaves the old file.
    record.u32 = 2;
    {
        // This writer is destroyed without close, so nothing is committed.
        XmlRecordFile abandoned;
        QVERIFY(abandoned.openWrite(path));
        abandoned.writeRecord("R", kAllTable, record);
    }
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), old);
    written.close();
    // Only r.xml and "file" remain, counting hidden files too, so the abandoned write left no
    // extra files behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no leftovers
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestXmlRecord)
#include "tst_xmlrecord.moc"
