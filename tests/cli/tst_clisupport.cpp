// The command line's own helpers, without running the program: the rate that
// `send --limit-rate` reads; text as it reaches a terminal.
#include "cli/CliSupport.h"

#include <QTest>

#include <limits>
#include <optional>

using namespace clipvane::cli;

// Calls parseRate and terminalText directly, one data row at a time.
class CliSupportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rates_data();
    void rates();
    void terminalTexts_data();
    void terminalTexts();
};

void CliSupportTest::rates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("bytesPerSecond");

    // Accepted rows give the exact byte count; refused rows carry 0, which is never compared.
    const auto good = [](const char* name, const char* text, qint64 bytes) {
        QTest::newRow(name) << QString::fromUtf8(text) << true << bytes;
    };
    const auto bad = [](const char* name, const char* text) {
        QTest::newRow(name) << QString::fromUtf8(text) << false << qint64(0);
    };
    good("bytes", "200000", 200000);
    good("no limit", "0", 0);
    good("no limit with a suffix", "0k", 0);
    good("no limit with a fraction", "0.0", 0);
    // 500 × 1024 = 512000.
    good("k is 1024", "500k", 512000);
    good("K is k", "500K", 512000);
    good("M is 1024 * 1024", "1M", 1048576);
    good("m is M", "1m", 1048576);
    // 1.5 × 1048576 = 1572864.
    good("a fraction of M", "1.5M", 1572864);
    good("a fraction of k", "0.5k", 512);
    // 1.3 × 1024 = 1331.2, rounded down to 1331.
    good("below a byte dropped", "1.3k", 1331);
    // The largest qint64 is accepted exactly.
    good("largest", "9223372036854775807", std::numeric_limits<qint64>::max());

    bad("empty", "");
    bad("negative", "-5");
    bad("negative with a suffix", "-1k");
    bad("plus sign", "+5");
    bad("word", "fast");
    // Only k, K, m and M are suffixes.
    bad("unknown suffix", "1G");
    bad("two letters", "500kb");
    bad("suffix alone", "k");
    bad("space inside", "5 k");
    // Surrounding whitespace is not trimmed; it is refused.
    bad("space before", " 500");
    bad("line break after", "500k\n");
    bad("exponent", "1e6");
    bad("hexadecimal", "0x10");
    bad("fraction without digits", ".5k");
    bad("point without fraction", "1.");
    bad("two points", "1.5.2M");
    bad("comma", "1,5M");
    // A digit outside 0–9 is refused.
    bad("other digits", "\u0665");
    // "0.5" would be no limit once rounded down: refused rather than read as the opposite.
    bad("positive below a byte", "0.5");
    // One more than the largest qint64.
    bad("beyond 64 bits", "9223372036854775808");
    // 2^53 × 2^20 is 2^73, far beyond qint64.
    bad("beyond 64 bits with a suffix", "9007199254740992M");
}

void CliSupportTest::rates()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(qint64, bytesPerSecond);
    // An empty optional means the text was refused.
    const std::optional<qint64> rate = parseRate(text);
    QCOMPARE(rate.has_value(), accepted);
    if (accepted)
        QCOMPARE(*rate, bytesPerSecond);
}

void CliSupportTest::terminalTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QStringLiteral("Složka \"a b\" neexistuje")
                           << QStringLiteral("Složka \"a b\" neexistuje");
    QTest::newRow("escape sequence clearing the screen")
        << QStringLiteral("e\x1b[2Jx") << QStringLiteral("e\\x1b[2Jx");
    QTest::newRow("bell and title sequence")
        << QStringLiteral("\x1b]0;t\x07") << QStringLiteral("\\x1b]0;t\\x07");
    // Tab, LF and CRLF stay as they are.
    QTest::newRow("lines and columns stay")
        << QStringLiteral("a\tb\nc\r\nd\n") << QStringLiteral("a\tb\nc\r\nd\n");
    // A lone CR is escaped, because on its own it would return to the start of the line.
    QTest::newRow("carriage return alone overwrites the line")
        << QStringLiteral("ok\rfake") << QStringLiteral("ok\\x0dfake");
    QTest::newRow("carriage return at the end")
        << QStringLiteral("a\r") << QStringLiteral("a\\x0d");
    QTest::newRow("backspace and delete")
        << QStringLiteral("a\bb\x7f") << QStringLiteral("a\\x08b\\x7f");
    // C1 controls are escaped as \x followed by two hex digits.
    QTest::newRow("C1 control sequence introducer")
        << QStringLiteral("a\u009b2Jb") << QStringLiteral("a\\x9b2Jb");
    // Characters above 0xFF are escaped with four hex digits.
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\x2028b");
    // Printable non-ASCII text passes unchanged.
    QTest::newRow("Czech letters and emoji")
        << QStringLiteral("žluťoučký 😀") << QStringLiteral("žluťoučký 😀");
}

void CliSupportTest::terminalTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(terminalText(text), shown);
}

QTEST_GUILESS_MAIN(CliSupportTest)
#include "tst_clisupport.moc"
