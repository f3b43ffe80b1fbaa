// The preview window over a small loop of real media: the keys and buttons drive the
// player, a click on the timeline jumps there, the panel size typed is kept for the run,
// and the window closes while playing without leaving anything running.
#include "MakeMedia.h"

#include "model/ProjectData.h"
#include "playback/LoopPlayback.h"
#include "playback/LoopPlayer.h"
#include "ui/PreviewDlg.h"
#include "ui/PreviewViews.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace clipvane;

namespace {

PrjBuildTAG loopEntry(const QString& key, quint32 type, double seconds, QSize size)
{
    PrjBuildTAG entry;
    entry.PATH = key;
    entry.TIME = seconds;
    entry.fileInfo.TYPE = type;
    entry.fileInfo.VALID = 1;
    entry.fileInfo.WIDTH = quint32(size.width());
    entry.fileInfo.HEIGHT = quint32(size.height());
    return entry;
}

bool near(QRgb actual, QRgb expected)
{
    return std::abs(qRed(actual) - qRed(expected)) <= 40 &&
           std::abs(qGreen(actual) - qGreen(expected)) <= 40 &&
           std::abs(qBlue(actual) - qBlue(expected)) <= 40;
}

} // namespace

class TestPreviewDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void keysDriveThePlayer();
    void buttonsDriveThePlayer();
    void timelineClickJumps();
    void typedPanelSizeIsKept_data();
    void typedPanelSizeIsKept();
    void closesWhilePlaying();

private:
    std::unique_ptr<PreviewDlg> open();

    QTemporaryDir m_dir;
    LoopPlayback m_playback;
};

// 0-2 s a clip, red then blue; 2-3.5 s a yellow picture; 3.5-4.5 s a missing file.
void TestPreviewDlg::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(test::makeColourClip(m_dir.filePath(QStringLiteral("barvy.mp4")), {160, 90},
                                 {QStringLiteral("red"), QStringLiteral("blue")}, 1.0));
    QImage yellow(160, 90, QImage::Format_RGB32);
    yellow.fill(qRgb(255, 255, 0));
    QVERIFY(yellow.save(m_dir.filePath(QStringLiteral("obraz.png"))));
    ProjectData project;
    project.loop = {loopEntry(QStringLiteral("barvy.mp4"), kTypeVideo, 2.0, {160, 90}),
                    loopEntry(QStringLiteral("obraz.png"), kTypePicture, 1.5, {160, 90}),
                    loopEntry(QStringLiteral("pryc.mp4"), kTypeVideo, 1.0, {160, 90})};
    for (int i = 0; i < project.loop.size(); ++i)
        project.loop[i].itemIndex = i;
    m_playback = playbackOf(project, m_dir.path());
}

void TestPreviewDlg::cleanup()
{
    PreviewDlg::forgetTypedPanelSize();
}

std::unique_ptr<PreviewDlg> TestPreviewDlg::open()
{
    auto dialog = std::make_unique<PreviewDlg>(m_playback, std::nullopt, QStringLiteral("jaro"));
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return nullptr;
    return dialog;
}

void TestPreviewDlg::keysDriveThePlayer()
{
    const auto dialog = open();
    QVERIFY(dialog);
    LoopPlayer& player = dialog->player();
    QTRY_COMPARE(player.frameEntry(), 0);
    auto* play = dialog->control<QPushButton>(PreviewDlg::PlayPause);
    // The keys reach the window whatever control was used last.
    QTest::mouseClick(dialog->control<QPushButton>(PreviewDlg::Speed1 + 1), Qt::LeftButton);
    QTest::keyClick(dialog.get(), Qt::Key_Space);
    QVERIFY(player.isPlaying());
    QCOMPARE(play->text(), QStringLiteral("Pozastavit"));
    QTest::keyClick(dialog.get(), Qt::Key_Space);
    QVERIFY(!player.isPlaying());
    QCOMPARE(play->text(), QStringLiteral("Přehrát"));

    QTest::keyClick(dialog.get(), Qt::Key_Right);
    QTRY_COMPARE(player.frameEntry(), 1);
    QVERIFY(near(player.frame().pixel(80, 45), qRgb(255, 255, 0)));
    QTest::keyClick(dialog.get(), Qt::Key_Right);
    QTRY_COMPARE(player.frameEntry(), 2);
    // Past the last entry: the loop starts again.
    QTest::keyClick(dialog.get(), Qt::Key_Right);
    QTRY_COMPARE(player.frameEntry(), 0);
    QTest::keyClick(dialog.get(), Qt::Key_Left);
    QTRY_COMPARE(player.frameEntry(), 2);
    QCOMPARE(player.position(), 3.5);

    QTest::keyClick(dialog.get(), Qt::Key_Space);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!player.isPlaying());
}

void TestPreviewDlg::buttonsDriveThePlayer()
{
    const auto dialog = open();
    QVERIFY(dialog);
    LoopPlayer& player = dialog->player();
    const auto click = [&](int number) {
        QTest::mouseClick(dialog->control<QPushButton>(number), Qt::LeftButton);
    };
    click(PreviewDlg::Next);
    QTRY_COMPARE(player.frameEntry(), 1);
    click(PreviewDlg::Previous);
    QTRY_COMPARE(player.frameEntry(), 0);
    click(PreviewDlg::Speed1 + 3);
    QCOMPARE(player.speed(), 8);
    QVERIFY(dialog->control<QPushButton>(PreviewDlg::Speed1 + 3)->isChecked());
    QVERIFY(!dialog->control<QPushButton>(PreviewDlg::Speed1)->isChecked());
    click(PreviewDlg::PlayPause);
    QVERIFY(player.isPlaying());
    // At 8x the picture after the clip comes within a quarter of a second.
    QTRY_COMPARE(player.frameEntry(), 1);
    click(PreviewDlg::PlayPause);
    QVERIFY(!player.isPlaying());
    // "Zavřít" closes the window.
    click(PreviewDlg::Close);
    QVERIFY(!dialog->isVisible());
}

void TestPreviewDlg::timelineClickJumps()
{
    const auto dialog = open();
    QVERIFY(dialog);
    LoopPlayer& player = dialog->player();
    auto* timeline = dialog->control<LoopTimelineView>(PreviewDlg::Timeline);
    QVERIFY(timeline);
    // The middle of the clip's blue second, then the picture.
    for (const auto& [time, entry, colour] :
         {std::tuple{1.5, 0, qRgb(0, 0, 255)}, std::tuple{2.7, 1, qRgb(255, 255, 0)}}) {
        const int x = timeline->xOf(time);
        QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(x, timeline->height() / 2));
        QTRY_COMPARE(player.frameEntry(), entry);
        QVERIFY(qAbs(player.position() - time) < 0.05);
        QVERIFY(near(player.frame().pixel(player.frame().width() / 2, player.frame().height() / 2),
                     colour));
    }
    // The frame on the screen is drawn for the screen's own pixels.
    auto* screen = dialog->control<PanelFrameView>(PreviewDlg::Screen);
    QTRY_COMPARE(player.frame().size(), screen->frameSizeWanted());
}

void TestPreviewDlg::typedPanelSizeIsKept_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QSize>("panel");
    QTest::newRow("a size") << QStringLiteral("1920x1080") << QSize(1920, 1080);
    QTest::newRow("with spaces and ×") << QStringLiteral(" 600 × 800 ") << QSize(600, 800);
    QTest::newRow("not a size") << QStringLiteral("velký") << QSize(160, 90);
    QTest::newRow("too small") << QStringLiteral("8x8") << QSize(160, 90);
    QTest::newRow("empty: the loop's own") << QString() << QSize(160, 90);
}

void TestPreviewDlg::typedPanelSizeIsKept()
{
    QFETCH(QString, typed);
    QFETCH(QSize, panel);
    {
        const auto dialog = open();
        QVERIFY(dialog);
        auto* edit = dialog->control<QLineEdit>(PreviewDlg::PanelSize);
        QCOMPARE(edit->text(), QStringLiteral("160 × 90"));
        edit->setFocus();
        edit->selectAll();
        // Inserted as typing would (key clicks carry Latin-1 letters only).
        edit->insert(typed);
        // Enter ends the typing and leaves the window open.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->panelSize(), panel);
        QCOMPARE(edit->text(), panelSizeText(panel));
        auto* screen = dialog->control<PanelFrameView>(PreviewDlg::Screen);
        const QRect rect = screen->screenRect();
        QVERIFY(qAbs(double(rect.width()) / rect.height() -
                     double(panel.width()) / panel.height()) < 0.02);
    }
    // The next window of the run starts with it.
    const auto again = open();
    QVERIFY(again);
    QCOMPARE(again->panelSize(), panel);
}

void TestPreviewDlg::closesWhilePlaying()
{
    auto dialog = open();
    QVERIFY(dialog);
    dialog->player().setSpeed(8);
    dialog->player().play();
    QTRY_VERIFY(dialog->player().frameEntry() >= 0);
    // Gone while its worker draws: the worker ends first, no frame reaches a dead window.
    dialog.reset();
    QCoreApplication::processEvents();
}

QTEST_MAIN(TestPreviewDlg)
#include "tst_previewdlg.moc"
