// The window of the panels' status over the OpenSSH test server: one panel that holds a
// program, the media it names, an unused file and a ".part", and one that cannot be
// reached. Its lines show the states and the bar the free space; "Uklidit…" asks with "Ne"
// as the default and removes nothing on "Ne", exactly the unused files on "Ano"; Enter
// starts no clean-up; closing while the status is read returns at once.

#include "library/Config.h"
#include "store/SftpClient.h"
#include "ui/PanelStatusDlg.h"

#include "ScriptedPrompt.h"
#include "TestSshd.h"

#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>

#include <memory>

using namespace clipvane;
using namespace clipvane::test;

namespace {

// Returns true only when the file opens truncated for writing and every byte of `content` is
// written, so a short write fails the QVERIFY around each call instead of leaving a partial file
// behind.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Makes the folder and its parents below `root`, each writable by the server's account.
bool makeShared(const QString& root, const QString& relative)
{
    // The path grows one level at a time so each folder on the way, not only the last one, gets
    // the permissions; for "data/clips" that is root/data first, then root/data/clips.
    QString path = root;
    for (const QString& level : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + level;
        // mkpath also succeeds when the folder already exists, and 0x7777 as Qt permission flags
        // sets read, write and execute for owner, user, group and others; the first failure stops
        // the walk and returns false.
        if (!QDir().mkpath(path) || !QFile::setPermissions(path, QFileDevice::Permissions(0x7777)))
            return false;
    }
    return true;
}

QString bytesText(qint64 bytes)
{
    // The Czech locale is fixed here so each expected size text is formatted the same way as the
    // dialog's own texts, which the exact comparisons below rely on.
    return QLocale(QLocale::Czech, QLocale::CzechRepublic).formattedDataSize(bytes);
}

} // namespace

// The SSH server lives for the whole run, while init and cleanup make and remove fresh local and
// remote folders for every test.
class TestPanelStatusDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void showsStatesAndSpace();
    void cleanAsksAndRemovesOnlyUnused();
    void closingWhileReadingReturns();

private:
    // The remote folder lies inside the server's root on this same computer, so the tests write
    // and check its files directly with QFile and QFileInfo.
    QString remote(const QString& relative) const { return m_remote->filePath(relative); }
    // Each dialog gets the scripted prompt, and its known_hosts and journal paths lie in the
    // per-test local folder, so no test sees another test's host keys or journal.
    PanelStatusContext context()
    {
        PanelStatusContext made;
        made.prompt = &m_prompt;
        SftpSettings settings;
        settings.knownHostsPath = m_local->filePath(QStringLiteral("known_hosts"));
        made.sftpSettings = settings;
        made.journalPath = m_local->filePath(QStringLiteral("BIN/journal.tsv"));
        return made;
    }
    // Shows the window and waits for its first status.
    void openAndRead(PanelStatusDlg& dialog)
    {
        // The spy exists before show(), so a status emitted during or right after showing is still
        // counted.
        QSignalSpy shown(&dialog, &PanelStatusDlg::statusShown);
        dialog.show();
        QVERIFY(shown.wait(30000));
    }

    // Shared by every test; initTestCase requires it before any test runs.
    TestSshd m_server;
    // Both folders are recreated in init and released in cleanup; the unique_ptr lets cleanup
    // choose the moment of deletion.
    std::unique_ptr<QTemporaryDir> m_local;
    std::unique_ptr<QTemporaryDir> m_remote;
    ConfigTAG m_config;
    ScriptedPrompt m_prompt;
};

void TestPanelStatusDlg::initTestCase()
{
    CLIPVANE_REQUIRE_TEST_SSHD(m_server);
}

void TestPanelStatusDlg::init()
{
    // Clears answers and records left by the previous test; checks such as `records.size() == 0`
    // depend on this reset.
    m_prompt = ScriptedPrompt();
    m_local = std::make_unique<QTemporaryDir>();
    // The XXXXXX suffix makes a new unique folder inside the server's root, reachable both over
    // SFTP and as a local path.
    m_remote = std::make_unique<QTemporaryDir>(m_server.root + QStringLiteral("/w-XXXXXX"));
    QVERIFY(m_remote->isValid());
    // The top folder gets the same open permissions that makeShared gives its levels, so the
    // server's account can also write and delete directly below it.
    QVERIFY(QFile::setPermissions(m_remote->path(), QFileDevice::Permissions(0x7777)));
    const QString root = m_remote->path();
    QVERIFY(makeShared(root, QStringLiteral("data/clips")));
    QVERIFY(makeShared(root, QStringLiteral("prog/jaro")));
    // The script names "clips\news.avi", which makes news.avi the used medium, while old.avi (700
    // bytes) is unused and next.avi.part (300 bytes) is unfinished; together they give the 1000
    // bytes offered for clean-up later.
    QVERIFY(writeFile(remote(QStringLiteral("prog/jaro/program.prg")),
                      "RESIZE 1\r\nAVI \"clips\\news.avi\"\r\nWAIT 5000\r\n"));
    QVERIFY(writeFile(remote(QStringLiteral("data/clips/news.avi")), QByteArray(2000, 'n')));
    QVERIFY(writeFile(remote(QStringLiteral("data/old.avi")), QByteArray(700, 'o')));
    QVERIFY(writeFile(remote(QStringLiteral("data/clips/next.avi.part")), QByteArray(300, 'p')));
    // The local data and prog folders exist but stay empty, so the program "jaro" is found only on
    // the panel, which yields "1 jen na panelu".
    QVERIFY(QDir().mkpath(m_local->filePath(QStringLiteral("data"))));
    QVERIFY(QDir().mkpath(m_local->filePath(QStringLiteral("prog"))));

    m_config = ConfigTAG();
    m_config.DATA = m_local->filePath(QStringLiteral("data"));
    m_config.PROG = m_local->filePath(QStringLiteral("prog"));
    // Slots 0 and 2 are filled and slot 1 stays default; the expected rows "1. Náměstí" and "3.
    // Nádraží" show that the number is the slot index plus one and that the unfilled slot is not
    // listed.
    SftpInfoTAG& panel = m_config.SFTP[0];
    panel.NAME = QStringLiteral("Náměstí");
    panel.SERVER = m_server.host;
    panel.PORT = m_server.port;
    panel.LOGIN = m_server.user;
    panel.PASSWD = m_server.password;
    panel.RDATA = remote(QStringLiteral("data"));
    panel.RPROG = remote(QStringLiteral("prog"));
    // Nothing listens on port 1 of this computer.
    SftpInfoTAG& silent = m_config.SFTP[2];
    silent.NAME = QStringLiteral("Nádraží");
    silent.SERVER = QStringLiteral("127.0.0.1");
    silent.PORT = 1;
    silent.LOGIN = m_server.user;
    silent.PASSWD = m_server.password;
    silent.RDATA = QStringLiteral("/data");
    silent.RPROG = QStringLiteral("/prog");

    // The panel is known: a send has been there before.
    Libssh2SftpClient client;
    // The client uses the very SFTP settings the dialog gets, so whatever this connection stores
    // under knownHostsPath is there when the dialog connects.
    client.configure(*context().sftpSettings);
    QVERIFY(client.sftpConnect(m_server.host, m_server.port));
    client.sftpDisconnect();
}

void TestPanelStatusDlg::cleanup()
{
    // The dialog reads on the global thread pool; waiting here lets any job end before its folders
    // are deleted. The test fails if jobs still run after 30 s.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    m_remote.reset();
    m_local.reset();
}

void TestPanelStatusDlg::showsStatesAndSpace()
{
    PanelStatusDlg dialog(m_config, std::nullopt, context());
    openAndRead(dialog);
    QTreeWidget* tree = dialog.tree();
    // One row per configured panel, the reachable one first, in slot order.
    QCOMPARE(tree->topLevelItemCount(), 2);

    QTreeWidgetItem* reached = tree->topLevelItem(0);
    QCOMPARE(reached->text(PanelStatusDlg::PanelColumn), QStringLiteral("1. Náměstí"));
    QVERIFY2(reached->text(PanelStatusDlg::StateColumn).startsWith(QStringLiteral("dostupný (")),
             qPrintable(reached->text(PanelStatusDlg::StateColumn)));
    // The program counts as "only on the panel" because the local prog folder is empty.
    QCOMPARE(reached->text(PanelStatusDlg::ProgramsColumn), QStringLiteral("1 jen na panelu"));
    // Expected: 1 unused file of 700 bytes and 1 .part of 300 bytes, with the used news.avi
    // present ("vše na místě").
    QCOMPARE(reached->text(PanelStatusDlg::FilesColumn),
             QStringLiteral("vše na místě; nepoužité %1 (%2); .part %3 (%4)")
                 .arg(QString::number(1), bytesText(700), QString::number(1), bytesText(300)));
    QCOMPARE(reached->text(PanelStatusDlg::LockColumn), QStringLiteral("-"));
    // The file lists, on demand below the line.
    QStringList details;
    for (int i = 0; i < reached->childCount(); ++i)
        details.append(reached->child(i)->text(PanelStatusDlg::PanelColumn));
    // The program's date comes from the dialog's own data, because the script's modification time
    // is whatever the moment of writing it in init was.
    QCOMPARE(
        details,
        QStringList(
            {QStringLiteral("program jaro: jen na panelu, ") +
                 dialog.panels()[0].programs[0].date.toLocalTime().toString(
                     QStringLiteral("d.M.yyyy H:mm")),
             QStringLiteral("nepoužitý: old.avi (%1)").arg(bytesText(700)),
             QStringLiteral("nedokončený .part: clips\\next.avi.part (%1)").arg(bytesText(300))}));
    // The detail lines exist as children but stay collapsed until the details button expands the
    // selected or first row.
    QVERIFY(!reached->isExpanded());
    dialog.detailsButton()->click();
    QVERIFY(reached->isExpanded());

    // The bar tells the free space of the server's own file system.
    const auto* bar =
        qobject_cast<QProgressBar*>(tree->itemWidget(reached, PanelStatusDlg::SpaceColumn));
    QVERIFY(bar);
    QVERIFY(dialog.panels()[0].space.has_value());
    const RemoteSpace space = *dialog.panels()[0].space;
    // The server runs on this computer, so its reported total must equal the local file system's
    // total for the remote folder.
    QCOMPARE(space.total, QStorageInfo(m_remote->path()).bytesTotal());
    QCOMPARE(bar->text(),
             QStringLiteral("volno %1 z %2").arg(bytesText(space.free), bytesText(space.total)));
    // The bar's value is the used share in thousandths, multiplied before dividing; for example
    // total 4000 and free 1000 give (3000 * 1000) / 4000 = 750.
    QCOMPARE(bar->value(), int((space.total - space.free) * 1000 / space.total));

    QTreeWidgetItem* silent = tree->topLevelItem(1);
    QCOMPARE(silent->text(PanelStatusDlg::PanelColumn), QStringLiteral("3. Nádraží"));
    QVERIFY2(silent->text(PanelStatusDlg::StateColumn).startsWith(QStringLiteral("nedostupný: ")),
             qPrintable(silent->text(PanelStatusDlg::StateColumn)));
    QCOMPARE(silent->childCount(), 1);
    // The reason is taken from the dialog's data rather than written out, since the text of a
    // refused connection depends on the system.
    QCOMPARE(QStringLiteral("nedostupný: ") + dialog.panels()[1].reason,
             silent->child(0)->text(PanelStatusDlg::PanelColumn));
    // An unreachable panel cannot be cleaned.
    tree->setCurrentItem(silent);
    // Even while selected, the unreachable panel leaves the clean button disabled.
    QVERIFY(!dialog.cleanButton()->isEnabled());
    // The summary counts only the two listed panels, not the empty slot.
    QVERIFY(dialog.summaryLabel()->text().contains(QStringLiteral("v pořádku 1 z 2 panelů")));
}

void TestPanelStatusDlg::cleanAsksAndRemovesOnlyUnused()
{
    PanelStatusDlg dialog(m_config, std::nullopt, context());
    openAndRead(dialog);
    // Selecting the reachable panel is what enables the clean button; nothing is selected after
    // opening.
    dialog.tree()->setCurrentItem(dialog.tree()->topLevelItem(0));
    QVERIFY(dialog.cleanButton()->isEnabled());

    // Enter, wherever the focus is, starts no clean-up.
    for (QWidget* focus :
         {static_cast<QWidget*>(dialog.tree()), static_cast<QWidget*>(dialog.cleanButton())}) {
        // Return goes in turn to the tree and to the focused clean button itself; busy staying
        // false, and then no prompt record, show that not even the clean-up question appeared.
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        QVERIFY(!dialog.busy());
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(m_prompt.records.size(), 0);

    const QStringList all = {QStringLiteral("data/clips/news.avi"), QStringLiteral("data/old.avi"),
                             QStringLiteral("data/clips/next.avi.part"),
                             QStringLiteral("prog/jaro/program.prg")};
    // Only one answer is queued, so the question must be the only prompt in this run.
    m_prompt.answers = {Answer::No};
    // The same spy serves both runs; each wait() waits for the next cleanEnded after the click.
    QSignalSpy ended(&dialog, &PanelStatusDlg::cleanEnded);
    dialog.cleanButton()->click();
    QVERIFY(ended.wait(30000));
    QCOMPARE(m_prompt.records.size(), 1);
    const PromptRecord asked = m_prompt.records.first();
    QCOMPARE(asked.kind, PromptRecord::Ask);
    QCOMPARE(asked.style.defaultAnswer, Answer::No);
    // Only old.avi and next.avi.part are offered: 700 + 300 = 1000 bytes; the used news.avi and
    // the program are left out.
    QVERIFY2(asked.text.contains(QStringLiteral("Souborů: 2, celkem %1").arg(bytesText(1000))),
             qPrintable(asked.text));
    for (const QString& path : all)
        QVERIFY2(QFileInfo::exists(remote(path)), qPrintable(path));

    // After "Yes" the records grow from 1 to 3, and the last of them reports the removal of 2
    // files, naming old.avi.
    m_prompt.answers = {Answer::Yes};
    // This spy is made before the click so the fresh status read after the clean-up is not missed.
    QSignalSpy shown(&dialog, &PanelStatusDlg::statusShown);
    dialog.cleanButton()->click();
    QVERIFY(ended.wait(30000));
    QCOMPARE(m_prompt.records.size(), 3);
    const QString told = m_prompt.records.last().text;
    QVERIFY2(told.contains(QStringLiteral("old.avi")) &&
                 told.contains(QStringLiteral("odstraněno 2 souborů")),
             qPrintable(told));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("data/old.avi"))));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("data/clips/next.avi.part"))));
    QVERIFY(QFileInfo::exists(remote(QStringLiteral("data/clips/news.avi"))));
    QVERIFY(QFileInfo::exists(remote(QStringLiteral("prog/jaro/program.prg"))));
    // The status is read again after the clean-up.
    QVERIFY(shown.wait(30000));
    // After the re-read, only the "all present" part is left, with no unused or .part counts.
    QCOMPARE(dialog.tree()->topLevelItem(0)->text(PanelStatusDlg::FilesColumn),
             QStringLiteral("vše na místě"));
}

void TestPanelStatusDlg::closingWhileReadingReturns()
{
    // Held in a unique_ptr so the dialog can still be destroyed after the pool has drained.
    auto dialog = std::make_unique<PanelStatusDlg>(m_config, std::nullopt, context());
    QSignalSpy shown(dialog.get(), &PanelStatusDlg::statusShown);
    dialog->show();
    // Showing starts the read at once, so the dialog is busy right away.
    QVERIFY(dialog->busy());
    // Escape closes the window and ends busy at once, even though the job in the pool is still
    // running.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->busy());
    // The job ends on its own and the closed window shows nothing of it.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    // Delivers anything the finished job posted to the main thread, so a count of 0 shows that its
    // result was dropped and not merely still queued.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(shown.count(), 0);
    dialog.reset();
}

QTEST_MAIN(TestPanelStatusDlg)
#include "tst_panelstatusdlg.moc"
