// Edits of the open project: insertion, edit codes, value dialogs, moving, removing,
// sorting, new file properties, and the cells of the item list.
#include "model/ProjectEditor.h"
#include "model/ProjectItemDisplay.h"

#include "Builders.h"
#include "ScriptedPrompt.h"

#include <QtTest>

using namespace clipvane;
using clipvane::test::makeItem;
using clipvane::test::pictureProps;
using clipvane::test::ScriptedPrompt;
using clipvane::test::videoProps;

namespace {

// Bundles the three objects every test needs. The editor is declared last, so the project and the
// prompt it is built from already exist when it is initialised.
struct Fixture {
    ProjectData project;
    ScriptedPrompt prompt;
    ProjectEditor editor{project, prompt};

    // Starts with the project open, because a closed project refuses insertions (see the `closed`
    // fixture in insertion).
    Fixture() { editor.projectOpen = true; }

    // Lists the PATH of each item in list order, so order checks can compare one QStringList.
    QStringList paths() const
    {
        QStringList out;
        for (const PrjInfoTAG& item : project.items)
            out.append(item.PATH.str());
        return out;
    }
};

} // namespace

class ProjectEditorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void insertion();
    void editCodes_data();
    void editCodes();
    void editCodesActOnSelectionOnly();
    void valueDialogs();
    void moving_data();
    void moving();
    void removing();
    void czechSort();
    void newFileProperties();
    void itemCells();
};

void ProjectEditorTest::insertion()
{
    // The project's REPEAT and BTIME are the defaults a new item takes: 3 repeats and 15 s for a
    // picture.
    Fixture f;
    f.project.REPEAT = 3;
    f.project.BTIME = 15;
    f.project.TOTAL = 1;

    f.editor.insertSelectedFile(QStringLiteral("Reklamy\\zima.avi"), videoProps(12.34));
    f.editor.insertSelectedFile(QStringLiteral("logo.png"), pictureProps());
    f.editor.insertSelectedFile(QStringLiteral("Reklamy\\zima.avi"), videoProps(12.34));
    // An empty key stands for no selection and adds nothing, which is why ITEMS ends at 3 and not
    // 4.
    f.editor.insertSelectedFile(QString(), videoProps(1.0)); // nothing selected

    QCOMPARE(f.project.ITEMS, 3);
    QCOMPARE(f.paths(),
             QStringList({QStringLiteral("Reklamy\\zima.avi"), QStringLiteral("logo.png"),
                          QStringLiteral("Reklamy\\zima.avi")}));
    QCOMPARE(f.project.items[0].TIME, 12.34); // a video plays its duration
    QCOMPARE(f.project.items[1].TIME, 15.0);  // a picture the default display time
    QCOMPARE(f.project.items[1].REPEAT, 3u);
    QCOMPARE(f.project.items[1].PRIORITY, 0u);
    // The new last row is the selection, and the times were refreshed.
    QCOMPARE(f.editor.selectedRows(), QList<int>{2});
    QCOMPARE(f.editor.focusRow(), 2);
    // Each item counts REPEAT × TIME: two videos of 12.34 s at 3 repeats give 74.04, plus the
    // picture's 3 × 15 = 45, so 119.04 in all.
    QCOMPARE(f.project.baseLength, 3 * 12.34 * 2 + 3 * 15.0);

    // Two insertions of one file are independent items.
    f.editor.setSelection({0});
    // Only row 0 is selected. Row 2 holds the same file but stays at 3, so items share no state
    // through their path.
    f.editor.editSelected(EditCode::RepeatUp);
    QCOMPARE(f.project.items[0].REPEAT, 4u);
    QCOMPARE(f.project.items[2].REPEAT, 3u);

    // A long key is cut to the capacity of PATH.
    f.editor.insertSelectedFile(QString(300, QLatin1Char('a')), videoProps(1.0));
    // 300 characters go in, and 259 are kept.
    QCOMPARE(f.project.items.last().PATH.size(), 259);

    Fixture closed;
    // Clears the flag the fixture set, to check that a closed project takes no insertion at all.
    closed.editor.projectOpen = false;
    closed.editor.insertSelectedFile(QStringLiteral("a.avi"), videoProps(1.0));
    QCOMPARE(closed.project.ITEMS, 0);

    // A name the panel script cannot carry is refused, with the reason.
    Fixture hostile;
    hostile.editor.projectOpen = true;
    // A double quote and a newline are each refused. Each refusal leaves one prompt record, so two
    // records and no items.
    hostile.editor.insertSelectedFile(QStringLiteral("q\".avi"), videoProps(1.0));
    hostile.editor.insertSelectedFile(QStringLiteral("a\nb.avi"), videoProps(1.0));
    QCOMPARE(hostile.project.ITEMS, 0);
    QCOMPARE(hostile.prompt.records.size(), 2);
    // The second message shows the newline written out as \x0a, so the refused name stays on one
    // line.
    QCOMPARE(hostile.prompt.records[1].text,
             QStringLiteral("Soubor \"a\\x0ab.avi\" nelze vložit do projektu: název obsahuje "
                            "řídicí znak nebo uvozovky, které skript panelu nepřenese."));
}

// Columns: code, value, whether the item is a picture, the item's REPEAT, PRIORITY,
// TIME, EXCLUSIVE before, and the same four after.
void ProjectEditorTest::editCodes_data()
{
    // The value column only matters for the set codes. Both lists hold REPEAT, PRIORITY, TIME and
    // EXCLUSIVE, in that order.
    QTest::addColumn<int>("code");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QList<double>>("before");
    QTest::addColumn<QList<double>>("after");

    using L = QList<double>;
    // The code column is cast to EditCode. In the rows, codes 0–7 step a field up or down, and 10,
    // 12 and 14 set a field to the value column.
    QTest::newRow("repeat +") << 0 << 0u << false << L{1, 0, 10, 0} << L{2, 0, 10, 0};
    QTest::newRow("repeat - above 1") << 1 << 0u << false << L{3, 0, 10, 0} << L{2, 0, 10, 0};
    // Stepping down stops at 1 and never raises a 0. The next row shows a REPEAT of 0 staying 0.
    QTest::newRow("repeat - keeps 1") << 1 << 0u << false << L{1, 0, 10, 0} << L{1, 0, 10, 0};
    QTest::newRow("repeat - keeps 0") << 1 << 0u << false << L{0, 0, 10, 0} << L{0, 0, 10, 0};
    QTest::newRow("priority +") << 2 << 0u << false << L{1, 7, 10, 0} << L{1, 8, 10, 0};
    QTest::newRow("priority -") << 3 << 0u << false << L{1, 1, 10, 0} << L{1, 0, 10, 0};
    QTest::newRow("priority - keeps 0") << 3 << 0u << false << L{1, 0, 10, 0} << L{1, 0, 10, 0};
    // A picture's time moves in steps of 5 s. A video's time is its measured duration, so codes 4
    // and 5 leave it as it is.
    QTest::newRow("picture time +") << 4 << 0u << true << L{1, 0, 10, 0} << L{1, 0, 15, 0};
    QTest::newRow("video time + untouched") << 4 << 0u << false << L{1, 0, 10, 0} << L{1, 0, 10, 0};
    QTest::newRow("picture time -") << 5 << 0u << true << L{1, 0, 12, 0} << L{1, 0, 7, 0};
    // 8 − 5 would give 3, below the 5 s floor, so the result is 5. From 3 s the step down even
    // raises the time to 5.
    QTest::newRow("picture time - floor") << 5 << 0u << true << L{1, 0, 8, 0} << L{1, 0, 5, 0};
    QTest::newRow("picture time - from 3 s") << 5 << 0u << true << L{1, 0, 3, 0} << L{1, 0, 5, 0};
    QTest::newRow("video time - untouched") << 5 << 0u << false << L{1, 0, 3, 0} << L{1, 0, 3, 0};
    // EXCLUSIVE moves only within 0..9.
    QTest::newRow("exclusive +") << 6 << 0u << false << L{1, 0, 10, 8} << L{1, 0, 10, 9};
    QTest::newRow("exclusive + stops at 9") << 6 << 0u << false << L{1, 0, 10, 9} << L{1, 0, 10, 9};
    QTest::newRow("exclusive - stops at 0") << 7 << 0u << false << L{1, 0, 10, 0} << L{1, 0, 10, 0};
    QTest::newRow("exclusive -") << 7 << 0u << false << L{1, 0, 10, 3} << L{1, 0, 10, 2};
    // A group above 9, as a file may hold it, is no group for the builder: the buttons
    // start from none.
    QTest::newRow("exclusive + from 12") << 6 << 0u << false << L{1, 0, 10, 12} << L{1, 0, 10, 1};
    QTest::newRow("exclusive - from 12") << 7 << 0u << false << L{1, 0, 10, 12} << L{1, 0, 10, 0};
    QTest::newRow("repeat + keeps a group of 12")
        << 0 << 0u << false << L{1, 0, 10, 12} << L{2, 0, 10, 12};
    // Values outside what the edits accept are brought to the nearest accepted one.
    QTest::newRow("set repeat to 0") << 10 << 0u << false << L{4, 0, 10, 0} << L{1, 0, 10, 0};
    QTest::newRow("set repeat to -1")
        << 10 << 4294967295u << false << L{4, 0, 10, 0} << L{1000000, 0, 10, 0};
    QTest::newRow("repeat + at the most")
        << 0 << 0u << false << L{1000000, 0, 10, 0} << L{1000000, 0, 10, 0};
    // Priority has no floor above 0 but is capped at 1000000, like repeat.
    QTest::newRow("set priority") << 12 << 42u << false << L{1, 0, 10, 0} << L{1, 42, 10, 0};
    QTest::newRow("set priority to -1")
        << 12 << 4294967295u << false << L{1, 0, 10, 0} << L{1, 1000000, 10, 0};
    QTest::newRow("set picture time") << 14 << 30u << true << L{1, 0, 10, 0} << L{1, 0, 30, 0};
    QTest::newRow("set picture time below 5 s")
        << 14 << 3u << true << L{1, 0, 10, 0} << L{1, 0, 5, 0};
    // The largest int asked as a picture time is capped at 4294920 s.
    QTest::newRow("set picture time to 99999999999")
        << 14 << 2147483647u << true << L{1, 0, 10, 0} << L{1, 0, 4294920, 0};
    // 4294918 + 5 would pass the cap, so the step stops at 4294920 rather than staying put.
    QTest::newRow("picture time + at the most")
        << 4 << 0u << true << L{1, 0, 4294918, 0} << L{1, 0, 4294920, 0};
    // Setting a time touches only pictures, so the video keeps its 10 s.
    QTest::newRow("set time of a video") << 14 << 3u << false << L{1, 0, 10, 0} << L{1, 0, 10, 0};
}

void ProjectEditorTest::editCodes()
{
    QFETCH(int, code);
    QFETCH(quint32, value);
    QFETCH(bool, picture);
    QFETCH(QList<double>, before);
    QFETCH(QList<double>, after);

    Fixture f;
    // makeItem takes path, time, repeat, priority, exclusive and properties. before[2] is both the
    // item time and, for a video, its measured duration.
    f.project.appendItem(makeItem(QStringLiteral("x"), before[2], static_cast<quint32>(before[0]),
                                  static_cast<quint32>(before[1]), static_cast<quint32>(before[3]),
                                  picture ? pictureProps() : videoProps(before[2])));
    f.editor.setSelection({0});
    f.editor.editSelected(static_cast<EditCode>(code), value);

    const PrjInfoTAG& item = f.project.items[0];
    QCOMPARE(item.REPEAT, static_cast<quint32>(after[0]));
    QCOMPARE(item.PRIORITY, static_cast<quint32>(after[1]));
    QCOMPARE(item.TIME, after[2]);
    QCOMPARE(item.EXCLUSIVE, static_cast<quint32>(after[3]));
    // extRepeat only matches REPEAT once the editor has recomputed derived values after the edit.
    QCOMPARE(item.extRepeat, static_cast<qint32>(item.REPEAT)); // the refresh ran
}

void ProjectEditorTest::editCodesActOnSelectionOnly()
{
    Fixture f;
    f.project.appendItem(makeItem(QStringLiteral("a.png"), 10, 1, 0, 0, pictureProps()));
    f.project.appendItem(makeItem(QStringLiteral("b.avi"), 10, 1, 0, 0, videoProps(10)));
    f.project.appendItem(makeItem(QStringLiteral("c.png"), 10, 1, 0, 0, pictureProps()));
    f.project.appendItem(makeItem(QStringLiteral("d.png"), 10, 1, 0, 0, pictureProps()));
    // The selection is given out of order and includes video b. Only pictures a and c change;
    // unselected d stays at 10.
    f.editor.setSelection({2, 0, 1});
    f.editor.editSelected(EditCode::PictureTimeUp);
    QCOMPARE(f.project.items[0].TIME, 15.0);
    QCOMPARE(f.project.items[1].TIME, 10.0);
    QCOMPARE(f.project.items[2].TIME, 15.0);
    QCOMPARE(f.project.items[3].TIME, 10.0);
}

void ProjectEditorTest::valueDialogs()
{
    Fixture f;
    f.project.appendItem(makeItem(QStringLiteral("a.avi"), 12.7, 4, 2, 0, videoProps(12.7)));
    f.project.appendItem(makeItem(QStringLiteral("b.png"), 9.9, 1, 0, 0, pictureProps()));

    // With no selection there is no request. askValue then never calls the callback, so `shown`
    // stays false.
    QVERIFY(!f.editor.valueRequest(ValueKind::Repeat)); // nothing selected
    bool shown = false;
    f.editor.askValue(ValueKind::Repeat, [&](const ValueRequest&) {
        shown = true;
        return std::optional<quint32>(1);
    });
    QVERIFY(!shown);

    f.editor.setSelection({0, 1});
    QCOMPARE(f.editor.valueRequest(ValueKind::Repeat)->title,
             QStringLiteral("Nastavit počet opakování"));
    // The start value comes from the first selected row: row 0's repeat 4 and priority 2.
    QCOMPARE(f.editor.valueRequest(ValueKind::Repeat)->startValue, 4u);
    QCOMPARE(f.editor.valueRequest(ValueKind::Priority)->title,
             QStringLiteral("Nastavit prioritu"));
    QCOMPARE(f.editor.valueRequest(ValueKind::Priority)->startValue, 2u);
    QCOMPARE(f.editor.valueRequest(ValueKind::PictureTime)->title,
             QStringLiteral("Nastavit čas bitmap [s]"));
    // Row 0 is a video, so the picture time starts at 0. With only the picture selected, its 9.9 s
    // comes out as 9.
    QCOMPARE(f.editor.valueRequest(ValueKind::PictureTime)->startValue, 0u); // a video first
    f.editor.setSelection({1});
    QCOMPARE(f.editor.valueRequest(ValueKind::PictureTime)->startValue, 9u);

    // Cancel changes nothing; OK applies to every selected picture only.
    f.editor.setSelection({0, 1});
    // An empty optional is a cancel, and the picture keeps 9.9 s.
    f.editor.askValue(ValueKind::PictureTime,
                      [](const ValueRequest&) { return std::optional<quint32>(); });
    QCOMPARE(f.project.items[1].TIME, 9.9);
    // The answer 20 reaches both selected rows, but the video keeps 12.7 s.
    f.editor.askValue(ValueKind::PictureTime,
                      [](const ValueRequest&) { return std::optional<quint32>(20); });
    QCOMPARE(f.project.items[0].TIME, 12.7);
    QCOMPARE(f.project.items[1].TIME, 20.0);
    // The dialog refuses values outside the request's range; what comes through anyway
    // is brought into it.
    QCOMPARE(f.editor.valueRequest(ValueKind::Repeat)->minimum, 1u);
    QCOMPARE(f.editor.valueRequest(ValueKind::Repeat)->maximum, kMostRepeat);
    QCOMPARE(f.editor.valueRequest(ValueKind::PictureTime)->minimum, kLeastPictureTime);
    f.editor.askValue(ValueKind::Repeat,
                      [](const ValueRequest&) { return std::optional<quint32>(0); });
    // Applying still clamps: 0 becomes the minimum 1, 4294967295 becomes kMostRepeat, and 2 s
    // becomes kLeastPictureTime.
    QCOMPARE(f.project.items[0].REPEAT, 1u);
    f.editor.askValue(ValueKind::Repeat,
                      [](const ValueRequest&) { return std::optional<quint32>(4294967295u); });
    QCOMPARE(f.project.items[0].REPEAT, kMostRepeat);
    f.editor.askValue(ValueKind::PictureTime,
                      [](const ValueRequest&) { return std::optional<quint32>(2); });
    QCOMPARE(f.project.items[1].TIME, double(kLeastPictureTime));
}

void ProjectEditorTest::moving_data()
{
    QTest::addColumn<QList<int>>("selection");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("selectionAfter");

    // A single row swaps with its neighbour and the selection follows it. At either end the move
    // does nothing.
    QTest::newRow("up") << QList<int>{1} << int(Direction::Up) << QStringLiteral("bac")
                        << QList<int>{0};
    QTest::newRow("down") << QList<int>{1} << int(Direction::Down) << QStringLiteral("acb")
                          << QList<int>{2};
    QTest::newRow("first row up") << QList<int>{0} << int(Direction::Up) << QStringLiteral("abc")
                                  << QList<int>{0};
    QTest::newRow("last row down")
        << QList<int>{2} << int(Direction::Down) << QStringLiteral("abc") << QList<int>{2};
    // With two rows selected nothing moves and the selection stays.
    QTest::newRow("two rows") << QList<int>{0, 1} << int(Direction::Down) << QStringLiteral("abc")
                              << QList<int>{0, 1};
    QTest::newRow("none") << QList<int>{} << int(Direction::Down) << QStringLiteral("abc")
                          << QList<int>{};
}

void ProjectEditorTest::moving()
{
    QFETCH(QList<int>, selection);
    QFETCH(int, direction);
    QFETCH(QString, order);
    QFETCH(QList<int>, selectionAfter);

    Fixture f;
    for (const char* name : {"a", "b", "c"})
        f.project.appendItem(makeItem(QString::fromLatin1(name), 1.0));
    // The second argument is the focus row: the first selected row, or −1 when none is selected.
    f.editor.setSelection(selection, selection.isEmpty() ? -1 : selection.first());
    f.editor.moveItem(static_cast<Direction>(direction));
    QCOMPARE(f.paths().join(QString()), order);
    QCOMPARE(f.editor.selectedRows(), selectionAfter);
}

void ProjectEditorTest::removing()
{
    Fixture f;
    for (const char* name : {"a", "b", "c", "d"})
        f.project.appendItem(makeItem(QString::fromLatin1(name), 10.0));

    // No selection: no question, nothing removed.
    f.editor.removeMarked();
    QCOMPARE(f.prompt.records.size(), 0);

    // No keeps everything.
    f.editor.setSelection({1, 3});
    // Answers are used in order, so this No covers only the next question.
    f.prompt.answers = {Answer::No};
    f.editor.removeMarked();
    QCOMPARE(f.project.ITEMS, 4);
    // The question names the number of marked rows, here 2.
    QCOMPARE(f.prompt.records.last().text,
             QStringLiteral("Vymazat z projektu 2 označených souborů ?"));
    QCOMPARE(f.prompt.records.last().caption, QStringLiteral("Vymazat soubory"));
    QCOMPARE(f.prompt.records.last().icon, PromptIcon::Warning);

    // No answer is queued this time, and rows 1 and 3 are removed.
    f.editor.removeMarked();
    QCOMPARE(f.paths(), QStringList({QStringLiteral("a"), QStringLiteral("c")}));
    QCOMPARE(f.project.ITEMS, 2);
    // Two 10 s items are left, so the recomputed length is 20.
    QCOMPARE(f.project.baseLength, 20.0);
    // After removal the selection and focus go to row 0.
    QCOMPARE(f.editor.selectedRows(), QList<int>{0});
    QCOMPARE(f.editor.focusRow(), 0);

    f.editor.setSelection({0, 1});
    f.editor.removeMarked();
    // Removing every row leaves an empty selection and focus −1.
    QCOMPARE(f.project.ITEMS, 0);
    QVERIFY(f.editor.selectedRows().isEmpty());
    QCOMPARE(f.editor.focusRow(), -1);
}

void ProjectEditorTest::czechSort()
{
    Fixture f;
    const QStringList unsorted = {
        QStringLiteral("b\\a.avi"),    QStringLiteral("a\\zz.avi"), QStringLiteral("d.avi"),
        QStringLiteral("Č.avi"),       QStringLiteral("c.avi"),     QStringLiteral("a\\Ab.avi"),
        QStringLiteral("čtvrtek.png"),
    };
    for (const QString& path : unsorted)
        f.project.appendItem(makeItem(path, 1.0));
    // Row 3 ("Č.avi") is selected before sorting.
    f.editor.setSelection({3});

    // Answering No keeps the order exactly as inserted.
    f.prompt.answers = {Answer::No};
    f.editor.sortItems();
    QCOMPARE(f.paths(), unsorted);
    QCOMPARE(f.prompt.records.last().text, QStringLiteral("Seřadit spoty abecedně ?"));
    QCOMPARE(f.prompt.records.last().caption, QStringLiteral("Seřadit"));
    QCOMPARE(f.prompt.records.last().icon, PromptIcon::Question);

    f.editor.sortItems();
    // Folder a before folder b whatever the file names; c < č < d; case ignored.
    QCOMPARE(f.paths(), QStringList({QStringLiteral("a\\Ab.avi"), QStringLiteral("a\\zz.avi"),
                                     QStringLiteral("b\\a.avi"), QStringLiteral("c.avi"),
                                     QStringLiteral("Č.avi"), QStringLiteral("čtvrtek.png"),
                                     QStringLiteral("d.avi")}));
    // The selection does not follow "Č.avi", which ends up on row 4. It resets to row 0.
    QCOMPARE(f.editor.selectedRows(), QList<int>{0});
}

void ProjectEditorTest::newFileProperties()
{
    Fixture f;
    f.project.appendItem(makeItem(QStringLiteral("x.avi"), 10.0, 1, 0, 0, videoProps(10.0)));
    f.project.appendItem(makeItem(QStringLiteral("X.avi"), 10.0, 1, 0, 0, videoProps(10.0)));
    f.project.appendItem(makeItem(QStringLiteral("x.avi"), 10.0, 1, 0, 0, videoProps(10.0)));
    FilePropsTAG props = videoProps(10.0, QStringLiteral("Zprávy"));
    // Only items[0] takes the new category. Row 1 differs in case, and row 2 has the same path but
    // is a later match, so only the first exact match is updated.
    f.editor.updateFileInfo(QStringLiteral("x.avi"), props);
    QCOMPARE(f.project.items[0].fileInfo.KATEGORY.str(), QStringLiteral("Zprávy"));
    QVERIFY(f.project.items[1].fileInfo.KATEGORY.isEmpty());
    QVERIFY(f.project.items[2].fileInfo.KATEGORY.isEmpty());
}

void ProjectEditorTest::itemCells()
{
    FilePropsTAG video = videoProps(12.345, QStringLiteral("Reklama"));
    video.DESCRIPTION = QStringLiteral("Zimní kampaň");
    video.IS_AUDIO = 1;
    PrjInfoTAG item = makeItem(QStringLiteral("Reklamy\\zima.avi"), 10.0, 3, 2, 0, video);
    // extRepeat 5 appears in brackets after REPEAT in the repeat cell.
    item.extRepeat = 5;
    // Column 1 shows the measured 12.345 s rounded to 12.35, not the item's TIME of 10. An
    // EXCLUSIVE of 0 leaves column 4 empty.
    const QStringList expected = {QStringLiteral("Reklamy\\zima.avi"),
                                  QStringLiteral("12.35"),
                                  QStringLiteral("3  (5)"),
                                  QStringLiteral("2"),
                                  QString(),
                                  QStringLiteral("Zimní kampaň"),
                                  QStringLiteral("Reklama")};
    for (int column = 0; column < kItemColumnCount; ++column)
        QCOMPARE(itemCellText(item, column), expected[column]);
    // Column 0 shows the file type and column 1 the audio mark, taken from IS_AUDIO.
    QCOMPARE(itemCellIcon(item, 0), int(IconVideo));
    QCOMPARE(itemCellIcon(item, 1), int(IconAudio));

    // A picture, or a video that was not measured, shows the item's own time.
    PrjInfoTAG picture = makeItem(QStringLiteral("p.png"), 7.0, 1, 0, 4, pictureProps());
    QCOMPARE(itemCellText(picture, 1), QStringLiteral("7.00"));
    QCOMPARE(itemCellText(picture, 4), QStringLiteral("4"));
    // A group the builder ignores (a file may hold 12) is shown as the builder treats it.
    picture.EXCLUSIVE = 12;
    QCOMPARE(itemCellText(picture, 4), QString());
    QCOMPARE(itemCellIcon(picture, 0), int(IconPicture));
    QCOMPARE(itemCellIcon(picture, 1), int(NoIcon));
    // makeItem without properties gives an unmeasured item. Column 1 then falls back to TIME, and
    // column 0 shows the not-valid icon.
    PrjInfoTAG unmeasured = makeItem(QStringLiteral("u.avi"), 8.0);
    QCOMPARE(itemCellText(unmeasured, 1), QStringLiteral("8.00"));
    QCOMPARE(itemCellIcon(unmeasured, 0), int(IconNotValid));

    // Column 1's header and column 6's width of 85 are fixed values of the column table.
    QCOMPARE(itemColumns()[1].header, QStringLiteral("Čas [s]"));
    QCOMPARE(itemColumns()[6].width, 85);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(ProjectEditorTest)
#include "tst_projecteditor.moc"
