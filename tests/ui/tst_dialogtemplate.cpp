// Dialog templates: controls found by number, tab order and range in template order, and
// placement in dialog units of the dialog font.

#include "ui/DialogTemplate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace clipvane;

namespace {

// Declared out of screen order on purpose: the tab order follows the table.
const ControlDesc kControls[] = {
    {-1, ControlKind::Label, u"Název:", 7, 9, 40, 8},
    {1000, ControlKind::Edit, u"", 50, 30, 100, 12},
    {1001, ControlKind::Edit, u"", 50, 7, 100, 12},
    {1002, ControlKind::CheckBox, u"Zapnuto", 50, 50, 80, 10},
    {-1, ControlKind::Label, u"Hodnota:", 7, 70, 40, 8},
    {1003, ControlKind::DropList, u"", 50, 68, 60, 50},
    {1, ControlKind::DefaultButton, u"OK", 100, 90, 50, 14},
    {2, ControlKind::PushButton, u"Storno", 155, 90, 50, 14},
};

// The dialog description ties the control table to the dialog: its title becomes the window title,
// its 210 by 110 size is checked in pixels in placedInDialogUnits, and dialogFont builds the font
// for the units from its font fields.
const DialogDesc kDialog{901, u"Šablona", 210, 110, u"MS Shell Dlg", 8, kControls};

} // namespace

// Each slot builds its own QDialog and DialogTemplate, so no test sees controls, focus links or
// deletions left by another.
class TestDialogTemplate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsByNumber();
    void tabOrderFollowsTable();
    // QtTest runs rangeInTemplateOrder once for each row added here, matching the two slots by the
    // _data suffix.
    void rangeInTemplateOrder_data();
    void rangeInTemplateOrder();
    void placedInDialogUnits();
    void customControlFromFactory();
    void destroyedControlIsForgotten();
};

// Looking a control up by number gives a widget of the kind its table entry asks for: Edit gives a
// QLineEdit, DropList a QComboBox that is not editable, and the buttons QPushButtons.
void TestDialogTemplate::controlsByNumber()
{
    QDialog dialog;
    const DialogTemplate dialogTemplate(&dialog, kDialog);

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Šablona"));
    QVERIFY(dialogTemplate.control<QLineEdit>(1000));
    QVERIFY(dialogTemplate.control<QCheckBox>(1002));
    QVERIFY(dialogTemplate.control<QComboBox>(1003));
    QVERIFY(!dialogTemplate.control<QComboBox>(1003)->isEditable());
    QCOMPARE(dialogTemplate.control<QPushButton>(2)->text(), QStringLiteral("Storno"));
    // 4711 appears nowhere in the table, so the lookup gives null.
    QVERIFY(!dialogTemplate.control(4711));
    // Both labels carry -1, and the lookup must find neither, so unnumbered controls are reached
    // only through controls() or range().
    QVERIFY(!dialogTemplate.control(-1));

    // Every control, numbered or not, is a child of the dialog. A numbered one also carries its
    // number as its object name and is found again by that number.
    for (QWidget* widget : dialogTemplate.controls()) {
        QCOMPARE(widget->parentWidget(), &dialog);
        const int number = dialogTemplate.numberOf(widget);
        // The labels answer -1 here and are left out of the name and lookup checks.
        if (number >= 0) {
            QCOMPARE(widget->objectName(), QString::number(number));
            QCOMPARE(dialogTemplate.control(number), widget);
        }
    }
    // The dialog itself is not one of its controls, so numberOf gives -1.
    QCOMPARE(dialogTemplate.numberOf(&dialog), -1);
}

// The table puts 1001 (y 7) above 1000 (y 30), so a focus chain built from screen positions would
// start with 1001; the test expects table order instead.
void TestDialogTemplate::tabOrderFollowsTable()
{
    QDialog dialog;
    const DialogTemplate dialogTemplate(&dialog, kDialog);
    QList<int> order;
    QWidget* widget = dialogTemplate.control(1000);
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            order.append(dialogTemplate.numberOf(widget));
        // The loop ends when the chain comes back to 1000, or after 20 entries, so a chain that
        // never closes cannot hang the test.
        widget = widget->nextInFocusChain();
    } while (widget != dialogTemplate.control(1000) && order.size() < 20);
    // Labels take no focus; the rest follow the table whatever their positions.
    const QList<int> expected{1000, 1001, 1002, 1003, 1, 2};
    // Only the first six entries are compared, so whatever the chain holds after the table's
    // controls is not checked.
    QCOMPARE(order.mid(0, expected.size()), expected);
}

// A range runs from the first number's table position to the last number's position, inclusive,
// and includes the unnumbered labels in between. For 1002 to 1003, the positions are 3 and 5, so
// the result is 1002, -1, 1003.
void TestDialogTemplate::rangeInTemplateOrder_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("numbers");

    QTest::newRow("with an unnumbered label") << 1002 << 1003 << QList<int>{1002, -1, 1003};
    QTest::newRow("one control") << 1 << 1 << QList<int>{1};
    QTest::newRow("table order, not number order") << 1000 << 1001 << QList<int>{1000, 1001};
    // 1001 sits at position 2 and 1000 at position 1, so the end comes before the start, and the
    // range is empty rather than reversed.
    QTest::newRow("last before first") << 1001 << 1000 << QList<int>{};
    // An end number missing from the table gives nothing at all, not everything up to the end of
    // the table.
    QTest::newRow("unknown number") << 1000 << 4711 << QList<int>{};
}

// Each widget in the range is mapped back through numberOf, so labels show up as -1 in found.
void TestDialogTemplate::rangeInTemplateOrder()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, numbers);

    QDialog dialog;
    const DialogTemplate dialogTemplate(&dialog, kDialog);
    QList<int> found;
    for (QWidget* widget : dialogTemplate.range(first, last))
        found.append(dialogTemplate.numberOf(widget));
    QCOMPARE(found, numbers);
}

// Control 1000's table rectangle (50, 30, 100, 12) is converted with toPixelsX for x and width and
// with toPixelsY for y and height. The base width must equal that of units built from
// dialogFont(kDialog), so the conversion is based on the dialog's font.
void TestDialogTemplate::placedInDialogUnits()
{
    QDialog dialog;
    const DialogTemplate dialogTemplate(&dialog, kDialog);
    const DialogUnits& units = dialogTemplate.units();
    QCOMPARE(
        dialogTemplate.control(1000)->geometry(),
        QRect(units.toPixelsX(50), units.toPixelsY(30), units.toPixelsX(100), units.toPixelsY(12)));
    QCOMPARE(dialog.size(), QSize(units.toPixelsX(210), units.toPixelsY(110)));
    QCOMPARE(units.baseWidth(), DialogUnits(dialogFont(kDialog)).baseWidth());
}

// The factory is asked only for Custom entries, in table order. Its widget and the plain widget
// that stands in when it returns null are both parented, placed and linked into focus like the
// built-in controls.
void TestDialogTemplate::customControlFromFactory()
{
    const ControlDesc controls[] = {
        {1000, ControlKind::Edit, u"", 5, 5, 50, 12},
        {1001, ControlKind::Custom, u"Náhled", 5, 20, 80, 40},
        {1002, ControlKind::Custom, u"", 5, 65, 80, 10},
        {1, ControlKind::DefaultButton, u"OK", 90, 5, 50, 14},
    };
    const DialogDesc desc{902, u"Vlastní", 150, 80, u"MS Shell Dlg", 8, controls};
    QDialog dialog;
    QStringList asked;
    // The second argument, a QWidget*, is not used by this factory.
    const DialogTemplate dialogTemplate(&dialog, desc, [&](const ControlDesc& control, QWidget*) {
        asked.append(QString::fromUtf16(control.text));
        // A widget made without a parent is adopted by the dialog; 1002 gets none.
        return control.number == 1001 ? new QPushButton(QString::fromUtf16(control.text)) : nullptr;
    });

    // Exactly two calls: one for 1001's text and one for 1002's empty text. The Edit and
    // DefaultButton entries never reach the factory.
    QCOMPARE(asked, (QStringList{QStringLiteral("Náhled"), QString()}));
    auto* custom = dialogTemplate.control<QPushButton>(1001);
    QVERIFY(custom);
    QCOMPARE(custom->parentWidget(), &dialog);
    // The factory's widget gets the same dialog-unit conversion as the table rectangle of any
    // other control.
    QCOMPARE(custom->geometry(), dialogTemplate.toPixels(QRect(5, 20, 80, 40)));
    // Without a widget of the factory's the control is a plain one, placed all the same.
    QWidget* plain = dialogTemplate.control(1002);
    QVERIFY(plain);
    QCOMPARE(plain->parentWidget(), &dialog);
    // orderOf gives the table position counted from zero, and 1001 is the second entry.
    QCOMPARE(dialogTemplate.orderOf(custom), 1);
    // The factory's widget follows 1000 in the focus chain, as the table orders them.
    QCOMPARE(dialogTemplate.control(1000)->nextInFocusChain(), custom);
}

// Deleting a control removes it from lookup by number, from orderOf, from controls() and from
// range(). The rest keep working.
void TestDialogTemplate::destroyedControlIsForgotten()
{
    QDialog dialog;
    const DialogTemplate dialogTemplate(&dialog, kDialog);
    QWidget* edit = dialogTemplate.control(1001);
    delete edit;

    QVERIFY(!dialogTemplate.control(1001));
    QCOMPARE(dialogTemplate.orderOf(edit), -1);
    // Eight table entries leave seven controls.
    QCOMPARE(dialogTemplate.controls().size(), std::size(kControls) - 1);
    QList<int> found;
    // The range still spans positions 1 to 3 even though the control at position 2 is gone, so
    // only 1000 and 1002 come back.
    for (QWidget* widget : dialogTemplate.range(1000, 1002))
        found.append(dialogTemplate.numberOf(widget));
    QCOMPARE(found, (QList<int>{1000, 1002}));
}

// QTEST_MAIN creates the application object the widgets need and runs each private slot in turn.
QTEST_MAIN(TestDialogTemplate)
#include "tst_dialogtemplate.moc"
