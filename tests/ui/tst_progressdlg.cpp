// The progress window: its layout in dialog units, the bar's range and position rules
// the two long operations rely on, and how it runs a job: it shows what the job reports
// while the window's thread stays free, holds the owner's window off by modality, stops
// the job with its toggle and puts the job's questions to the person.

#include "platform/Job.h"
#include "ui/DialogUnits.h"
#include "ui/ProgressDlg.h"

#include "ScriptedPrompt.h"
#include "WindowTicks.h"
#include "WorkJob.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace clipvane;

namespace {

// A click of the left button in the middle of `widget`, given as the window system
// gives it: to the widget's window, where modality decides who gets it.
void clickThroughWindow(QWidget* widget)
{
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(widget->window(), widget->rect().center()));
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

    void openShowsTheJobWhileTheWindowStaysFree();
    void ownersWindowWaitsAndToggleStopsTheJob();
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
    QVERIFY(!progress.window());

    progress.openProgress(QStringLiteral("Kontrola a aktualizace souborů"));
    QDialog* window = progress.window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // Without an owner window the whole application waits for it.
    QCOMPARE(window->windowModality(), Qt::ApplicationModal);
    QCOMPARE(window->windowTitle(), QStringLiteral("Kontrola a aktualizace souborů"));

    const Qt::WindowFlags flags = window->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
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

void TestProgressDlg::openShowsTheJobWhileTheWindowStaysFree()
{
    QWidget mainWindow;
    mainWindow.resize(300, 200);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

    // The work blocks for a while between its reports, as a silent panel does.
    test::WorkJob job;
    QSemaphore goOn;
    job.body = [&](test::WorkJob& self) {
        self.progress().open(QStringLiteral("Přenos dat"));
        self.progress().setLine1(QStringLiteral("Připojuji se k panelu Náměstí…"));
        self.progress().setRange(4);
        self.progress().setPos(1);
        goOn.acquire();
        return 7;
    };

    ProgressDlg progress(&mainWindow);
    // The window's thread meanwhile: its timer keeps ticking, and the progress window
    // shows what was reported while the work still blocks.
    bool seen = false;
    test::WindowTicks ticks([&] {
        if (!seen && labelOf(progress, ProgressDlg::Line1) &&
            !labelOf(progress, ProgressDlg::Line1)->text().isEmpty()) {
            seen = true;
            QCOMPARE(progress.window()->windowTitle(), QStringLiteral("Přenos dat"));
            QCOMPARE(barOf(progress)->maximum(), 4);
            QCOMPARE(barOf(progress)->value(), 1);
            QVERIFY(progress.window()->isVisible());
            QCOMPARE(progress.window()->windowModality(), Qt::WindowModal);
            // The work goes on blocking for a while yet.
            QTimer::singleShot(150, this, [&goOn] { goOn.release(); });
        }
    });
    // The owner closes the window when the job's result comes; open() returns at once.
    int result = 0;
    connect(&job, &test::WorkJob::finished, this, [&](const Result<int>& value) {
        result = value.value();
        progress.closeProgress();
    });
    progress.open(job, QStringLiteral("Dialog"));
    QVERIFY(progress.window() && progress.window()->isVisible());
    job.start();
    QTRY_COMPARE_WITH_TIMEOUT(result, 7, 30000);
    ticks.stop();

    QVERIFY(!progress.window());
    QVERIFY(seen);
    // Not a benchmark: a window frozen by the work would miss ticks for the whole wait.
    QVERIFY2(ticks.longestGap() < 250, qPrintable(QString::number(ticks.longestGap())));
}

void TestProgressDlg::ownersWindowWaitsAndToggleStopsTheJob()
{
    QWidget mainWindow;
    auto* button = new QPushButton(QStringLiteral("Aktualizovat"), &mainWindow);
    button->setGeometry(10, 10, 120, 30);
    mainWindow.resize(200, 100);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    QSignalSpy clicked(button, &QPushButton::clicked);

    test::WorkJob job;
    job.body = [](test::WorkJob& self) {
        self.progress().open(QStringLiteral("Kontrola a aktualizace souborů"));
        while (!self.progress().cancelRequested())
            QThread::msleep(2);
        return 1;
    };
    ProgressDlg progress(&mainWindow);
    bool finished = false;
    connect(&job, &test::WorkJob::finished, this, [&] {
        finished = true;
        progress.closeProgress();
    });
    bool toggled = false;
    QTimer::singleShot(50, this, [&] {
        // The user clicks the main window's button, then "Zrušit".
        clickThroughWindow(button);
        QPushButton* toggle = toggleOf(progress);
        QVERIFY(toggle && toggle->isVisible());
        toggle->click();
        toggled = true;
    });
    progress.open(job, QStringLiteral("Kontrola a aktualizace souborů"));
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    QVERIFY(toggled);
    QVERIFY(job.stopRequested());
    QVERIFY(job.waitForFinished(30000));
    QCOMPARE(clicked.count(), 0);

    // After the job the same click works.
    clickThroughWindow(button);
    QTRY_COMPARE(clicked.count(), 1);
}

QTEST_MAIN(TestProgressDlg)
#include "tst_progressdlg.moc"
