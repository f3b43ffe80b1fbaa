// The dialog base with its bindings: how each kind shows and reads its variable, the
// reading rules of numbers and dates, range checks while typing and on leaving a control,
// one message at a time, loading that never changes a variable, the change callback with
// loadControls inside it, and the keyboard and focus rules of an opening dialog.

#include "ScriptedPrompt.h"
#include "WidgetInput.h"
#include "platform/FixedText.h"
#include "ui/MyCDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

using namespace clipvane;
using clipvane::test::PromptRecord;
using clipvane::test::retype;
using clipvane::test::ScriptedPrompt;

namespace {

// Builds one dialog from a fixed control table, binds test variables to its controls through
// BindingTAG values, and checks how MyCDialog shows, reads and validates them. Fixture wires a
// ScriptedPrompt into a BoundDialog and runs bind, then loadControls, through ensureInitialized.
// It then clears the recorded callbacks so each test sees only the changes it causes itself.
// binding() turns a kind number chosen at run time into the matching compile-time BindingTAG::of
// call. MessageSpy and MessageBoxAnswerer replace the scripted prompt where real focus changes
// matter. Tests that need focus or key handling call showActive first.
enum : int {
    IntEdit = 1001,
    NextEdit = 1002,
    TextEdit = 1003,
    Combo = 1004,
    DropList = 1005,
    Check = 1006,
    RadioA = 1007,
    RadioB = 1008,
    RadioC = 1009,
    Picker = 1010,
    Address = 1011,
    Ok = 1,
    Storno = 2,
};

// Table order is the order the tests rely on: Tab and Enter go from IntEdit to NextEdit and from
// Combo to DropList, and enableRange covers the rows between its two numbers. The three radio
// buttons follow the GroupStart on RadioA, and the next GroupStart is on Picker.
const ControlDesc kControls[] = {
    {IntEdit, ControlKind::Edit, u"", 10, 10, 60, 12},
    {NextEdit, ControlKind::Edit, u"", 10, 26, 60, 12},
    {TextEdit, ControlKind::Edit, u"", 10, 42, 60, 12},
    {Combo, ControlKind::ComboBox, u"", 80, 10, 60, 60},
    {DropList, ControlKind::DropList, u"", 80, 26, 60, 60},
    {Check, ControlKind::CheckBox, u"Zapnuto", 80, 42, 60, 10},
    {RadioA, ControlKind::RadioButton, u"Jedna", 150, 10, 50, 10, ControlStyle::GroupStart},
    {RadioB, ControlKind::RadioButton, u"Dvě", 150, 22, 50, 10},
    {RadioC, ControlKind::RadioButton, u"Tři", 150, 34, 50, 10},
    {Picker, ControlKind::DateEdit, u"", 10, 58, 60, 12, ControlStyle::GroupStart},
    {Address, ControlKind::IpAddress, u"", 80, 58, 70, 12},
    {Ok, ControlKind::DefaultButton, u"OK", 100, 80, 50, 14},
    {Storno, ControlKind::PushButton, u"Storno", 155, 80, 50, 14},
};

// The single template every test uses; BoundDialog hands it to MyCDialog along with the control
// table.
const DialogDesc kDialog{900, u"Zkouška", 210, 100, u"MS Shell Dlg", 8, kControls};

// A dialog whose bindings a test registers; it records every change callback.
class BoundDialog final : public MyCDialog {
public:
    BoundDialog() : MyCDialog(kDialog) {}

    // Runs in onInitDialog before loadControls, so the bindings it adds are shown as soon as
    // initialisation ends.
    std::function<void(BoundDialog&)> bind;
    std::function<void(BoundDialog&, int)> change;
    QList<int> changes;
    // Holds the dialog's currentId as it was at each callback: the control's number for a user
    // change, 0 for loadControls.
    QList<int> currentIds;

protected:
    // The order matters: bindings must exist before loadControls, or the first load would have
    // nothing to show.
    void onInitDialog() override
    {
        if (bind)
            bind(*this);
        loadControls();
    }
    // The change is recorded before the test's callback runs, so the records stay in call order
    // even when that callback reloads the controls.
    void onBoundChange(int ctrlId) override
    {
        changes.append(ctrlId);
        currentIds.append(currentId);
        if (change)
            change(*this, ctrlId);
    }
};

// prompt is declared before dialog, so members are destroyed in reverse order and the prompt
// outlives the dialog that points to it.
struct Fixture {
    ScriptedPrompt prompt;
    BoundDialog dialog;

    // setPrompt comes before ensureInitialized so any message during initialisation reaches the
    // scripted prompt. The lists are cleared because the loadControls inside initialisation calls
    // back once with 0.
    explicit Fixture(std::function<void(BoundDialog&)> bind)
    {
        dialog.setPrompt(&prompt);
        dialog.bind = std::move(bind);
        dialog.ensureInitialized();
        dialog.changes.clear();
        dialog.currentIds.clear();
    }
    // Returns whether the dialog became active, which the tests QVERIFY, because focus and leaving
    // checks only happen in an active window.
    bool showActive()
    {
        dialog.show();
        // Without a window manager (Xvfb) nothing activates a new window by itself.
        dialog.activateWindow();
        return QTest::qWaitForWindowActive(&dialog);
    }
    QLineEdit* edit(int number) { return dialog.control<QLineEdit>(number); }
    QComboBox* combo(int number) { return dialog.control<QComboBox>(number); }
    QAbstractButton* button(int number) { return dialog.control<QAbstractButton>(number); }
    // Texts of the scripted prompt's records in the order they were told, for comparison with a
    // QStringList.
    QStringList messages() const
    {
        QStringList texts;
        for (const PromptRecord& record : prompt.records)
            texts.append(record.text);
        return texts;
    }
};

// A binding takes only the variable of its kind: a check box on an int, a date on a byte or
// an address edit on a signed int does not compile.
template <BindKind Kind, class Variable> constexpr bool kindTakes = requires(Variable& var)
{
    // Only whether this expression compiles is tested; nothing is called.
    BindingTAG::of<Kind>(0, var);
};
static_assert(kindTakes<BIND_CHECK, quint8> && !kindTakes<BIND_CHECK, qint32>);
static_assert(kindTakes<BIND_CHECK_BIT, qint32> && !kindTakes<BIND_CHECK_BIT, quint8>);
// Text dates take DateDMY and the 16-bit pickers take Date16, never the other way round.
static_assert(kindTakes<BIND_DATE, DateDMY> && !kindTakes<BIND_DATE, Date16>);
static_assert(kindTakes<BIND_DATEPICK16, Date16> && !kindTakes<BIND_DATEPICK16, DateDMY>);
static_assert(kindTakes<BIND_IPADDR, quint32> && !kindTakes<BIND_IPADDR, qint32>);
// BIND_INT takes a 64-bit integer, but BIND_HEX does not.
static_assert(kindTakes<BIND_INT, qint64> && !kindTakes<BIND_HEX, qint64>);
static_assert(kindTakes<BIND_REAL, double> && !kindTakes<BIND_REAL, qint32>);
static_assert(kindTakes<BIND_TEXT, FixedText<5>> && !kindTakes<BIND_COMBO_INDEX, FixedText<5>>);
static_assert(!kindTakes<BIND_COMBO_DATA_TEXT, qint32>); // needs the text copy as well

// The binding of a kind a table row names at run time; the kind must take that variable
// (the text copy of kinds 17–19 is set by the caller).
template <BindKind Kind, class Variable>
void bindIfKindTakes(BindingTAG& b, int ctrlId, int kind, Variable& var)
{
    // Each instantiation handles exactly one kind, so every other instantiation returns here.
    if (kind != Kind)
        return;
    // Text-copy combo kinds on a qint32 get an empty TextVar, which the test later replaces
    // through textBuf. Any kind whose two-argument factory compiles for this type is bound
    // plainly. Otherwise b is left as it is.
    if constexpr (isComboTextCopyKind(Kind) && std::is_same_v<Variable, qint32>)
        b = BindingTAG::of<Kind>(ctrlId, var, TextVar{});
    else if constexpr (requires { BindingTAG::of<Kind>(ctrlId, var); })
        b = BindingTAG::of<Kind>(ctrlId, var);
}

// The fold instantiates bindIfKindTakes once for each kind from 1 upward, shifting by one because
// the sequence starts at 0. For a row naming BIND_INT, only the instantiation whose Kinds + 1
// equals BIND_INT writes b.
template <class Variable, int... Kinds>
BindingTAG bindingOfKind(int ctrlId, int kind, Variable& var, std::integer_sequence<int, Kinds...>)
{
    BindingTAG b;
    (bindIfKindTakes<BindKind(Kinds + 1)>(b, ctrlId, kind, var), ...);
    // This catches a table row whose kind cannot take this variable's type, and it stops the run
    // instead of testing an unbound control.
    if (b.kind() != kind)
        qFatal("binding kind %d does not take this variable", kind);
    return b;
}

// The sequence 0 to BIND_IPADDR - 1 makes the kinds tried run from 1 through BIND_IPADDR.
template <class Variable> BindingTAG binding(int ctrlId, int kind, Variable* var)
{
    return bindingOfKind(ctrlId, kind, *var, std::make_integer_sequence<int, BIND_IPADDR>());
}

// The overload for text buffers, which arrive as a TextVar by value rather than through a pointer.
BindingTAG binding(int ctrlId, int kind, TextVar text)
{
    return bindingOfKind(ctrlId, kind, text, std::make_integer_sequence<int, BIND_IPADDR>());
}

// A prompt that records each message and lets the test act on it.
class MessageSpy final : public UserPrompt {
public:
    QStringList texts;
    std::function<void()> onMessage;

    Answer ask(const QString&, const QString&, PromptIcon) override { return Answer::Yes; }
    void tell(const QString& text, const QString&, PromptIcon) override
    {
        texts.append(text);
        if (onMessage)
            onMessage();
    }
};

// Answers every message box as soon as it is shown, before a window manager could
// activate it, and records its text.
class MessageBoxAnswerer final : public QObject {
public:
    QStringList texts;
    std::function<void()> onMessage;

    MessageBoxAnswerer() { qApp->installEventFilter(this); }
    ~MessageBoxAnswerer() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        // The box's text is recorded on Show; returning false lets the box show normally.
        if (box && event->type() == QEvent::Show) {
            texts.append(box->text());
            // Queued, so accept runs from the box's own modal loop after the Show event has been
            // handled rather than in the middle of it.
            QMetaObject::invokeMethod(box, &QDialog::accept, Qt::QueuedConnection);
            if (onMessage)
                onMessage();
        }
        return false;
    }
};

// What the user does when picking an item of a combo box's list.
void pick(QComboBox* combo, int item)
{
    combo->setCurrentIndex(item);
    Q_EMIT combo->activated(item);
}

} // namespace

class TestMyCDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsIntegers_data();
    void readsIntegers();
    void emptyTextForZero();
    void textKinds_data();
    void textKinds();

    void rangeWhileTypingAndOnLeaving_data();
    void rangeWhileTypingAndOnLeaving();
    void realDisplay_data();
    void realDisplay();
    void dates_data();
    void dates();

    void radioGroup();
    void checkKinds_data();
    void checkKinds();

    void listCombos_data();
    void listCombos();
    void comboRealAndPick();
    void editableCombos();
    void comboTextCopies();
    void datePickers();
    void addressRoundTrip_data();
    void addressRoundTrip();

    void messageBoxDoesNotValidateAgain_data();
    void messageBoxDoesNotValidateAgain();
    void twoFaultyControlsGiveOneMessage_data();
    void twoFaultyControlsGiveOneMessage();
    void loadingNeverChangesVariables_data();
    void loadingNeverChangesVariables();
    void callbackMayReloadControls();
    void loadControlsCallsBackOnceWithZero();
    void boundComboShowsWhatItStores();

    void enterKey_data();
    void enterKey();
    void ignoreCancel();
    void enableRangeFollowsTemplateOrder();
    void setReadOnly();
    void initialisationBeforeFirstShow();
    void openingSelectsTheFocusedEdit_data();
    void openingSelectsTheFocusedEdit();
};

// width 4 binds a qint32 and width 8 a qint64. Group spaces are skipped and leading digits are
// read up to the first letter. Text with no leading number reads as 0. A value beyond the
// variable's range becomes its nearest limit, as in 99999999999 giving the qint32 maximum.
void TestMyCDialog::readsIntegers_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("grouped") << 4 << "1 000" << qint64(1000);
    QTest::newRow("partial") << 4 << "12ab" << qint64(12);
    QTest::newRow("empty") << 4 << "" << qint64(0);
    QTest::newRow("letters only") << 4 << "ab12" << qint64(0);
    QTest::newRow("negative") << 4 << "-5" << qint64(-5);
    QTest::newRow("plus sign") << 4 << "+7" << qint64(7);
    QTest::newRow("above 32 bits")
        << 4 << "99999999999" << qint64(std::numeric_limits<qint32>::max());
    QTest::newRow("below 32 bits")
        << 4 << "-99999999999" << qint64(std::numeric_limits<qint32>::min());
    QTest::newRow("64 bits") << 8 << "-99 999 999 999" << qint64(-99999999999LL);
    QTest::newRow("above 64 bits")
        << 8 << "123456789012345678901" << std::numeric_limits<qint64>::max();
}

void TestMyCDialog::readsIntegers()
{
    QFETCH(int, width);
    QFETCH(QString, typed);
    QFETCH(qint64, expected);

    // Both variables start at 77 so the first compare shows that loading wrote the edit.
    qint32 narrow = 77;
    qint64 wide = 77;
    Fixture f([&](BoundDialog& d) {
        d.addBinding(width == 8 ? binding(IntEdit, BIND_INT, &wide)
                                : binding(IntEdit, BIND_INT, &narrow));
    });
    QCOMPARE(f.edit(IntEdit)->text(), QStringLiteral("77"));
    retype(f.edit(IntEdit), typed);
    QCOMPARE(width == 8 ? wide : qint64(narrow), expected);
    // No range is set, so no text, however odd, gives a message.
    QVERIFY(f.prompt.records.isEmpty());
}

// With BIND_OPT_EMPTY_ZERO a zero shows as an empty edit, while the plain binding shows 0.
// Reloading keeps the edit empty and the variable at 0.
void TestMyCDialog::emptyTextForZero()
{
    qint32 value = 0;
    qint32 plain = 0;
    Fixture f([&](BoundDialog& d) {
        d.bindInt(IntEdit, value, BIND_OPT_EMPTY_ZERO);
        d.bindInt(NextEdit, plain);
    });
    QCOMPARE(f.edit(IntEdit)->text(), QString());
    QCOMPARE(f.edit(NextEdit)->text(), QStringLiteral("0"));
    QCOMPARE(f.edit(IntEdit)->maxLength(), 12);
    f.dialog.loadControls();
    QCOMPARE(value, 0);
    QCOMPARE(f.edit(IntEdit)->text(), QString());
}

// The same FixedText<5> is used with each of the four text kinds, so they are shown to store
// alike.
void TestMyCDialog::textKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // Capacity 5 keeps four UTF-16 units, never half a surrogate pair.
    QTest::newRow("text") << int(BIND_TEXT) << "abc"
                          << "abc";
    QTest::newRow("cut to capacity - 1") << int(BIND_WTEXT) << "abcdefgh"
                                         << "abcd";
    QTest::newRow("pair not split")
        << int(BIND_TEXT_ALT) << QStringLiteral("abc\U0001F600") << "abc";
    QTest::newRow("alternative kind") << int(BIND_WTEXT_ALT) << "xy"
                                      << "xy";
}

// setText, not typing, is enough to store the text, and it gives exactly one change callback. The
// edit's maximum length is capacity - 1, 4 here.
void TestMyCDialog::textKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    FixedText<5> text(u"old");
    Fixture f([&](BoundDialog& d) { d.addBinding(binding(TextEdit, kind, TextVar::of(text))); });
    QCOMPARE(f.edit(TextEdit)->text(), QStringLiteral("old"));
    QCOMPARE(f.edit(TextEdit)->maxLength(), 4);
    f.edit(TextEdit)->setText(typed);
    QCOMPARE(text.str(), expected);
    QCOMPARE(f.dialog.changes, QList<int>{TextEdit});
}

// Worked example for 500 typed digit by digit: 5 and 50 are stored, 500 exceeds 100 with a minimum
// of 0 and is dropped, so the variable stays 50 and leaving gives the message. For 1.5e3 against
// -1 to 1, 1 is stored, 1.5 is dropped, and 1 remains. Equal limits of 0 mean no range. Hex limits
// show in hex: 16 and 255 are 10 and FF. The message gives a real limit with 15 significant
// digits.
void TestMyCDialog::rangeWhileTypingAndOnLeaving_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("message");

    const QString none;
    // A positive minimum keeps what is typed; otherwise an out-of-range text is dropped.
    QTest::newRow("positive minimum keeps 5") << int(BIND_INT) << 10.0 << 100.0 << 0 << "5" << 5.0
                                              << QStringLiteral("Vložte číslo mezi 10 a 100.");
    QTest::newRow("500 digit by digit keeps 50")
        << int(BIND_INT) << 0.0 << 100.0 << 0 << "500" << 50.0
        << QStringLiteral("Vložte číslo mezi 0 a 100.");
    QTest::newRow("inside") << int(BIND_INT) << 10.0 << 100.0 << 0 << "1 00" << 100.0 << none;
    QTest::newRow("no range") << int(BIND_INT) << 0.0 << 0.0 << 0 << "-300" << -300.0 << none;
    QTest::newRow("hex message") << int(BIND_HEX) << 16.0 << 255.0 << 0 << "1" << 1.0
                                 << QStringLiteral("Vložte číslo mezi 10 a FF.");
    QTest::newRow("hex inside") << int(BIND_HEX) << 16.0 << 255.0 << 0 << "a0" << 160.0 << none;
    QTest::newRow("hex not a number") << int(BIND_HEX) << 0.0 << 0.0 << 0 << "xyz" << 0.0 << none;
    QTest::newRow("real with comma") << int(BIND_REAL) << 1.0 << 10.0 << 0 << "3,5" << 3.5 << none;
    QTest::newRow("real zero accepted")
        << int(BIND_REAL) << 1.0 << 10.0 << int(BIND_REAL_ZERO_ALLOWED) << "0" << 0.0 << none;
    QTest::newRow("real zero refused") << int(BIND_REAL) << 1.0 << 10.0 << 0 << "0" << 0.0
                                       << QStringLiteral("Vložte číslo mezi 1 a 10.");
    QTest::newRow("real precision 15")
        << int(BIND_REAL) << 1.0 / 3 << 1e6 << 0 << "0.25" << 0.25
        << QStringLiteral("Vložte číslo mezi 0.333333333333333 a 1000000.");
    QTest::newRow("real negative minimum drops")
        << int(BIND_REAL) << -1.0 << 1.0 << 0 << "1.5e3" << 1.0
        << QStringLiteral("Vložte číslo mezi -1 a 1.");
}

// Tab both leaves the edit and triggers the check on leaving. Without a message, the focus moves
// on to NextEdit.
void TestMyCDialog::rangeWhileTypingAndOnLeaving()
{
    QFETCH(int, kind);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, options);
    QFETCH(QString, typed);
    QFETCH(double, expected);
    QFETCH(QString, message);

    qint32 integer = 0;
    double real = 0.0;
    Fixture f([&](BoundDialog& d) {
        BindingTAG b =
            kind == BIND_REAL ? binding(IntEdit, kind, &real) : binding(IntEdit, kind, &integer);
        // Both the int and real limits are filled from the row so one table serves every kind;
        // int() truncates, which only the real kind would feel, and it reads the real limits.
        b.minimum = int(minimum);
        b.maximum = int(maximum);
        b.realMinimum = minimum;
        b.realMaximum = maximum;
        b.realOptions = quint8(options);
        d.addBinding(b);
    });
    QVERIFY(f.showActive());
    QLineEdit* edit = f.edit(IntEdit);
    retype(edit, typed);
    QTest::keyClick(edit, Qt::Key_Tab);

    QCOMPARE(kind == BIND_REAL ? real : double(integer), expected);
    if (message.isEmpty()) {
        QVERIFY(f.prompt.records.isEmpty());
        QCOMPARE(QApplication::focusWidget(), f.edit(NextEdit));
        return;
    }
    QCOMPARE(f.messages(), QStringList{message});
    QCOMPARE(f.prompt.records.first().caption, QStringLiteral("Clipvane"));
    QCOMPARE(f.prompt.records.first().icon, PromptIcon::Warning);
    // The focus is back in the faulty edit with its whole text selected; the read that
    // failed did not change the variable.
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->text(), typed);
    QCOMPARE(edit->selectedText(), typed);
    QCOMPARE(kind == BIND_REAL ? real : double(integer), expected);
}

// A printf-style format is used when it suits a double. The %s %d format does not, so the general
// form is used. The general form shows 0.1 and 1e+20. The grouped options put a space between
// thousands with 0 or 2 decimals.
void TestMyCDialog::realDisplay_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("shown");

    QTest::newRow("format") << 2.5 << "%.2lf" << 0 << "2.50";
    QTest::newRow("format with text") << 1234.0 << "%.0f s" << 0 << "1234 s";
    QTest::newRow("bad format falls back") << 0.1 << "%s %d" << 0 << "0.1";
    QTest::newRow("grouped0") << 1234567.0 << QString() << int(BIND_REAL_GROUPED0) << "1 234 567";
    QTest::newRow("grouped2") << 1234567.891 << QString() << int(BIND_REAL_GROUPED2)
                              << "1 234 567.89";
    QTest::newRow("general") << 0.1 << QString() << 0 << "0.1";
    QTest::newRow("general exponent") << 1e20 << QString() << 0 << "1e+20";
    QTest::newRow("empty for zero") << 0.0 << "%.2lf" << int(BIND_REAL_EMPTY_ZERO) << "";
}

void TestMyCDialog::realDisplay()
{
    QFETCH(double, value);
    QFETCH(QString, format);
    QFETCH(int, options);
    QFETCH(QString, shown);

    double var = value;
    Fixture f([&](BoundDialog& d) {
        BindingTAG b = binding(IntEdit, BIND_REAL, &var);
        if (!format.isNull())
            b.format = format;
        b.realOptions = quint8(options);
        d.addBinding(b);
    });
    QCOMPARE(f.edit(IntEdit)->text(), shown);
    f.edit(IntEdit)->setText(QStringLiteral("5"));
    // A grouped display is never read back.
    const bool grouped = options & (BIND_REAL_GROUPED0 | BIND_REAL_GROUPED2);
    // The edit is set to 5. A grouped value must stay unread, since its spaces would not read back
    // as the shown number.
    QCOMPARE(var, grouped ? value : 5.0);
}

// Dates are day.month.year with no leading zeros. Day 31 is accepted in February because no
// day-of-month check is made. 1799 and 2101 fall outside the accepted years. An empty text reads
// as an all-zero date.
void TestMyCDialog::dates_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");

    QTest::newRow("no day-of-month check") << "31.2.2000" << true << 31 << 2 << 2000;
    QTest::newRow("ordinary") << "17.5.1997" << true << 17 << 5 << 1997;
    QTest::newRow("empty") << "" << true << 0 << 0 << 0;
    QTest::newRow("month 13") << "1.13.2000" << false << 0 << 0 << 0;
    QTest::newRow("year 1799") << "1.1.1799" << false << 0 << 0 << 0;
    QTest::newRow("year 2101") << "1.1.2101" << false << 0 << 0 << 0;
    QTest::newRow("day 0") << "0.1.2000" << false << 0 << 0 << 0;
    QTest::newRow("missing year") << "1.1" << false << 0 << 0 << 0;
}

void TestMyCDialog::dates()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(int, day);
    QFETCH(int, month);
    QFETCH(int, year);

    // before is shown as 9.8.2001, so a refused text can be seen to leave it untouched.
    const DateDMY before{9, 8, 2001};
    DateDMY date = before;
    Fixture f([&](BoundDialog& d) { d.addBinding(binding(IntEdit, BIND_DATE, &date)); });
    QCOMPARE(f.edit(IntEdit)->text(), QStringLiteral("9.8.2001"));
    QVERIFY(f.showActive());
    // Pasted at once: an invalid text is dropped while typing and refused on leaving.
    f.edit(IntEdit)->setFocus();
    f.edit(IntEdit)->setText(typed);
    QTest::keyClick(f.edit(IntEdit), Qt::Key_Tab);

    if (accepted) {
        QCOMPARE(date, (DateDMY{quint8(day), quint8(month), qint16(year)}));
        QVERIFY(f.prompt.records.isEmpty());
        // Reloading shows the typed text again, which proves the stored date round-trips to the
        // same text.
        f.dialog.loadControls();
        QCOMPARE(f.edit(IntEdit)->text(), typed);
    } else {
        QCOMPARE(date, before);
        QCOMPARE(f.messages(),
                 QStringList{QStringLiteral("Vložte datum ve správném formátu (např. 17.5.1997)")});
        QCOMPARE(QApplication::focusWidget(), f.edit(IntEdit));
    }
}

// All three radio buttons share one byte and differ in groupIndex. The byte holds the index of the
// checked button. 255, or any index without a button, checks none. Reading with none checked
// stores 255.
void TestMyCDialog::radioGroup()
{
    quint8 choice = 1;
    Fixture f([&](BoundDialog& d) {
        for (int i = 0; i < 3; ++i) {
            BindingTAG b = binding(RadioA + i, BIND_RADIO, &choice);
            b.groupIndex = i;
            d.addBinding(b);
        }
    });
    const auto checked = [&] {
        return QList<bool>{f.button(RadioA)->isChecked(), f.button(RadioB)->isChecked(),
                           f.button(RadioC)->isChecked()};
    };
    QCOMPARE(checked(), (QList<bool>{false, true, false}));

    // Clicking RadioC stores its groupIndex, 2, and gives one callback.
    f.button(RadioC)->click();
    QCOMPARE(choice, quint8(2));
    QCOMPARE(f.dialog.changes, QList<int>{RadioC});

    choice = 255;
    f.dialog.loadControls();
    QCOMPARE(checked(), (QList<bool>{false, false, false}));
    choice = 7;
    // The variable is set to 7 first so that the read can be seen to write 255.
    f.dialog.readControl(1, false);
    QCOMPARE(choice, quint8(255));

    choice = 0;
    f.dialog.loadControls();
    QCOMPARE(checked(), (QList<bool>{true, false, false}));
}

// BIND_CHECK stores 1 or 0. The CHAR kind stores '1' or a space, and the DIGIT kind stores '1' or
// '0'. BIND_CHECK_BIT toggles only bit bitNo of a 32-bit word. For example, 0x1 with bit 3 clicked
// becomes 0x9, and bit 31 of 0 becomes 0x80000000.
void TestMyCDialog::checkKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("bitNo");
    QTest::addColumn<int>("initial");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("afterClick");

    QTest::newRow("check on") << int(BIND_CHECK) << 0 << 1 << true << 0;
    QTest::newRow("check off") << int(BIND_CHECK) << 0 << 0 << false << 1;
    QTest::newRow("char on") << int(BIND_CHECK_CHAR) << 0 << int('1') << true << int(' ');
    QTest::newRow("char off") << int(BIND_CHECK_CHAR) << 0 << int(' ') << false << int('1');
    QTest::newRow("digit on") << int(BIND_CHECK_DIGIT) << 0 << int('1') << true << int('0');
    QTest::newRow("digit off") << int(BIND_CHECK_DIGIT) << 0 << int('0') << false << int('1');
    QTest::newRow("bit set") << int(BIND_CHECK_BIT) << 3 << 0x1 << false << 0x9;
    QTest::newRow("bit clear") << int(BIND_CHECK_BIT) << 0 << 0x3 << true << 0x2;
    QTest::newRow("bit 31") << int(BIND_CHECK_BIT) << 31 << 0 << false << int(0x80000000u);
}

void TestMyCDialog::checkKinds()
{
    QFETCH(int, kind);
    QFETCH(int, bitNo);
    QFETCH(int, initial);
    QFETCH(bool, shown);
    QFETCH(int, afterClick);

    // One variable of each type is made from the row, and the binding below picks the one its kind
    // takes.
    quint8 byte = quint8(initial);
    char character = char(initial);
    qint32 word = initial;
    Fixture f([&](BoundDialog& d) {
        BindingTAG b = kind == BIND_CHECK       ? binding(Check, kind, &byte)
                       : kind == BIND_CHECK_BIT ? binding(Check, kind, &word)
                                                : binding(Check, kind, &character);
        b.bitNo = bitNo;
        d.addBinding(b);
    });
    QCOMPARE(f.button(Check)->isChecked(), shown);
    f.button(Check)->click();
    const int value = kind == BIND_CHECK       ? int(byte)
                      : kind == BIND_CHECK_BIT ? word
                                               : int(character);
    QCOMPARE(value, afterClick);
    QCOMPARE(f.dialog.changes, QList<int>{Check});
}

// Decimal and hex kinds match the variable against item text read as numbers: 20 selects "20" and
// 31 selects "1F". No match gives index -1 and leaves the variable alone, as 25 does. With limits
// 15 to 25, picking "30" stores 25. Data kinds match item data. When nothing matches, item 0 is
// selected and its data stored, so 8 becomes 5. Where item 1 has no data, 9 is not found, item 0
// is selected, and picking item 1 stores 1. An empty list stores 0.
void TestMyCDialog::listCombos_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QVariantList>("data");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<int>("afterShow");
    QTest::addColumn<int>("picked");
    QTest::addColumn<int>("afterPick");

    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QStringList decimals{QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30")};
    const QVariantList values{5, 7, 9};
    const QVariantList noData;
    QTest::newRow("index") << int(BIND_COMBO_INDEX) << abc << noData << 0 << 0 << 2 << 2 << 2 << 1
                           << 1;
    QTest::newRow("index out of list")
        << int(BIND_COMBO_INDEX) << abc << noData << 0 << 0 << 5 << -1 << 5 << 0 << 0;
    QTest::newRow("decimal") << int(BIND_COMBO_DECIMAL) << decimals << noData << 0 << 0 << 20 << 1
                             << 20 << 2 << 30;
    QTest::newRow("decimal none") << int(BIND_COMBO_DECIMAL) << decimals << noData << 0 << 0 << 25
                                  << -1 << 25 << 0 << 10;
    QTest::newRow("decimal clamped")
        << int(BIND_COMBO_DECIMAL) << decimals << noData << 15 << 25 << 20 << 1 << 20 << 2 << 25;
    QTest::newRow("hex list") << int(BIND_COMBO_HEXLIST)
                              << QStringList{QStringLiteral("A"), QStringLiteral("1F"),
                                             QStringLiteral("FF")}
                              << noData << 0 << 0 << 31 << 1 << 31 << 2 << 255;
    QTest::newRow("data") << int(BIND_COMBO_DATA) << abc << values << 0 << 0 << 7 << 1 << 7 << 2
                          << 9;
    QTest::newRow("data none matches")
        << int(BIND_COMBO_DATA) << abc << values << 0 << 0 << 8 << 0 << 5 << 1 << 7;
    QTest::newRow("data item without data first")
        << int(BIND_COMBO_DATA) << abc << QVariantList{5, QVariant(), 9} << 0 << 0 << 9 << 0 << 5
        << 1 << 1;
    QTest::newRow("data empty list")
        << int(BIND_COMBO_DATA) << QStringList() << noData << 0 << 0 << 4 << -1 << 0 << -1 << 0;
    QTest::newRow("data reference")
        << int(BIND_COMBO_DATAREF) << abc << values << 0 << 0 << 9 << 2 << 9 << 0 << 5;
    QTest::newRow("data reference none matches")
        << int(BIND_COMBO_DATAREF) << abc << values << 0 << 0 << 4 << 0 << 5 << 1 << 7;
}

void TestMyCDialog::listCombos()
{
    QFETCH(int, kind);
    QFETCH(QStringList, items);
    QFETCH(QVariantList, data);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, initial);
    QFETCH(int, shownIndex);
    QFETCH(int, afterShow);
    QFETCH(int, picked);
    QFETCH(int, afterPick);

    // Items of BIND_COMBO_DATAREF point to values kept elsewhere.
    QList<qint32> referenced;
    for (const QVariant& value : data)
        referenced.append(value.toInt());
    qint32 var = initial;
    Fixture f([&](BoundDialog& d) {
        QComboBox* combo = d.control<QComboBox>(DropList);
        for (int i = 0; i < items.size(); ++i) {
            QVariant itemData = i < data.size() ? data.at(i) : QVariant();
            if (kind == BIND_COMBO_DATAREF && itemData.isValid())
                itemData = comboDataRef(&referenced[i]);
            combo->addItem(items.at(i), itemData);
        }
        BindingTAG b = binding(DropList, kind, &var);
        b.minimum = minimum;
        b.maximum = maximum;
        d.addBinding(b);
    });
    QCOMPARE(f.combo(DropList)->currentIndex(), shownIndex);
    QCOMPARE(var, afterShow);
    // A negative pick marks a row whose list is empty, with nothing to pick.
    if (picked < 0)
        return;
    pick(f.combo(DropList), picked);
    QCOMPARE(var, afterPick);
    QCOMPARE(f.dialog.changes, QList<int>{DropList});
}

// BIND_COMBO_REAL selects the item whose text reads as the variable, so 2.25 picks item 1.
// BIND_COMBO_PICK selects by text and stores the picked item's text.
void TestMyCDialog::comboRealAndPick()
{
    double real = 2.25;
    FixedText<10> name(u"beta");
    Fixture f([&](BoundDialog& d) {
        d.control<QComboBox>(DropList)->addItems({QStringLiteral("1.5"), QStringLiteral("2.25")});
        d.addBinding(binding(DropList, BIND_COMBO_REAL, &real));
        // Combo is made a fixed list for the pick binding.
        d.control<QComboBox>(Combo)->setEditable(false);
        d.control<QComboBox>(Combo)->addItems(
            {QStringLiteral("Alfa"), QStringLiteral("Beta"), QStringLiteral("beta")});
        d.addBinding(binding(Combo, BIND_COMBO_PICK, TextVar::of(name)));
    });
    QCOMPARE(f.combo(DropList)->currentIndex(), 1);
    // Letter case is ignored; the first item that matches is selected.
    QCOMPARE(f.combo(Combo)->currentIndex(), 1);
    pick(f.combo(DropList), 0);
    QCOMPARE(real, 1.5);
    pick(f.combo(Combo), 0);
    QCOMPARE(name.str(), QStringLiteral("Alfa"));

    real = 2.2500001;
    name = QStringLiteral("bet");
    f.dialog.loadControls();
    // 2.2500001 matches no item exactly, and "bet" matches no whole item, so neither combo selects
    // anything.
    QCOMPARE(f.combo(DropList)->currentIndex(), -1);
    QCOMPARE(f.combo(Combo)->currentIndex(), -1);
}

void TestMyCDialog::editableCombos()
{
    // An editable combo box bound as an integer with a range, as hexadecimal, and as text.
    qint32 number = 0;
    Fixture f([&](BoundDialog& d) {
        d.control<QComboBox>(Combo)->addItems({QStringLiteral("42"), QStringLiteral("FF")});
        BindingTAG b = binding(Combo, BIND_COMBO_INT, &number);
        b.minimum = 0;
        b.maximum = 100;
        b.options = BIND_OPT_EMPTY_ZERO;
        d.addBinding(b);
    });
    QComboBox* combo = f.combo(Combo);
    // BIND_OPT_EMPTY_ZERO shows the 0 as an empty edit text.
    QCOMPARE(combo->currentText(), QString());
    // Keys 5, 0, 0 give 5, 50, then 500, which is over the maximum of 100.
    QTest::keyClicks(combo, QStringLiteral("500"));
    // Clamped: the text is replaced by the limit.
    QCOMPARE(number, 100);
    QCOMPARE(combo->currentText(), QStringLiteral("100"));
    pick(combo, 0);
    QCOMPARE(number, 42);
    // A picked item is read as it stands, without clamping, and the program's own
    // writes to the edit field are not the user's edits.
    combo->addItem(QStringLiteral("250"));
    pick(combo, 2);
    QCOMPARE(number, 250);
    QCOMPARE(combo->currentText(), QStringLiteral("250"));
    combo->setEditText(QStringLiteral("7"));
    QCOMPARE(number, 250);

    // Hexadecimal: typed text and the picked item, 0 for a text that does not parse.
    BindingTAG hex = binding(Combo, BIND_COMBO_HEX, &number);
    hex.options = BIND_OPT_EMPTY_ZERO;
    // Replacing the first binding in place and reloading switches the same combo to hexadecimal
    // without building a new dialog.
    f.dialog.bindings.first() = hex;
    number = 255;
    f.dialog.loadControls();
    QCOMPARE(combo->currentText(), QStringLiteral("FF"));
    combo->clearEditText();
    // "1f" reads as 31; a typed hex value is read without regard to letter case.
    QTest::keyClicks(combo, QStringLiteral("1f"));
    QCOMPARE(number, 31);
    combo->clearEditText();
    QTest::keyClicks(combo, QStringLiteral("zz"));
    QCOMPARE(number, 0);
    pick(combo, 1);
    QCOMPARE(number, 255);

    // Text: cut to the capacity; a picked item only when the buffer holds it whole.
    FixedText<5> text;
    // A binding added after initialisation takes effect at once: the edit's maximum length is set
    // from the capacity.
    f.dialog.bindings.clear();
    BindingTAG b = binding(Combo, BIND_COMBO_TEXT, TextVar::of(text));
    f.dialog.addBinding(b);
    QCOMPARE(combo->lineEdit()->maxLength(), 4);
    combo->clearEditText();
    QTest::keyClicks(combo, QStringLiteral("abcdef"));
    QCOMPARE(text.str(), QStringLiteral("abcd"));
    // "42" fits the buffer whole, so the picked item is stored.
    pick(combo, 0);
    QCOMPARE(text.str(), QStringLiteral("42"));
}

// Kinds 17 and 18 store the picked index or data and also copy the item's text into textBuf, cut
// to its capacity. Capacity 3 keeps two units, so "devět" becomes "de".
void TestMyCDialog::comboTextCopies()
{
    qint32 index = 1;
    qint32 value = 7;
    qint32 wideValue = 9;
    QString indexText;
    QString valueText;
    QString wideText;
    Fixture f([&](BoundDialog& d) {
        d.control<QComboBox>(DropList)->addItems({QStringLiteral("a"), QStringLiteral("b")});
        BindingTAG byIndex = binding(DropList, BIND_COMBO_INDEX_TEXT, &index);
        byIndex.textBuf = TextVar::of(indexText, 10);
        d.addBinding(byIndex);

        QComboBox* combo = d.control<QComboBox>(Combo);
        combo->setEditable(false);
        combo->addItem(QStringLiteral("pět"), 5);
        combo->addItem(QStringLiteral("sedm"), 7);
        combo->addItem(QStringLiteral("devět"), 9);
        BindingTAG byData = binding(Combo, BIND_COMBO_DATA_TEXT, &value);
        byData.textBuf = TextVar::of(valueText, 3);
        d.addBinding(byData);
    });
    QCOMPARE(f.combo(DropList)->currentIndex(), 1);
    QCOMPARE(f.combo(Combo)->currentIndex(), 1);
    // Showing kinds 17 and 18 leaves the text copy alone.
    QCOMPARE(indexText, QString());
    QCOMPARE(valueText, QString());

    pick(f.combo(DropList), 0);
    QCOMPARE(index, 0);
    QCOMPARE(indexText, QStringLiteral("a"));
    pick(f.combo(Combo), 2);
    QCOMPARE(value, 9);
    QCOMPARE(valueText, QStringLiteral("de"));

    // Kind 19 copies the text when it is shown, too.
    f.dialog.bindings.last() = binding(Combo, BIND_COMBO_DATA_WTEXT, &wideValue);
    f.dialog.bindings.last().textBuf = TextVar::of(wideText, 10);
    f.dialog.loadControls();
    QCOMPARE(wideText, QStringLiteral("devět"));
}

void TestMyCDialog::datePickers()
{
    // DateDMY goes to BIND_DATEPICK. Date16 goes to the two 16-bit picker kinds in the loop below.
    DateDMY dmy{17, 5, 1997};
    Date16 ymd{2024, 2, 29};
    Fixture f([&](BoundDialog& d) { d.addBinding(binding(Picker, BIND_DATEPICK, &dmy)); });
    auto* picker = f.dialog.control<QDateEdit>(Picker);
    QCOMPARE(picker->date(), QDate(1997, 5, 17));
    // Writing the picker is no change of the user's.
    QCOMPARE(f.dialog.changes, QList<int>{});

    // Setting the picker after loading counts as a change: it stores the date and calls back once.
    picker->setDate(QDate(2001, 12, 3));
    QCOMPARE(dmy, (DateDMY{3, 12, 2001}));
    QCOMPARE(f.dialog.changes, QList<int>{Picker});

    // An all-zero date leaves the picker as it is.
    dmy = DateDMY{};
    f.dialog.loadControls();
    QCOMPARE(picker->date(), QDate(2001, 12, 3));
    QCOMPARE(dmy, DateDMY{});

    for (int kind : {int(BIND_DATEPICK16), int(BIND_DATEPICK16B)}) {
        f.dialog.bindings.first() = binding(Picker, kind, &ymd);
        f.dialog.loadControls();
        QCOMPARE(picker->date(), QDate(2024, 2, 29));
        picker->setDate(QDate(2030, 1, 2));
        QCOMPARE(ymd, (Date16{2030, 1, 2}));
        // Reset so that each of the two kinds loads the same date and reads the same new one.
        ymd = Date16{2024, 2, 29};
    }
}

void TestMyCDialog::addressRoundTrip_data()
{
    // The address is shown most significant byte first: 0x01020304 shows as 1.2.3.4.
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QString>("shown");

    QTest::newRow("private") << quint32(0xC0A80001) << "192.168.0.1";
    QTest::newRow("short fields") << quint32(0x01020304) << "1.2.3.4";
    QTest::newRow("zero") << quint32(0) << "0.0.0.0";
    QTest::newRow("broadcast") << quint32(0xFFFFFFFF) << "255.255.255.255";
}

void TestMyCDialog::addressRoundTrip()
{
    QFETCH(quint32, address);
    QFETCH(QString, shown);

    quint32 var = address;
    Fixture f([&](BoundDialog& d) { d.addBinding(binding(Address, BIND_IPADDR, &var)); });
    QLineEdit* edit = f.edit(Address);
    QCOMPARE(edit->text(), shown);
    QCOMPARE(var, address);

    // Typing a dot moves on to the next field.
    edit->clear();
    edit->setFocus();
    edit->home(false);
    // Each dot moves on to the next of the four fields, so 10, 0, 12 and 7 fill the fields in
    // order.
    QTest::keyClicks(edit, QStringLiteral("10.0.12.7"));
    QCOMPARE(var, quint32(0x0A000C07));

    // Typed fields; an empty field reads as 0 and a field above 255 as 255.
    edit->setText(QStringLiteral("10.300..7"));
    // 10, 300, an empty field and 7 give 10, 255, 0 and 7, that is 0x0AFF0007.
    QCOMPARE(var, quint32(0x0AFF0007));
    edit->setText(shown);
    QCOMPARE(var, address);
}

void TestMyCDialog::messageBoxDoesNotValidateAgain_data()
{
    QTest::addColumn<bool>("clickOk");
    QTest::newRow("leaving by Tab") << false;
    QTest::newRow("clicking OK") << true;
}

void TestMyCDialog::messageBoxDoesNotValidateAgain()
{
    QFETCH(bool, clickOk);

    // The real message box: it takes the focus from the dialog while it is open, which
    // must not count as leaving another bound control.
    qint32 value = 50;
    qint32 other = 0;
    // No setPrompt here, so the dialog's own prompt shows a real QMessageBox.
    BoundDialog dialog;
    dialog.bind = [&](BoundDialog& d) {
        BindingTAG b = binding(IntEdit, BIND_INT, &value);
        b.minimum = 10;
        b.maximum = 100;
        d.addBinding(b);
        b = binding(NextEdit, BIND_INT,
                    &other); // 0 is out of range too: a second check would tell it
        b.minimum = 10;
        b.maximum = 100;
        d.addBinding(b);
    };
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QStringList shown;
    // A repeating timer polls every 10 ms and accepts each modal message box it finds. A second
    // box would therefore be recorded too, and the compare below would catch it.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.append(box->text());
            box->accept();
        }
    });
    answer.start(10);

    QLineEdit* edit = dialog.control<QLineEdit>(IntEdit);
    retype(edit, QStringLiteral("500"));
    // Clicking OK validates the faulty edit as leaving it does, and the dialog stays open with the
    // focus back in the edit.
    if (clickOk)
        QTest::mouseClick(dialog.control(Ok), Qt::LeftButton);
    else
        QTest::keyClick(edit, Qt::Key_Tab);

    QCOMPARE(shown, QStringList{QStringLiteral("Vložte číslo mezi 10 a 100.")});
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.focusWidget(), edit);
    // The offscreen platform does not hand the activation back by itself.
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->selectedText(), QStringLiteral("500"));
    QCOMPARE(value, 500); // with a positive minimum the typed value is kept
}

void TestMyCDialog::twoFaultyControlsGiveOneMessage_data()
{
    QTest::addColumn<bool>("realMessageBox");
    // A prompt that returns at once leaves the dialog active, as a window manager does
    // that never activates the message box.
    QTest::newRow("message that keeps the dialog active") << false;
    QTest::newRow("message box answered before it is activated") << true;
}

// With realMessageBox false, MessageSpy returns at once. With it true, the dialog's own message
// box is shown and MessageBoxAnswerer accepts it on Show. answerer is built in both cases but only
// sees message boxes in the second.
void TestMyCDialog::twoFaultyControlsGiveOneMessage()
{
    QFETCH(bool, realMessageBox);

    // Two edits that both hold a number out of range: the focus that the message gives
    // back to the first one leaves the second, which must not be validated in turn.
    qint32 first = 50;
    qint32 second = 50;
    MessageSpy spy;
    MessageBoxAnswerer answerer;
    BoundDialog dialog;
    if (!realMessageBox)
        dialog.setPrompt(&spy);
    dialog.bind = [&](BoundDialog& d) {
        BindingTAG b = binding(IntEdit, BIND_INT, &first);
        b.minimum = 10;
        b.maximum = 100;
        d.addBinding(b);
        b = binding(NextEdit, BIND_INT, &second);
        b.minimum = 10;
        b.maximum = 100;
        d.addBinding(b);
    };
    QLineEdit* edit = dialog.control<QLineEdit>(IntEdit);
    QLineEdit* next = dialog.control<QLineEdit>(NextEdit);
    // Should the messages chase each other, the edits are disabled after a few, which
    // ends the chase, so that the test fails instead of never returning.
    const auto stopChase = [&] {
        if (spy.texts.size() + answerer.texts.size() > 3) {
            edit->setEnabled(false);
            next->setEnabled(false);
        }
    };
    spy.onMessage = stopChase;
    answerer.onMessage = stopChase;

    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // next is given 5000, also out of range, before the first edit is made faulty. Its text
    // staying 5000 at the end shows it was neither checked nor rewritten.
    next->setText(QStringLiteral("5000"));
    retype(edit, QStringLiteral("500"));
    QTest::keyClick(edit, Qt::Key_Tab);
    // The queued accept must run before the results are read, so the test waits until no modal
    // widget is left.
    if (realMessageBox)
        QTRY_VERIFY(!QApplication::activeModalWidget());

    const QStringList messages = realMessageBox ? answerer.texts : spy.texts;
    QCOMPARE(messages, QStringList{QStringLiteral("Vložte číslo mezi 10 a 100.")});
    QVERIFY(edit->isEnabled());
    QCOMPARE(dialog.focusWidget(), edit);
    QCOMPARE(edit->selectedText(), QStringLiteral("500"));
    QCOMPARE(next->text(), QStringLiteral("5000"));
}

void TestMyCDialog::loadingNeverChangesVariables_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("shown");
    QTest::newRow("real shown with one decimal") << 2.345 << "%.1lf"
                                                 << "2.3";
    // 0.1 + 0.2 is not exactly 0.3 but shows as 0.3 in 15 significant digits. Reading that text
    // back would change the variable.
    QTest::newRow("real beyond 15 digits") << 0.1 + 0.2 << QString() << "0.3";
}

void TestMyCDialog::loadingNeverChangesVariables()
{
    QFETCH(double, value);
    QFETCH(QString, format);
    QFETCH(QString, shown);

    // A real shown in a form that cannot hold it, and a text longer than the edit takes:
    // opening the dialog, reloading it and passing through the controls leave both
    // variables as they were.
    double real = value;
    QString text = QStringLiteral("abcdefgh");
    Fixture f([&](BoundDialog& d) {
        BindingTAG b = binding(IntEdit, BIND_REAL, &real);
        if (!format.isNull())
            b.format = format;
        b.realMinimum = 0.0;
        b.realMaximum = 10.0;
        d.addBinding(b);
        // The buffer takes 9 units, but the edit is limited to 4 afterwards, so the edit shows
        // "abcd" while the variable keeps all eight letters.
        b = binding(TextEdit, BIND_TEXT, TextVar::of(text, 9));
        d.addBinding(b);
        d.control<QLineEdit>(TextEdit)->setMaxLength(4);
    });
    QCOMPARE(f.edit(IntEdit)->text(), shown);
    QCOMPARE(f.edit(TextEdit)->text(), QStringLiteral("abcd"));
    QVERIFY(real == value); // exactly, not within QCOMPARE's tolerance
    QCOMPARE(text, QStringLiteral("abcdefgh"));

    f.dialog.loadControls();
    QVERIFY(f.showActive());
    // Tabbing through both edits without typing must neither store nor check anything.
    f.edit(IntEdit)->setFocus();
    QTest::keyClick(f.edit(IntEdit), Qt::Key_Tab);
    QTest::keyClick(f.edit(NextEdit), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.edit(TextEdit));
    QVERIFY(real == value);
    QCOMPARE(text, QStringLiteral("abcdefgh"));
    QVERIFY(f.prompt.records.isEmpty());

    // What the user types is stored, even when it reads as the loaded text.
    retype(f.edit(IntEdit), QStringLiteral("2.3"));
    QTest::keyClick(f.edit(IntEdit), Qt::Key_Tab);
    QCOMPARE(real, 2.3);
}

// The callback reads typed, writes twice, and then reloads. The reload shows twice in NextEdit but
// leaves IntEdit, the control the callback is for, showing what was typed rather than 999. depth
// records whether the reload triggers a nested callback.
void TestMyCDialog::callbackMayReloadControls()
{
    qint32 typed = 0;
    qint32 twice = 0;
    Fixture f([&](BoundDialog& d) {
        d.bindInt(IntEdit, typed, BIND_OPT_EMPTY_ZERO);
        d.bindInt(NextEdit, twice);
    });
    int depth = 0;
    int deepest = 0;
    f.dialog.change = [&](BoundDialog& d, int ctrlId) {
        ++depth;
        deepest = std::max(deepest, depth);
        if (ctrlId == IntEdit) {
            twice = typed * 2;
            typed = 999; // would show in the edit if it were rewritten
            d.loadControls();
        }
        --depth;
    };
    QTest::keyClicks(f.edit(IntEdit), QStringLiteral("12"));

    QCOMPARE(f.edit(IntEdit)->text(), QStringLiteral("12"));
    QCOMPARE(f.edit(NextEdit)->text(), QStringLiteral("24"));
    QCOMPARE(twice, 24);
    // One callback per keystroke, none for the reloaded control, never nested.
    QCOMPARE(f.dialog.changes, (QList<int>{IntEdit, IntEdit}));
    QCOMPARE(f.dialog.currentIds, (QList<int>{IntEdit, IntEdit}));
    QCOMPARE(deepest, 1);
    QCOMPARE(f.dialog.inCallback, 0);
    QCOMPARE(f.dialog.currentId, 0);
}

// Several bindings are reloaded at once, yet onBoundChange runs once, with 0 as both the control
// and currentId. The variables keep what the test assigned.
void TestMyCDialog::loadControlsCallsBackOnceWithZero()
{
    qint32 number = 42;
    FixedText<20> text(u"ahoj");
    quint8 check = 1;
    qint32 index = 1;
    Fixture f([&](BoundDialog& d) {
        d.bindInt(IntEdit, number);
        d.bindText(TextEdit, text);
        d.addBinding(binding(Check, BIND_CHECK, &check));
        d.control<QComboBox>(DropList)->addItems({QStringLiteral("a"), QStringLiteral("b")});
        d.addBinding(binding(DropList, BIND_COMBO_INDEX, &index));
    });
    number = 43;
    text = QStringLiteral("nazdar");
    f.dialog.loadControls();
    QCOMPARE(f.dialog.changes, QList<int>{0});
    QCOMPARE(f.dialog.currentIds, QList<int>{0});
    QCOMPARE(f.edit(IntEdit)->text(), QStringLiteral("43"));
    QCOMPARE(f.edit(TextEdit)->text(), QStringLiteral("nazdar"));
    QCOMPARE(number, 43);
    QCOMPARE(text.str(), QStringLiteral("nazdar"));
}

void TestMyCDialog::boundComboShowsWhatItStores()
{
    // The variable holds what the user typed, and the combo box shows exactly that: no
    // inline completion from the list, no typed text added to the list by Enter.
    FixedText<20> text;
    // enterMovesFocus makes Return move the focus on; the combo must not complete "Al" to "Alfa"
    // or add "Al" as a third item.
    Fixture f([&](BoundDialog& d) {
        d.enterMovesFocus = 1;
        d.control<QComboBox>(Combo)->addItems({QStringLiteral("Alfa"), QStringLiteral("Beta")});
        BindingTAG b = binding(Combo, BIND_COMBO_TEXT, TextVar::of(text));
        d.addBinding(b);
    });
    QVERIFY(f.showActive());
    QComboBox* combo = f.combo(Combo);
    combo->setFocus();
    QTest::keyClicks(combo, QStringLiteral("Al"));
    QCOMPARE(combo->currentText(), QStringLiteral("Al"));
    QCOMPARE(text.str(), QStringLiteral("Al"));

    QTest::keyClick(combo, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), f.dialog.control(DropList));
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentText(), QStringLiteral("Al"));
    QCOMPARE(text.str(), QStringLiteral("Al"));
}

// result -1 means the dialog is still open. focusAfter is only read in that case, and 0 fills it
// otherwise.
void TestMyCDialog::enterKey_data()
{
    QTest::addColumn<bool>("entersMove");
    QTest::addColumn<int>("focused");
    QTest::addColumn<int>("result"); // -1: still open
    QTest::addColumn<int>("focusAfter");

    QTest::newRow("moves to next control") << true << int(IntEdit) << -1 << int(NextEdit);
    QTest::newRow("moves on from a combo box") << true << int(Combo) << -1 << int(DropList);
    QTest::newRow("on OK closes") << true << int(Ok) << int(QDialog::Accepted) << 0;
    QTest::newRow("on Storno cancels") << true << int(Storno) << int(QDialog::Rejected) << 0;
    QTest::newRow("presses OK by default") << false << int(IntEdit) << int(QDialog::Accepted) << 0;
}

void TestMyCDialog::enterKey()
{
    QFETCH(bool, entersMove);
    QFETCH(int, focused);
    QFETCH(int, result);
    QFETCH(int, focusAfter);

    // The value 5 lies inside 1 to 9, so pressing Enter gives no message in any row.
    qint32 value = 5;
    Fixture f([&](BoundDialog& d) {
        d.enterMovesFocus = entersMove ? 1 : 0;
        BindingTAG b = binding(IntEdit, BIND_INT, &value);
        b.minimum = 1;
        b.maximum = 9;
        d.addBinding(b);
    });
    QVERIFY(f.showActive());
    QSignalSpy finished(&f.dialog, &QDialog::finished);
    QWidget* target = f.dialog.control(focused);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);

    if (result < 0) {
        QVERIFY(f.dialog.isVisible());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(QApplication::focusWidget(), f.dialog.control(focusAfter));
    } else {
        QVERIFY(!f.dialog.isVisible());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.dialog.result(), result);
    }
    QVERIFY(f.prompt.records.isEmpty());

    if (entersMove && focused == IntEdit) {
        // Leaving by Enter validates like leaving by Tab.
        retype(f.edit(IntEdit), QStringLiteral("12"));
        // Key_Enter, the keypad key, moves on like Return, and it checks the range the same way.
        QTest::keyClick(f.edit(IntEdit), Qt::Key_Enter);
        QCOMPARE(f.messages(), QStringList{QStringLiteral("Vložte číslo mezi 1 a 9.")});
        QCOMPARE(QApplication::focusWidget(), f.edit(IntEdit));
        QVERIFY(f.dialog.isVisible());
    }
}

// While ignoreCancel is set, Escape, the Storno button and close() all leave the dialog open. Once
// it is cleared, Escape rejects.
void TestMyCDialog::ignoreCancel()
{
    Fixture f([](BoundDialog& d) { d.ignoreCancel = 1; });
    QVERIFY(f.showActive());
    QTest::keyClick(&f.dialog, Qt::Key_Escape);
    QVERIFY(f.dialog.isVisible());
    f.button(Storno)->click();
    QVERIFY(f.dialog.isVisible());
    f.dialog.close();
    QVERIFY(f.dialog.isVisible());

    f.dialog.ignoreCancel = 0;
    QTest::keyClick(&f.dialog, Qt::Key_Escape);
    QVERIFY(!f.dialog.isVisible());
    QCOMPARE(f.dialog.result(), int(QDialog::Rejected));
}

// enableRange covers both named controls and every row between them in kControls. From TextEdit to
// Check that is TextEdit, Combo, DropList and Check. Numbers given in reverse order change
// nothing.
void TestMyCDialog::enableRangeFollowsTemplateOrder()
{
    Fixture f([](BoundDialog&) {});
    f.dialog.enableRange(TextEdit, Check, false);
    QList<int> disabled;
    for (const ControlDesc& desc : kControls) {
        if (!f.dialog.control(desc.number)->isEnabled())
            disabled.append(desc.number);
    }
    QCOMPARE(disabled, (QList<int>{TextEdit, Combo, DropList, Check}));

    f.dialog.enableRange(Check, TextEdit, true); // last before first: nothing
    QVERIFY(!f.dialog.control(Combo)->isEnabled());
    f.dialog.enableRange(TextEdit, Check, true);
    QVERIFY(f.dialog.control(Combo)->isEnabled());
}

// Bound edits become read-only but stay enabled. Bound check boxes and combo boxes are disabled
// instead. Both loops run so that setReadOnly(false) is shown to undo each effect.
void TestMyCDialog::setReadOnly()
{
    qint32 number = 0;
    FixedText<10> text;
    quint8 check = 0;
    qint32 index = 0;
    quint32 address = 0;
    Fixture f([&](BoundDialog& d) {
        d.bindInt(IntEdit, number);
        d.bindText(TextEdit, text);
        d.addBinding(binding(Check, BIND_CHECK, &check));
        d.addBinding(binding(DropList, BIND_COMBO_INDEX, &index));
        d.addBinding(binding(Address, BIND_IPADDR, &address));
    });
    for (bool readOnly : {true, false}) {
        f.dialog.setReadOnly(readOnly);
        for (int edit : {int(IntEdit), int(TextEdit), int(Address)}) {
            QCOMPARE(f.edit(edit)->isReadOnly(), readOnly);
            QVERIFY(f.edit(edit)->isEnabled());
        }
        QCOMPARE(f.button(Check)->isEnabled(), !readOnly);
        QCOMPARE(f.combo(DropList)->isEnabled(), !readOnly);
        // Unbound controls are left alone.
        QVERIFY(!f.edit(NextEdit)->isReadOnly());
        QVERIFY(f.combo(Combo)->isEnabled());
    }
}

void TestMyCDialog::initialisationBeforeFirstShow()
{
    int initialised = 0;
    BoundDialog dialog;
    dialog.bind = [&](BoundDialog& d) {
        ++initialised;
        // During initialisation owner points to the dialog itself; before it, owner is null.
        QCOMPARE(d.owner.data(), &d);
    };
    QVERIFY(!dialog.owner);
    // The zero timer fires inside the modal loop of doModalWithTitle, and reject ends that loop.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(dialog.isVisible());
        dialog.reject();
    });
    QCOMPARE(dialog.doModalWithTitle(QStringLiteral("Hodnota")), int(QDialog::Rejected));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Hodnota"));

    // Run again with another title: the title of this run, no second initialisation.
    QString shownTitle;
    QTimer::singleShot(0, &dialog, [&] {
        shownTitle = dialog.windowTitle();
        dialog.reject();
    });
    QCOMPARE(dialog.doModalWithTitle(QStringLiteral("Priorita")), int(QDialog::Rejected));
    QCOMPARE(shownTitle, QStringLiteral("Priorita"));
    dialog.show();
    dialog.ensureInitialized();
    // bind ran only during the first modal run, and neither the second run nor show with
    // ensureInitialized ran it again.
    QCOMPARE(initialised, 1);
}

void TestMyCDialog::openingSelectsTheFocusedEdit_data()
{
    QTest::addColumn<int>("focusedByInit"); // 0: none
    QTest::addColumn<int>("expected");
    QTest::newRow("first control that Tab reaches") << 0 << int(IntEdit);
    QTest::newRow("control chosen by the dialog") << int(NextEdit) << int(NextEdit);
}

// On opening, the focus goes either to the first control Tab reaches or to the one bind focused,
// with its text selected so typing replaces it. The second pass checks that a reopened dialog
// behaves the same, after the focus was left on OK and the variable was reset to 4 and reloaded.
void TestMyCDialog::openingSelectsTheFocusedEdit()
{
    QFETCH(int, focusedByInit);
    QFETCH(int, expected);

    qint32 first = 4;
    qint32 second = 6;
    Fixture f([&](BoundDialog& d) {
        d.bindInt(IntEdit, first);
        d.bindInt(NextEdit, second);
        if (focusedByInit != 0)
            d.control(focusedByInit)->setFocus();
    });
    qint32& var = expected == IntEdit ? first : second;
    for (int opening = 1; opening <= 2; ++opening) {
        QVERIFY(f.showActive());
        // Typing into the freshly opened dialog replaces the value.
        QLineEdit* edit = f.edit(expected);
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->selectedText(), edit->text());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        QCOMPARE(var, 12);
        // Closed with the focus elsewhere; it opens again as it did the first time.
        f.button(Ok)->setFocus();
        f.dialog.reject();
        var = 4;
        f.dialog.loadControls();
    }
}

// QTEST_MAIN builds a QApplication, which the widgets and message boxes need.
QTEST_MAIN(TestMyCDialog)
#include "tst_mycdialog.moc"
