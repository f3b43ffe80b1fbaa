// The progress window: its layout in dialog units, the bar's range and position rules
// the two long operations rely on, the toggle that stops nothing, and how it behaves while
// an operation blocks the loop: painted before the work starts, repainted at a bounded
// rate, other windows kept open, their timers held and the input aimed at them dropped.

#include "ui/DialogUnits.h"
#include "ui/ProgressDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace clipvane;

namespace {

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Records the top-level windows that painted something.
class PaintedWindows final : public QObject {
public:
    PaintedWindows() { qApp->installEventFilter(this); }
    ~PaintedWindows() override { qApp->removeEventFilter(this); }
    QList<QWidget*> windows;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            windows.append(static_cast<QWidget*>(watched)->window());
        return false;
    }
};

// A clock the test moves by hand.
struct ManualClock {
    qint64 now = 1000;
    ProgressDlg::MonotonicClock function()
    {
        return [this] { return now; };
    }
};

// A press and a release of the left button in the middle of `widget`, queued as the
// window system queues them while the application is busy.
void postClick(QWidget* widget)
{
    const QPointF local = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(local);
    QCoreApplication::postEvent(widget,
                                new QMouseEvent(QEvent::MouseButtonPress, local, global,
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget,
                                new QMouseEvent(QEvent::MouseButtonRelease, local, global,
                                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

QProgressBar* barOf(const ProgressDlg& progress)
{
    return qobject_cast<QProgressBar*>(progress.control(ProgressDlg::Bar));
}

QLabel* labelOf(const ProgressDlg& progress, int number)
{
    return qobject_cast<QLabel*>(progress.control(number));
}

QPushButton* toggleOf(const ProgressDlg& progress)
{
    return qobject_cast<QPushButton*>(progress.control(ProgressDlg::CancelToggle));
}

} // namespace

class TestProgressDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dialogUnits_data();
    void dialogUnits();
    void dialogUnitsFromFont();

    void openShowsTopmostWindowWithoutCloseBox();
    void layoutInDialogUnits_data();
    void layoutInDialogUnits();
    void centredOnScreen();

    void barPositions_data();
    void barPositions();
    void libraryUpdateBarFullAtLastFile();

    void linesShowTextsAsGiven();
    void toggleAsksToStopAndUserCannotClose();
    void hideCancel();

    void updatesWithoutWindowAreIgnored();
    void closeDestroysWindow();
    void ownerDestroyedFirst();

    void openReturnsOncePainted();
    void repaintsAtMostOncePerInterval();
    void otherWindowsStayOpenDuringOperation();
    void otherTimersWaitForOperation();
    void inputForOtherWindowsIsDropped_data();
    void inputForOtherWindowsIsDropped();
};

void TestProgressDlg::dialogUnits_data()
{
    QTest::addColumn<int>("baseWidth");
    QTest::addColumn<int>("baseHeight");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");

    // x * width / 4 and y * height / 8, each rounded to the nearest pixel, halves up.
    QTest::newRow("exact") << 8 << 16 << QRect(5, 5, 175, 8) << QRect(10, 10, 350, 16);
    QTest::newRow("round down") << 6 << 13 << QRect(5, 15, 120, 8) << QRect(8, 24, 180, 13);
    QTest::newRow("half rounds up") << 7 << 12 << QRect(186, 1, 2, 61) << QRect(326, 2, 4, 92);
    QTest::newRow("extent scaled on its own")
        << 7 << 13 << QRect(67, 45, 50, 15) << QRect(117, 73, 88, 24);
}

void TestProgressDlg::dialogUnits()
{
    QFETCH(int, baseWidth);
    QFETCH(int, baseHeight);
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    QCOMPARE(DialogUnits(baseWidth, baseHeight).toPixels(units), pixels);
}

void TestProgressDlg::dialogUnitsFromFont()
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const DialogUnits units(font);
    QCOMPARE(units.baseHeight(), metrics.height());
    // The average letter width, rounded to a whole pixel.
    const double average = metrics.horizontalAdvance(QStringLiteral(
                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) /
                           52.0;
    QVERIFY2(qAbs(units.baseWidth() - average) <= 0.5 + 1e-9,
             qPrintable(QStringLiteral("%1 vs %2").arg(units.baseWidth()).arg(average)));
}

void TestProgressDlg::openShowsTopmostWindowWithoutCloseBox()
{
    ProgressDlg progress;
    QCOMPARE(progress.done, 0);
    QVERIFY(!progress.window());

    progress.openProgress(QStringLiteral("Kontrola a aktualizace souborů"));
    QDialog* window = progress.window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    QCOMPARE(window->windowTitle(), QStringLiteral("Kontrola a aktualizace souborů"));

    const Qt::WindowFlags flags = window->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));

    QCOMPARE(barOf(progress)->minimum(), 0);
    QCOMPARE(barOf(progress)->maximum(), 1);
    QCOMPARE(barOf(progress)->value(), 0);
    QVERIFY(toggleOf(progress)->isVisible());
    QCOMPARE(toggleOf(progress)->text(), QStringLiteral("Zrušit"));
    QVERIFY(labelOf(progress, ProgressDlg::Line2Right)->text().isEmpty());
}

void TestProgressDlg::layoutInDialogUnits_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QRect>("units");

    QTest::newRow("line 1") << int(ProgressDlg::Line1) << QRect(5, 5, 175, 8);
    QTest::newRow("line 2") << int(ProgressDlg::Line2) << QRect(5, 15, 120, 8);
    QTest::newRow("bar") << int(ProgressDlg::Bar) << QRect(5, 30, 175, 10);
    QTest::newRow("toggle") << int(ProgressDlg::CancelToggle) << QRect(67, 45, 50, 15);
    QTest::newRow("line 2 right") << int(ProgressDlg::Line2Right) << QRect(130, 15, 50, 8);
}

void TestProgressDlg::layoutInDialogUnits()
{
    QFETCH(int, number);
    QFETCH(QRect, units);

    ProgressDlg progress;
    progress.openProgress(QStringLiteral("Přenos dat"));
    const DialogUnits scale(progress.window()->font());
    QCOMPARE(progress.window()->size(), scale.toPixels(QSize(186, 61)));
    QWidget* control = progress.control(number);
    QVERIFY(control);
    QCOMPARE(control->geometry(), scale.toPixels(units));
}

void TestProgressDlg::centredOnScreen()
{
    ProgressDlg progress;
    progress.openProgress(QStringLiteral("Přenos dat"));
    const QRect screen = progress.window()->screen()->availableGeometry();
    const QPoint offset = progress.window()->geometry().center() - screen.center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
}

void TestProgressDlg::barPositions_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<int>("shownMaximum");
    QTest::addColumn<int>("value");

    QTest::newRow("within range") << 10 << QList<int>{3, 7} << 10 << 7;
    QTest::newRow("past the end stops at the end") << 100 << QList<int>{250} << 100 << 100;
    QTest::newRow("below zero stops at zero") << 100 << QList<int>{5, -3} << 100 << 0;
    QTest::newRow("16-bit range") << 65535 << QList<int>{65535} << 65535 << 65535;
    QTest::newRow("range above 16 bits is limited") << 70000 << QList<int>{69000} << 65535 << 65535;
    // A transfer with nothing to send: an empty bar, not a busy animation.
    QTest::newRow("empty range") << 0 << QList<int>{1} << 1 << 0;
    QTest::newRow("negative range counts as empty") << -5 << QList<int>{2} << 1 << 0;
}

void TestProgressDlg::barPositions()
{
    QFETCH(int, range);
    QFETCH(QList<int>, positions);
    QFETCH(int, shownMaximum);
    QFETCH(int, value);

    ProgressDlg progress;
    progress.openProgress(QStringLiteral("Přenos dat"));
    progress.setRange(range);
    for (int position : positions)
        progress.setPos(position);
    QProgressBar* bar = barOf(progress);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), shownMaximum);
    QCOMPARE(bar->value(), value);
}

void TestProgressDlg::libraryUpdateBarFullAtLastFile()
{
    // The update sets the range to the number of files and the position per file done.
    ProgressDlg progress;
    progress.openProgress(QStringLiteral("Kontrola a aktualizace souborů"));
    progress.setRange(250);
    QProgressBar* bar = barOf(progress);
    for (int file = 1; file <= 250; ++file) {
        progress.setLine1(QStringLiteral("Aktualizuji soubor"));
        progress.setLine2(QStringLiteral("klip%1.mp4").arg(file));
        progress.setPos(file);
        if (file == 100)
            QVERIFY(bar->value() < bar->maximum());
    }
    QCOMPARE(bar->maximum(), 250);
    QCOMPARE(bar->value(), 250);
    QCOMPARE(labelOf(progress, ProgressDlg::Line2)->text(), QStringLiteral("klip250.mp4"));
}

void TestProgressDlg::linesShowTextsAsGiven()
{
    ProgressDlg progress;
    progress.openProgress(QStringLiteral("Přenos dat"));
    // File names with markup-like text or an ampersand are shown literally.
    const QString name = QStringLiteral("<b>Léto & zima</b>.avi");
    progress.setLine1(QStringLiteral("Přenáším data"));
    progress.setLine2(name);
    QLabel* line1 = labelOf(progress, ProgressDlg::Line1);
    QLabel* line2 = labelOf(progress, ProgressDlg::Line2);
    QCOMPARE(line1->text(), QStringLiteral("Přenáším data"));
    QCOMPARE(line2->text(), name);
    QCOMPARE(line2->textFormat(), Qt::PlainText);
    QVERIFY(!line2->wordWrap());
    QVERIFY(labelOf(progress, ProgressDlg::Line2Right)->text().isEmpty());
}

void TestProgressDlg::toggleAsksToStopAndUserCannotClose()
{
    ProgressDlg progress;
    QVERIFY(!progress.cancelRequested()); // no window
    progress.openProgress(QStringLiteral("Kontrola a aktualizace souborů"));
    QDialog* window = progress.window();
    QPushButton* toggle = toggleOf(progress);

    // The operation reads the toggle's state between its items.
    QVERIFY(!progress.cancelRequested());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(toggle->isChecked());
    QVERIFY(progress.cancelRequested());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!toggle->isChecked());
    QVERIFY(!progress.cancelRequested());

    // Enter presses nothing; Escape and a close request leave the window as it is.
    toggle->setFocus();
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(!toggle->isChecked());
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->close());
    QCoreApplication::processEvents();
    QVERIFY(progress.window());
    QVERIFY(window->isVisible());
    QCOMPARE(window->result(), 0);
}

void TestProgressDlg::hideCancel()
{
    ProgressDlg progress;
    progress.openProgress(QStringLiteral("Přenos dat"));
    toggleOf(progress)->setChecked(true);
    const int toggleTop = toggleOf(progress)->geometry().top();
    progress.hideCancel();
    QVERIFY(progress.window()->isVisible());
    QVERIFY(!toggleOf(progress)->isVisible());
    // No empty strip where the toggle was; the bar stays whole.
    QCOMPARE(progress.window()->height(), toggleTop);
    QVERIFY(barOf(progress)->geometry().bottom() < progress.window()->height());
    // A hidden toggle asks nothing.
    QVERIFY(!progress.cancelRequested());
}

void TestProgressDlg::updatesWithoutWindowAreIgnored()
{
    ProgressDlg progress;
    ProgressSink& sink = progress;
    sink.setLine1(QStringLiteral("Přenáším data"));
    sink.setLine2(QStringLiteral("a.avi"));
    sink.setRange(5);
    sink.setPos(3);
    sink.hideCancel();
    sink.close();
    QVERIFY(!progress.window());
    QVERIFY(!progress.control(ProgressDlg::Bar));

    // A window opened later starts fresh.
    sink.open(QStringLiteral("Přenos dat"));
    QVERIFY(labelOf(progress, ProgressDlg::Line1)->text().isEmpty());
    QCOMPARE(barOf(progress)->maximum(), 1);
    QCOMPARE(barOf(progress)->value(), 0);
    QVERIFY(toggleOf(progress)->isVisible());
}

void TestProgressDlg::closeDestroysWindow()
{
    QPointer<QDialog> first;
    QPointer<QDialog> second;
    {
        ProgressDlg progress;
        progress.openProgress(QStringLiteral("Přenos dat"));
        first = progress.window();
        // Opening again replaces the window.
        progress.openProgress(QStringLiteral("Kontrola a aktualizace souborů"));
        QVERIFY(first.isNull());
        progress.closeProgress();
        QVERIFY(!progress.window());
        progress.closeProgress();

        progress.openProgress(QStringLiteral("Přenos dat"));
        second = progress.window();
        QVERIFY(second);
    }
    // The object's end takes a window still open with it.
    QVERIFY(second.isNull());
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            !QApplication::topLevelWidgets().contains(second.data()));
}

void TestProgressDlg::ownerDestroyedFirst()
{
    auto owner = std::make_unique<QWidget>();
    owner->show();
    ProgressDlg progress(owner.get());
    progress.openProgress(QStringLiteral("Přenos dat"));
    QCOMPARE(progress.window()->parentWidget(), owner.get());
    owner.reset();
    QVERIFY(!progress.window());
    progress.setLine2(QStringLiteral("a.avi"));
    progress.setPos(1);
    progress.closeProgress();
}

void TestProgressDlg::openReturnsOncePainted()
{
    // A window server shows a new window only after a round trip; the operation that
    // follows at once would keep a window that was not yet painted blank.
    PaintedWindows painted;
    ProgressDlg progress;
    progress.openProgress(QStringLiteral("Přenos dat"));
    QDialog* window = progress.window();
    QVERIFY(window->windowHandle()->isExposed());
    QVERIFY(painted.windows.contains(window));
}

void TestProgressDlg::repaintsAtMostOncePerInterval()
{
    ManualClock clock;
    ProgressDlg progress;
    progress.setClock(clock.function());
    progress.openProgress(QStringLiteral("Přenos dat"));
    QLabel* line2 = labelOf(progress, ProgressDlg::Line2);

    PaintCounter counter;
    line2->installEventFilter(&counter);
    // No return to the event loop between the items: within one interval nothing is
    // painted, not even the bar, which would repaint itself on every new position.
    for (int item = 1; item <= 3; ++item) {
        progress.setLine2(QStringLiteral("soubor%1.avi").arg(item));
        progress.setPos(item);
    }
    clock.now += ProgressDlg::kRepaintIntervalMs - 1;
    progress.setLine1(QStringLiteral("Přenáším data"));
    QCOMPARE(counter.paints, 0);

    // The first change after the interval paints the window as it stands, at once.
    clock.now += 1;
    progress.setLine2(QStringLiteral("soubor4.avi"));
    const int paints = counter.paints;
    QVERIFY(paints > 0);
    progress.setLine2(QStringLiteral("soubor5.avi"));
    QCOMPARE(counter.paints, paints);
    clock.now += ProgressDlg::kRepaintIntervalMs;
    progress.setPos(5);
    QVERIFY(counter.paints > paints);
    QCOMPARE(line2->text(), QStringLiteral("soubor5.avi"));
    line2->removeEventFilter(&counter);
}

void TestProgressDlg::otherWindowsStayOpenDuringOperation()
{
    ManualClock clock;
    QWidget mainWindow;
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    ProgressDlg progress(&mainWindow);
    progress.setClock(clock.function());
    progress.openProgress(QStringLiteral("Kontrola a aktualizace souborů"));

    // A close request from the window manager for the window that runs the operation
    // arrives mid-operation, and another one just before the operation ends.
    QCoreApplication::postEvent(mainWindow.windowHandle(), new QCloseEvent);
    clock.now += ProgressDlg::kRepaintIntervalMs;
    progress.setLine2(QStringLiteral("a.avi"));
    QVERIFY(mainWindow.isVisible());
    QVERIFY(progress.window());
    QCoreApplication::postEvent(mainWindow.windowHandle(), new QCloseEvent);
    progress.closeProgress();
    QCoreApplication::processEvents();
    QVERIFY(mainWindow.isVisible());

    // Without a running operation the same request closes it.
    QCoreApplication::postEvent(mainWindow.windowHandle(), new QCloseEvent);
    QTRY_VERIFY(!mainWindow.isVisible());
}

void TestProgressDlg::otherTimersWaitForOperation()
{
    // The main window's timers must not run while its data is half way through the
    // operation; they run once the operation has returned to the event loop.
    ManualClock clock;
    int fired = 0;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&] { ++fired; });

    ProgressDlg progress;
    progress.setClock(clock.function());
    timer.start();
    progress.openProgress(QStringLiteral("Kontrola a aktualizace souborů"));
    for (int file = 1; file <= 3; ++file) {
        clock.now += ProgressDlg::kRepaintIntervalMs;
        progress.setLine2(QStringLiteral("klip%1.mp4").arg(file));
    }
    progress.closeProgress();
    QCOMPARE(fired, 0);
    QTRY_COMPARE(fired, 1);
}

void TestProgressDlg::inputForOtherWindowsIsDropped_data()
{
    QTest::addColumn<bool>("processedMidOperation");
    QTest::newRow("click processed during the operation") << true;
    QTest::newRow("click still queued when it ends") << false;
}

void TestProgressDlg::inputForOtherWindowsIsDropped()
{
    QFETCH(bool, processedMidOperation);

    ManualClock clock;
    QWidget mainWindow;
    auto* button = new QPushButton(QStringLiteral("Aktualizovat"), &mainWindow);
    button->setGeometry(10, 10, 120, 30);
    mainWindow.resize(200, 100);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    QSignalSpy clicked(button, &QPushButton::clicked);

    ProgressDlg progress(&mainWindow);
    progress.setClock(clock.function());
    progress.openProgress(QStringLiteral("Přenos dat"));
    QPushButton* toggle = toggleOf(progress);

    // The user clicks the main window's button (and the window's own toggle) while the
    // operation runs.
    postClick(button);
    postClick(toggle);
    if (processedMidOperation) {
        clock.now += ProgressDlg::kRepaintIntervalMs;
        progress.setLine2(QStringLiteral("a.avi"));
        // The window's own toggle still answers.
        QVERIFY(toggle->isChecked());
    }
    progress.closeProgress();
    QCoreApplication::processEvents();
    QCOMPARE(clicked.count(), 0);

    // After the operation the same click works.
    postClick(button);
    QTRY_COMPARE(clicked.count(), 1);
}

QTEST_MAIN(TestProgressDlg)
#include "tst_progressdlg.moc"
