// The panel connection settings: four pages created at once on their tabs, the port
// shown and kept as 22, the fields that wait for a name, each panel's rate limit, the one
// rename wait shared by the pages, typing kept across tabs, the masked password, and the
// configuration saved however the dialog closes; forgetting a server's key and removing
// the panel's lock, each after a question.
#include "library/Config.h"
#include "ui/DlgCTabCtrl.h"
#include "ui/ProjectCommands.h"
#include "ui/SftpTabDlg.h"

#include "ScriptedPrompt.h"
#include "SpySftpClient.h"
#include "TestFiles.h"
#include "TestSshd.h"
#include "WidgetInput.h"
#include "WindowTicks.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

using namespace clipvane;
using clipvane::test::retype;

namespace {

// The edits of a page, in window order.
const QList<int> kFields = {
    SftpSubDlg::Name,       SftpSubDlg::Server,         SftpSubDlg::Port,
    SftpSubDlg::RateLimit,  SftpSubDlg::Login,          SftpSubDlg::Password,
    SftpSubDlg::RemoteData, SftpSubDlg::RemotePrograms, SftpSubDlg::RenameWait};

QLineEdit* edit(SftpSubDlg* page, int number)
{
    return page->control<QLineEdit>(number);
}

// The controls of a page that its name enables: everything after the name's own texts.
QList<QWidget*> namedOnly(SftpSubDlg* page)
{
    return page->dialogTemplate().range(SftpSubDlg::Server, SftpSubDlg::RenameWait);
}

} // namespace

class TestSftpTabDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyConfiguration();
    void nameEnablesFields();
    void rateLimitPerPanel();
    void renameWaitAndTabs();
    void pagesFullyVisible();
    void savedHoweverClosed();
    void forgetHostKeyAfterQuestion();
    void unlockPanelAfterQuestion();
};

void TestSftpTabDlg::emptyConfiguration()
{
    ConfigTAG config;
    SftpTabDlg dialog(config);
    dialog.show();
    DlgCTabCtrl* tabs = dialog.tabs();

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Nastavení pro SFTP přenos dat"));
    QCOMPARE(tabs->count(), 4);
    QCOMPARE(tabs->pageCount(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(tabs->tabText(i), QStringLiteral("Panel %1").arg(i + 1));
        QVERIFY(tabs->pageSlot(i).created);
        QCOMPARE(tabs->pageSlot(i).templateId, 154);
        // Every page exists from the start: every unset port is 22 already.
        QCOMPARE(config.SFTP[size_t(i)].PORT, 22u);
        QCOMPARE(dialog.page(i)->isVisible(), i == 0);
    }
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(tabs->isHighlighted(0));
    QVERIFY(!tabs->isHighlighted(1));

    SftpSubDlg* page = dialog.page(0);
    for (const int field : kFields) {
        QString expected;
        if (field == SftpSubDlg::Port)
            expected = QStringLiteral("22");
        else if (field == SftpSubDlg::RateLimit || field == SftpSubDlg::RenameWait)
            expected = QStringLiteral("0");
        QCOMPARE(edit(page, field)->text(), expected);
    }
    // Without a name only the name can be edited; labels and groups are grayed too.
    QVERIFY(edit(page, SftpSubDlg::Name)->isEnabled());
    const QList<QWidget*> grayed = namedOnly(page);
    QVERIFY(grayed.size() > 7);
    for (QWidget* widget : grayed)
        QVERIFY2(!widget->isEnabled(), qPrintable(widget->property("text").toString()));
    QVERIFY(std::any_of(grayed.begin(), grayed.end(),
                        [](QWidget* w) { return qobject_cast<QGroupBox*>(w) != nullptr; }));
    QCOMPARE(page->windowFlags() & Qt::WindowType_Mask, Qt::Widget);
}

void TestSftpTabDlg::nameEnablesFields()
{
    ConfigTAG config;
    SftpTabDlg dialog(config);
    dialog.show();
    SftpSubDlg* page = dialog.page(0);

    retype(edit(page, SftpSubDlg::Name), QStringLiteral("Vchod"));
    QCOMPARE(config.SFTP[0].NAME.str(), QStringLiteral("Vchod"));
    for (QWidget* widget : namedOnly(page))
        QVERIFY(widget->isEnabled());
    retype(edit(page, SftpSubDlg::Server), QStringLiteral("panel.example.net"));
    retype(edit(page, SftpSubDlg::Port), QStringLiteral("2222"));
    retype(edit(page, SftpSubDlg::RemoteData), QStringLiteral("/DATA"));
    retype(edit(page, SftpSubDlg::RateLimit), QStringLiteral("500"));
    QCOMPARE(config.SFTP[0].SERVER.str(), QStringLiteral("panel.example.net"));
    QCOMPARE(config.SFTP[0].PORT, 2222u);
    QCOMPARE(config.SFTP[0].RATE, 500u);

    // Clearing the name grays the fields again but keeps what they hold.
    retype(edit(page, SftpSubDlg::Name), QString());
    for (QWidget* widget : namedOnly(page))
        QVERIFY(!widget->isEnabled());
    QCOMPARE(config.SFTP[0].SERVER.str(), QStringLiteral("panel.example.net"));
    QCOMPARE(edit(page, SftpSubDlg::Server)->text(), QStringLiteral("panel.example.net"));
    QCOMPARE(config.SFTP[0].RDATA.str(), QStringLiteral("/DATA"));
    QVERIFY(!edit(page, SftpSubDlg::RateLimit)->isEnabled());
    QCOMPARE(edit(page, SftpSubDlg::RateLimit)->text(), QStringLiteral("500"));
    QCOMPARE(config.SFTP[0].RATE, 500u);
    // The other pages are untouched.
    QVERIFY(!edit(dialog.page(1), SftpSubDlg::Server)->isEnabled());
}

void TestSftpTabDlg::rateLimitPerPanel()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("BIN/CFG/ClipvaneCfg.xml"));
    ConfigTAG config;
    config.SFTP[0].NAME = QStringLiteral("Vchod");
    config.SFTP[1].NAME = QStringLiteral("Sál");
    config.SFTP[1].RATE = 2048;
    QVERIFY(saveConfig(config, path));
    ConfigTAG loaded;
    QVERIFY(loadConfig(loaded, path));
    SftpTabDlg dialog(loaded);
    dialog.show();
    QLineEdit* first = edit(dialog.page(0), SftpSubDlg::RateLimit);
    QLineEdit* second = edit(dialog.page(1), SftpSubDlg::RateLimit);
    QCOMPARE(first->text(), QStringLiteral("0"));
    QCOMPARE(second->text(), QStringLiteral("2048"));
    // Its label and hint are the page's, and gray with its other fields.
    const QList<QWidget*> grayed = namedOnly(dialog.page(2));
    for (const QString& text :
         {QStringLiteral("Omezení rychlosti (kB/s):"), QStringLiteral("0 = bez omezení")}) {
        const auto label = std::find_if(grayed.begin(), grayed.end(), [&](QWidget* widget) {
            return widget->property("text").toString() == text;
        });
        QVERIFY2(label != grayed.end(), qPrintable(text));
        QVERIFY(!(*label)->isEnabled());
    }

    // Digits only; an empty edit is no limit; no more than 1000000 kB/s reaches the panel.
    retype(first, QStringLiteral("-7a5"));
    QCOMPARE(first->text(), QStringLiteral("75"));
    QCOMPARE(loaded.SFTP[0].RATE, 75u);
    retype(first, QString());
    QCOMPARE(loaded.SFTP[0].RATE, 0u);
    retype(first, QStringLiteral("1000001"));
    QCOMPARE(loaded.SFTP[0].RATE, 100000u);
    retype(first, QStringLiteral("1000000"));
    QCOMPARE(loaded.SFTP[0].RATE, 1000000u);
    // Each page its own panel's.
    retype(second, QStringLiteral("640"));
    QCOMPARE(loaded.SFTP[1].RATE, 640u);
    QCOMPARE(loaded.SFTP[0].RATE, 1000000u);

    QVERIFY(saveConfig(loaded, path));
    ConfigTAG saved;
    QVERIFY(loadConfig(saved, path));
    QCOMPARE(saved.SFTP[0].RATE, 1000000u);
    QCOMPARE(saved.SFTP[1].RATE, 640u);
    QCOMPARE(saved.SFTP[2].RATE, 0u);
}

void TestSftpTabDlg::renameWaitAndTabs()
{
    ConfigTAG config;
    config.SFTP[0].NAME = QStringLiteral("Vchod");
    config.SFTP[1].NAME = QStringLiteral("Sál");
    config.SFTP[1].PORT = 2200;
    config.RWAIT = 3;
    SftpTabDlg dialog(config);
    dialog.show();
    DlgCTabCtrl* tabs = dialog.tabs();
    SftpSubDlg* first = dialog.page(0);
    SftpSubDlg* second = dialog.page(1);
    QCOMPARE(edit(second, SftpSubDlg::Port)->text(), QStringLiteral("2200"));

    retype(edit(first, SftpSubDlg::RenameWait), QStringLiteral("15"));
    retype(edit(first, SftpSubDlg::Login), QStringLiteral("panel"));
    QCOMPARE(config.RWAIT, 15u);

    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    QCOMPARE(tabs->currentIndex(), 1);
    QVERIFY(second->isVisible() && !first->isVisible());
    QVERIFY(tabs->isHighlighted(1) && !tabs->isHighlighted(0));
    // The shown page has the focus, on its first field.
    QCOMPARE(dialog.focusWidget(), edit(second, SftpSubDlg::Name));
    // Pages are not reloaded: the second still shows the wait it opened with.
    QCOMPARE(edit(second, SftpSubDlg::RenameWait)->text(), QStringLiteral("3"));
    retype(edit(second, SftpSubDlg::RenameWait), QStringLiteral("40"));
    QCOMPARE(config.RWAIT, 40u);

    tabs->setCurrentIndex(0);
    // What was typed on the first page is still there; the last edit of the wait wins.
    QCOMPARE(edit(first, SftpSubDlg::Login)->text(), QStringLiteral("panel"));
    QCOMPARE(edit(first, SftpSubDlg::RenameWait)->text(), QStringLiteral("15"));
    QCOMPARE(config.SFTP[0].LOGIN.str(), QStringLiteral("panel"));
    QCOMPARE(config.RWAIT, 40u);
}

void TestSftpTabDlg::pagesFullyVisible()
{
    ConfigTAG config;
    SftpTabDlg dialog(config);
    dialog.show();
    for (int i = 0; i < 4; ++i) {
        dialog.tabs()->setCurrentIndex(i);
        SftpSubDlg* page = dialog.page(i);
        QCOMPARE(page->size(), page->minimumSize());
        const QRect onDialog(page->mapTo(&dialog, QPoint(0, 0)), page->size());
        QVERIFY2(dialog.rect().contains(onDialog), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(onDialog.x())
                                                                  .arg(onDialog.y())
                                                                  .arg(onDialog.width())
                                                                  .arg(onDialog.height())));
        const QRect ok(dialog.control(1)->geometry());
        QVERIFY(!ok.intersects(onDialog));
        QVERIFY(dialog.rect().contains(ok));
    }
}

void TestSftpTabDlg::savedHoweverClosed()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("BIN/CFG/ClipvaneCfg.xml"));
    ConfigTAG config;
    bool typed = false;
    QTimer::singleShot(0, qApp, [&] {
        auto* dialog = qobject_cast<SftpTabDlg*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        SftpSubDlg* page = dialog->page(0);
        retype(edit(page, SftpSubDlg::Name), QStringLiteral("Vchod"));
        QLineEdit* password = edit(page, SftpSubDlg::Password);
        // Masked on the screen, stored as typed.
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(password->displayText() != QStringLiteral("Tajne.Heslo-7"));
        retype(password, QStringLiteral("Tajne.Heslo-7"));
        // Escape on a page closes the whole dialog; nothing is undone.
        QTest::keyClick(password, Qt::Key_Escape);
        typed = true;
    });
    runPanelSettings(nullptr, config);
    QVERIFY(typed);
    QCOMPARE(config.SFTP[0].PASSWD.str(), QStringLiteral("Tajne.Heslo-7"));

    // The main window saves the configuration afterwards: the file is its owner's only,
    // and every panel's port is 22.
    QVERIFY(saveConfig(config, path));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    ConfigTAG loaded;
    QVERIFY(loadConfig(loaded, path));
    QCOMPARE(loaded.SFTP[0].NAME.str(), QStringLiteral("Vchod"));
    QCOMPARE(loaded.SFTP[0].PASSWD.str(), QStringLiteral("Tajne.Heslo-7"));
    for (const SftpInfoTAG& panel : loaded.SFTP)
        QCOMPARE(panel.PORT, 22u);
}

void TestSftpTabDlg::forgetHostKeyAfterQuestion()
{
    QTemporaryDir folder;
    const QString knownHosts = folder.filePath(QStringLiteral("known_hosts"));
    const QByteArray keys = "panel.example.net ssh-ed25519 AAAAone\n"
                            "[panel.example.net]:2222 ssh-ed25519 AAAAtwo\n"
                            "other.example.net ssh-ed25519 AAAAthree\n";
    test::writeFile(knownHosts, keys);
    ConfigTAG config;
    test::ScriptedPrompt prompt;
    SftpTabDlg dialog(config);
    dialog.setPrompt(&prompt);
    dialog.show();
    SftpSubDlg* page = dialog.page(0);
    page->setKnownHostsPath(knownHosts);
    retype(edit(page, SftpSubDlg::Name), QStringLiteral("Vchod"));
    retype(edit(page, SftpSubDlg::Server), QStringLiteral("panel.example.net"));
    retype(edit(page, SftpSubDlg::Port), QStringLiteral("2222"));
    auto* forget = page->control<QPushButton>(SftpSubDlg::ForgetHostKey);
    QVERIFY(forget->isEnabled());

    // "Ne" (the default) keeps the key.
    prompt.answers = {Answer::No};
    forget->click();
    QCOMPARE(prompt.records.size(), 1);
    QCOMPARE(prompt.records[0].style.defaultAnswer, Answer::No);
    QCOMPARE(test::readFile(knownHosts), keys);

    // "Ano" forgets the key of this server at this port only.
    prompt.answers = {Answer::Yes};
    forget->click();
    QCOMPARE(test::readFile(knownHosts), QByteArray("panel.example.net ssh-ed25519 AAAAone\n"
                                                    "other.example.net ssh-ed25519 AAAAthree\n"));
    QCOMPARE(prompt.records.last().kind, test::PromptRecord::Tell);
    QVERIFY(prompt.records.last().text.contains(QStringLiteral("zapomenut")));
}

void TestSftpTabDlg::unlockPanelAfterQuestion()
{
    test::TestSshd server;
    CLIPVANE_REQUIRE_TEST_SSHD(server);
    QTemporaryDir folder;
    QTemporaryDir remote(server.root + QStringLiteral("/u-XXXXXX"));
    QVERIFY(remote.isValid());
    QVERIFY(QFile::setPermissions(remote.path(), QFileDevice::Permissions(0x7777)));
    const QString lock = remote.filePath(QStringLiteral(".clipvane.lock"));
    const QByteArray held = "host=jiny-pocitac\nprocess=4242\nsince=2026-12-13T10:00:00Z\n";
    test::writeFile(lock, held);

    ConfigTAG config;
    test::ScriptedPrompt prompt;
    SftpTabDlg dialog(config);
    dialog.setPrompt(&prompt);
    dialog.show();
    SftpSubDlg* page = dialog.page(1);
    page->setKnownHostsPath(folder.filePath(QStringLiteral("known_hosts")));
    retype(edit(page, SftpSubDlg::Name), QStringLiteral("Vchod"));
    retype(edit(page, SftpSubDlg::Server), server.host);
    retype(edit(page, SftpSubDlg::Port), QString::number(server.port));
    retype(edit(page, SftpSubDlg::Login), server.user);
    retype(edit(page, SftpSubDlg::Password), server.password);
    retype(edit(page, SftpSubDlg::RemoteData), remote.path());

    // The lock is read off the window's thread: while the reader waits here, the window's
    // thread goes on ticking (a frozen window would leave it waiting in vain).
    test::SpyServer spy;
    page->setSftpClients(spy.factory());
    std::mutex mutex;
    std::condition_variable ticked;
    bool waiting = false;
    bool tickedWhileReading = false;
    test::WindowTicks ticks([&] {
        const std::lock_guard hold(mutex);
        if (waiting) {
            tickedWhileReading = true;
            ticked.notify_all();
        }
    });
    spy.afterReadSmall = [&](const QString&) {
        std::unique_lock hold(mutex);
        waiting = true;
        ticked.wait_for(hold, std::chrono::seconds(10), [&] { return tickedWhileReading; });
        waiting = false;
    };

    auto* unlock = page->control<QPushButton>(SftpSubDlg::Unlock);
    QVERIFY(unlock->isEnabled());
    // "Ne" (the default) keeps the lock.
    prompt.answers = {Answer::No};
    unlock->click();
    QVERIFY(QTest::qWaitFor([&] { return !page->unlocking(); }, 60000));
    QVERIFY(tickedWhileReading);
    QCOMPARE(prompt.records.size(), 2);
    QCOMPARE(prompt.records[0].kind, test::PromptRecord::Ask);
    QCOMPARE(prompt.records[0].style.defaultAnswer, Answer::No);
    QVERIFY2(prompt.records[0].text.startsWith(QStringLiteral(
                 "Panel 2 – Vchod je zamčen.\n\nZámek drží: počítač jiny-pocitac, proces 4242, "
                 "od 13.12.2026 10:00:00 UTC.\nStáří zámku: ")),
             qPrintable(prompt.records[0].text));
    QCOMPARE(prompt.records[1].text, QStringLiteral("Panel 2 – Vchod: zámek nebyl odstraněn."));
    QCOMPARE(test::readFile(lock), held);

    // "Ano" removes it.
    prompt.answers = {Answer::Yes};
    unlock->click();
    QVERIFY(QTest::qWaitFor([&] { return !page->unlocking(); }, 60000));
    QCOMPARE(prompt.records.last().text, QStringLiteral("Panel 2 – Vchod: zámek byl odstraněn."));
    QVERIFY(!QFileInfo::exists(lock));
    QVERIFY(QFileInfo(remote.path()).isDir());
}

QTEST_MAIN(TestSftpTabDlg)
#include "tst_sftptabdlg.moc"
