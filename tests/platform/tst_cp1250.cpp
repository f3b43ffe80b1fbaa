// Windows-1250: the code page of the panel's script and the older text files.
#include "platform/Cp1250.h"

#include <QtTest>

using namespace clipvane;

class Cp1250Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void czechLetters();
    void everyByteRoundTrips();
    void missingCharacters();
};

void Cp1250Test::czechLetters()
{
    const QString text = QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy ŠČŘŽÝÁÍÉŮÚĚŤĎŇ");
    const QByteArray bytes = toCp1250(text);
    QCOMPARE(bytes.size(), text.size());
    QCOMPARE(bytes.left(3), QByteArray("P\xF8\xED"));
    // These punctuation marks sit in bytes 0x80 to 0x9F, which Latin-1 leaves to control codes.
    QCOMPARE(toCp1250(QStringLiteral("€„“”–")), QByteArray("\x80\x84\x93\x94\x96"));
    QCOMPARE(fromCp1250(bytes), text);
}

void Cp1250Test::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    // All 256 bytes must come back unchanged, including any the code page leaves unassigned.
    QCOMPARE(toCp1250(fromCp1250(all)), all);
}

void Cp1250Test::missingCharacters()
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // A character the code page lacks becomes a single '?', however it is stored in the QString.
    QCOMPARE(toCp1250(QStringLiteral("a") + emoji + QStringLiteral("b日")), QByteArray("a?b?"));
}

QTEST_GUILESS_MAIN(Cp1250Test)
#include "tst_cp1250.moc"
