// The picture of a generated loop: its size in minutes and items, the bands of column 0
// and of each item's column with the white gap between them, the item colours (also
// beyond the 49th item), and the "Vizualizace" command's saved, refused and failed paths.
#include "model/ProjectData.h"
#include "report/LoopPicture.h"

#include "Builders.h"
#include "RecordingShell.h"
#include "ScriptedPrompt.h"
#include "WorkingFolder.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace clipvane;
using namespace clipvane::test;

namespace {

ProjectData projectOfItems(int count, quint32 total = 0, double baseLength = 0.0)
{
    ProjectData project;
    for (int i = 0; i < count; ++i)
        project.appendItem(makeItem(QStringLiteral("f%1.avi").arg(i), 10.0));
    project.TOTAL = total;
    project.baseLength = baseLength;
    return project;
}

void addEntry(ProjectData& project, int itemIndex, double time, double length)
{
    PrjBuildTAG entry;
    entry.itemIndex = itemIndex;
    entry.time = time;
    entry.TIME = length;
    project.loop.append(entry);
    project.loopCount = qint32(project.loop.size());
}

// A colour reference 0x00BBGGRR as the picture's pixel.
QRgb pixelOf(quint32 colour)
{
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

const QRgb kWhite = qRgb(255, 255, 255);

} // namespace

class TestLoopPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void size_data();
    void size();
    void bandsAndColumns();
    void colours_data();
    void colours();
    void command_data();
    void command();
};

void TestLoopPicture::size_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<quint32>("total");
    QTest::addColumn<double>("baseLength");
    QTest::addColumn<QSize>("expected");
    // Without a requested length the base length is rounded up to whole minutes.
    QTest::newRow("no TOTAL, base 125 s") << 1 << 0u << 125.0 << QSize(100, 180);
    QTest::newRow("no TOTAL, base 60.5 s") << 1 << 0u << 60.5 << QSize(100, 120);
    QTest::newRow("no TOTAL, base 60.4 s") << 1 << 0u << 60.4 << QSize(100, 60);
    QTest::newRow("TOTAL wins over base") << 1 << 1u << 500.0 << QSize(100, 60);
    QTest::newRow("8 items") << 8 << 2u << 0.0 << QSize(450, 120);
    QTest::newRow("no length") << 3 << 0u << 0.4 << QSize(0, 0);
}

void TestLoopPicture::size()
{
    QFETCH(int, items);
    QFETCH(quint32, total);
    QFETCH(double, baseLength);
    QFETCH(QSize, expected);
    ProjectData project = projectOfItems(items, total, baseLength);
    const QImage picture = renderLoopPicture(project);
    QCOMPARE(picture.size(), expected);
    QCOMPARE(picture.isNull(), expected.isEmpty());
}

void TestLoopPicture::bandsAndColumns()
{
    ProjectData project = projectOfItems(8, 2);
    addEntry(project, 0, 0.0, 10.0);
    addEntry(project, 7, 10.4, 5.2);   // rows 10..15: the halves are rounded
    addEntry(project, 0, 110.0, 30.0); // runs past the end of the loop: cut off at 120
    addEntry(project, 3, 200.0, 10.0); // wholly below the picture
    const QImage picture = renderLoopPicture(project);
    QCOMPARE(picture.size(), QSize(450, 120));

    const QRgb first = pixelOf(loopItemColour(0));
    const QRgb last = pixelOf(loopItemColour(7));
    // Column 0 shows every entry in play order, 45 pixels wide, then 5 white pixels.
    QCOMPARE(picture.pixel(0, 0), first);
    QCOMPARE(picture.pixel(44, 9), first);
    QCOMPARE(picture.pixel(45, 0), kWhite);
    QCOMPARE(picture.pixel(49, 0), kWhite);
    QCOMPARE(picture.pixel(0, 10), last);
    QCOMPARE(picture.pixel(0, 15), last);
    QCOMPARE(picture.pixel(0, 16), kWhite);
    QCOMPARE(picture.pixel(0, 119), first);
    // Each item's repetitions in its own column: item 0 at x 50, item 7 at x 400.
    QCOMPARE(picture.pixel(50, 0), first);
    QCOMPARE(picture.pixel(94, 115), first);
    QCOMPARE(picture.pixel(95, 0), kWhite);
    QCOMPARE(picture.pixel(50, 10), kWhite);
    QCOMPARE(picture.pixel(400, 10), last);
    QCOMPARE(picture.pixel(444, 15), last);
    QCOMPARE(picture.pixel(445, 10), kWhite);
    QCOMPARE(picture.pixel(400, 0), kWhite);
    // Item 3 has no entry inside the loop: its column stays white.
    for (int y = 0; y < 120; ++y)
        QCOMPARE(picture.pixel(200, y), kWhite);
}

void TestLoopPicture::colours_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<quint32>("colour");
    // Colour references 0x00BBGGRR: hue (item mod 6) AND shade (item div 7).
    QTest::newRow("0 blue") << 0 << 0xFF0000u;
    QTest::newRow("2 red") << 2 << 0x0000FFu;
    QTest::newRow("5 yellow") << 5 << 0x00FFFFu;
    QTest::newRow("6 like 0") << 6 << 0xFF0000u;
    QTest::newRow("7 darker green") << 7 << 0x00C000u;
    QTest::newRow("48 last shade") << 48 << 0x600000u;
    // From item 49 on the shades start again.
    QTest::newRow("49 first shade again") << 49 << 0x00FF00u;
    QTest::newRow("57 magenta, second shade again") << 57 << 0xC000C0u;
}

void TestLoopPicture::colours()
{
    QFETCH(int, item);
    QFETCH(quint32, colour);
    QCOMPARE(loopItemColour(item), colour);

    ProjectData project = projectOfItems(item + 1, 1);
    addEntry(project, item, 0.0, 5.0);
    const QImage picture = renderLoopPicture(project);
    QCOMPARE(project.items.at(item).drawColour, colour);
    QCOMPARE(picture.pixel(0, 0), pixelOf(colour));
    QCOMPARE(picture.pixel((item + 1) * 50, 4), pixelOf(colour));
}

void TestLoopPicture::command_data()
{
    QTest::addColumn<double>("baseLength");
    QTest::addColumn<bool>("blocked"); // "visual.png" is a folder and cannot be replaced
    QTest::addColumn<VisualizeResult>("result");
    QTest::addColumn<QString>("caption");
    QTest::newRow("saved and opened") << 100.0 << false << VisualizeResult::Opened << QString();
    QTest::newRow("no length") << 0.2 << false << VisualizeResult::NoLength
                               << QStringLiteral("Vizualizace");
    QTest::newRow("cannot be saved")
        << 100.0 << true << VisualizeResult::Failed << QStringLiteral("Chyba");
}

void TestLoopPicture::command()
{
    QFETCH(double, baseLength);
    QFETCH(bool, blocked);
    QFETCH(VisualizeResult, result);
    QFETCH(QString, caption);
    ScopedWorkingFolder folder;
    QVERIFY(folder.isValid());
    if (blocked)
        QVERIFY(QDir().mkdir(kVisualFileName));
    ProjectData project = projectOfItems(2, 0, baseLength);
    addEntry(project, 1, 0.0, 10.0);
    ScriptedPrompt prompt;
    RecordingShell shell;

    QCOMPARE(visualizeLoop(project, prompt, shell), result);

    const QString path = folder.filePath(kVisualFileName);
    if (result == VisualizeResult::Opened) {
        QVERIFY(prompt.records.isEmpty());
        QCOMPARE(shell.opened, QStringList{path});
        QCOMPARE(QImage(path).size(), QSize(150, 120));
        // A desktop without a program for pictures: said, not silently nothing.
        shell.openSucceeds = false;
        QCOMPARE(visualizeLoop(project, prompt, shell), result);
        QCOMPARE(prompt.records.size(), 1);
        QCOMPARE(prompt.records.first().caption, QStringLiteral("Chyba"));
        QCOMPARE(prompt.records.first().text, openFailedText(path));
    } else {
        // Told, and nothing opened: neither an empty file nor an older picture.
        QCOMPARE(prompt.records.size(), 1);
        QCOMPARE(prompt.records.first().kind, PromptRecord::Tell);
        QCOMPARE(prompt.records.first().caption, caption);
        QVERIFY(shell.opened.isEmpty());
        QCOMPARE(QFileInfo(path).isFile(), false);
    }
}

QTEST_GUILESS_MAIN(TestLoopPicture)
#include "tst_looppicture.moc"
