// The settings dialogs and their commands: what each dialog shows and stores while the
// user works in it, that the configuration is saved however the dialog was closed, the
// folder check after the data-paths dialog, and the value dialog's OK / Storno.

#include "Builders.h"
#include "ScriptedPrompt.h"
#include "WidgetInput.h"
#include "library/Config.h"
#include "ui/SettingsCommands.h"
#include "ui/SettingsDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace clipvane;
using clipvane::test::PromptRecord;
using clipvane::test::retype;
using clipvane::test::ScriptedPrompt;

namespace {

// Runs `step` on the modal dialog once it is shown (from inside its exec()). A step that
// fails closes the dialog, so that the test reports the failure instead of waiting.
void whenModalShown(std::function<void(QDialog*)> step)
{
    QTimer::singleShot(0, qApp, [step] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        step(dialog);
        if (QTest::currentTestFailed())
            dialog->done(QDialog::Rejected);
    });
}

template <class Widget> Widget* controlOf(QDialog* dialog, int number)
{
    return dialog->findChild<Widget*>(QString::number(number), Qt::FindDirectChildrenOnly);
}

} // namespace

class TestSettingsDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void configDialogShowsAndStores();
    void configDialogPicksFolders();
    void dataPathsCommandSavesAfterEscape();
    void dataPathsCommandChecksFolders_data();
    void dataPathsCommandChecksFolders();
    void parametersDialogStoresAndSaves();
    void unsavedConfigurationIsTold();
    void valueDialogOkOrStorno_data();
    void valueDialogOkOrStorno();

private:
    QTemporaryDir m_dir;
    ConfigTAG m_config;
    ScriptedPrompt m_prompt;
    QString configPath() const { return m_dir.filePath(QStringLiteral("BIN/CFG/ClipvaneCfg.xml")); }
};

void TestSettingsDialogs::init()
{
    m_config = ConfigTAG{};
    m_prompt = ScriptedPrompt{};
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
}

void TestSettingsDialogs::configDialogShowsAndStores()
{
    m_config.DATA = QStringLiteral("/srv/data");
    m_config.PROG = QStringLiteral("/srv/programs");
    m_config.H_DAYS = 0;
    ConfigDlg dialog(m_config);
    dialog.ensureInitialized();

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Nastavení programu"));
    auto* data = dialog.control<QLineEdit>(ConfigDlg::DataEdit);
    auto* prog = dialog.control<QLineEdit>(ConfigDlg::ProgEdit);
    auto* days = dialog.control<QLineEdit>(ConfigDlg::HighlightDays);
    QCOMPARE(data->text(), QStringLiteral("/srv/data"));
    QCOMPARE(prog->text(), QStringLiteral("/srv/programs"));
    QVERIFY(data->isReadOnly() && prog->isReadOnly());
    QVERIFY(!days->isReadOnly());
    // H_DAYS 0 shows an empty edit and stays 0.
    QCOMPARE(days->text(), QString());
    QCOMPARE(m_config.H_DAYS, 0u);
    QCOMPARE(data->maxLength(), 259);

    retype(days, QStringLiteral("7"));
    QCOMPARE(m_config.H_DAYS, 7u);
    retype(days, QString());
    QCOMPARE(m_config.H_DAYS, 0u);

    // Both "Vybrat" buttons carry the folder icon; Enter presses OK.
    QVERIFY(!dialog.control<QPushButton>(ConfigDlg::PickData)->icon().isNull());
    QVERIFY(dialog.control<QPushButton>(1)->isDefault());
    QCOMPARE(dialog.enterMovesFocus, quint8(0));
}

void TestSettingsDialogs::configDialogPicksFolders()
{
    m_config.DATA = QStringLiteral("/old/data");
    m_config.PROG = QStringLiteral("/old/programs");
    ConfigDlg dialog(m_config);
    QStringList titles;
    QString answer;
    dialog.setPrompt(&m_prompt);
    QList<QWidget*> parents;
    dialog.pickFolder = [&](QWidget* parent, const QString& title) -> QString {
        parents << parent;
        titles << title;
        return answer;
    };
    dialog.ensureInitialized();
    auto* data = dialog.control<QLineEdit>(ConfigDlg::DataEdit);
    auto* prog = dialog.control<QLineEdit>(ConfigDlg::ProgEdit);

    answer = QStringLiteral("/new/data");
    QTest::mouseClick(dialog.control<QPushButton>(ConfigDlg::PickData), Qt::LeftButton);
    QCOMPARE(m_config.DATA.str(), QStringLiteral("/new/data"));
    QCOMPARE(data->text(), QStringLiteral("/new/data"));

    // A cancelled browser leaves the folder as it was.
    answer.clear();
    QTest::mouseClick(dialog.control<QPushButton>(ConfigDlg::PickProg), Qt::LeftButton);
    QCOMPARE(m_config.PROG.str(), QStringLiteral("/old/programs"));
    QCOMPARE(prog->text(), QStringLiteral("/old/programs"));

    answer = QStringLiteral("/new/programs");
    QTest::mouseClick(dialog.control<QPushButton>(ConfigDlg::PickProg), Qt::LeftButton);
    QCOMPARE(m_config.PROG.str(), QStringLiteral("/new/programs"));
    QCOMPARE(prog->text(), QStringLiteral("/new/programs"));
    QCOMPARE(data->text(), QStringLiteral("/new/data"));

    QCOMPARE(titles, (QStringList{QStringLiteral("Cesta (adresář) pro společnou grafiku"),
                                  QStringLiteral("Cesta (adresář) k programovým skriptům"),
                                  QStringLiteral("Cesta (adresář) k programovým skriptům")}));
    // The browser belongs to the dialog.
    QCOMPARE(parents, QList<QWidget*>(3, &dialog));

    // A path the field cannot hold is refused rather than cut into another folder's name.
    answer = QLatin1Char('/') + QString(300, QLatin1Char('d'));
    QTest::mouseClick(dialog.control<QPushButton>(ConfigDlg::PickData), Qt::LeftButton);
    QCOMPARE(m_config.DATA.str(), QStringLiteral("/new/data"));
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records.first().caption, QStringLiteral("Chyba"));
}

void TestSettingsDialogs::dataPathsCommandSavesAfterEscape()
{
    const QString data = m_dir.filePath(QStringLiteral("data"));
    const QString programs = m_dir.filePath(QStringLiteral("programs"));
    QDir().mkpath(data);
    QDir().mkpath(programs);
    m_config.PROG = programs;
    m_config.H_DAYS = 3;

    SettingsContext context{nullptr, m_config, m_prompt, configPath(),
                            [&](QWidget*, const QString&) { return data; }};
    whenModalShown([](QDialog* dialog) {
        QTest::mouseClick(controlOf<QPushButton>(dialog, ConfigDlg::PickData), Qt::LeftButton);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    const bool invalid = runDataPathsCommand(context);

    QVERIFY(!invalid);
    QVERIFY(m_prompt.records.isEmpty());
    ConfigTAG saved;
    QVERIFY(loadConfig(saved, configPath()));
    QCOMPARE(saved.DATA.str(), data);
    QCOMPARE(saved.PROG.str(), programs);
    QCOMPARE(saved.H_DAYS, 3u);
}

void TestSettingsDialogs::dataPathsCommandChecksFolders_data()
{
    QTest::addColumn<bool>("dataExists");
    QTest::addColumn<bool>("programsExist");
    QTest::newRow("both") << true << true;
    QTest::newRow("no data folder") << false << true;
    QTest::newRow("no programs folder") << true << false;
}

void TestSettingsDialogs::dataPathsCommandChecksFolders()
{
    QFETCH(bool, dataExists);
    QFETCH(bool, programsExist);
    m_config.DATA = m_dir.filePath(QStringLiteral("data"));
    m_config.PROG = m_dir.filePath(QStringLiteral("programs"));
    if (dataExists)
        QDir().mkpath(m_config.DATA);
    if (programsExist)
        QDir().mkpath(m_config.PROG);

    SettingsContext context{nullptr, m_config, m_prompt, configPath(), {}};
    whenModalShown([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    const bool invalid = runDataPathsCommand(context);

    QCOMPARE(invalid, !(dataExists && programsExist));
    QVERIFY(QFileInfo::exists(configPath()));
    if (invalid) {
        QCOMPARE(m_prompt.records.size(), 1);
        const PromptRecord& message = m_prompt.records.first();
        QCOMPARE(message.kind, PromptRecord::Tell);
        QCOMPARE(message.text,
                 QStringLiteral("Cesta k datovým souborům nebo k programům "
                                "neexistuje !\r\nZkontrolujte Nastavení - Cesty k datům"));
        QCOMPARE(message.caption, QStringLiteral("Chyba"));
        QCOMPARE(message.icon, PromptIcon::Error);
    } else {
        QVERIFY(m_prompt.records.isEmpty());
    }
}

void TestSettingsDialogs::parametersDialogStoresAndSaves()
{
    m_config.FILLMODE = 1;
    m_config.REPEAT = 2;
    m_config.BTIME = 10;
    SettingsContext context{nullptr, m_config, m_prompt, configPath(), {}};
    whenModalShown([](QDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Počáteční parametry nových projektů"));
        auto* modes = controlOf<QComboBox>(dialog, ParametryDlg::FillMode);
        QCOMPARE(modes->count(), 5);
        QCOMPARE(modes->currentIndex(), 1);
        QCOMPARE(modes->itemText(3), QStringLiteral("prodloužit všechny bitmapy"));
        // Choose "prodloužit všechny bitmapy" with the keyboard, as a user would.
        modes->setFocus();
        QTest::keyClick(modes, Qt::Key_Down);
        QTest::keyClick(modes, Qt::Key_Down);
        QCOMPARE(modes->currentIndex(), 3);

        auto* repeat = controlOf<QLineEdit>(dialog, ParametryDlg::Repeat);
        QCOMPARE(repeat->text(), QStringLiteral("2"));
        retype(repeat, QStringLiteral("1 5"));
        // Enter moves on to the next control instead of closing.
        QTest::keyClick(repeat, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        auto* time = controlOf<QLineEdit>(dialog, ParametryDlg::PictureTime);
        QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(time));
        retype(time, QStringLiteral("8"));
        // Impossible values never reach the configuration: -1 repetitions, a picture
        // time beyond the longest loop.
        retype(repeat, QStringLiteral("-1"));
        retype(time, QStringLiteral("99999999999"));
        // The close box keeps what was chosen, like every other way of closing.
        dialog->close();
    });
    runInitialParametersCommand(context);

    QCOMPARE(m_config.FILLMODE, 3u);
    QCOMPARE(m_config.REPEAT, 15u);    // "-1" and the empty text on the way were refused
    QCOMPARE(m_config.BTIME, 999999u); // the longest prefix within the limits
    ConfigTAG saved;
    QVERIFY(loadConfig(saved, configPath()));
    QCOMPARE(saved, m_config);
}

void TestSettingsDialogs::unsavedConfigurationIsTold()
{
    // A folder where the file should be: the file cannot be replaced, and the settings
    // would be lost at the next start. The user hears of it.
    QVERIFY(QDir().mkpath(configPath()));
    SettingsContext context{nullptr, m_config, m_prompt, configPath(), {}};
    whenModalShown([](QDialog* dialog) { dialog->close(); });
    runInitialParametersCommand(context);
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].kind, PromptRecord::Tell);
    QCOMPARE(m_prompt.records[0].text, QStringLiteral("Nastavení nelze uložit do souboru %1.")
                                           .arg(QDir::toNativeSeparators(configPath())));
    QCOMPARE(m_prompt.records[0].caption, QStringLiteral("Chyba"));
    QCOMPARE(m_prompt.records[0].icon, PromptIcon::Error);
    QVERIFY(QFileInfo(configPath()).isDir());
}

void TestSettingsDialogs::valueDialogOkOrStorno_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("Enter, Enter") << true;
    QTest::newRow("Storno") << false;
}

void TestSettingsDialogs::valueDialogOkOrStorno()
{
    QFETCH(bool, confirm);
    whenModalShown([confirm](QDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Nastavení parametrů"));
        QCOMPARE(controlOf<QLabel>(dialog, SetDlg::Prompt)->text(),
                 QStringLiteral("Nastavit prioritu"));
        auto* edit = controlOf<QLineEdit>(dialog, SetDlg::Value);
        QCOMPARE(edit->text(), QStringLiteral("4"));
        // Typed straight into the freshly opened dialog: the value's text is selected, so
        // typing replaces it.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        QCOMPARE(edit->text(), QStringLiteral("12"));
        if (confirm) {
            // The first Enter moves to OK, the second presses it.
            QTest::keyClick(edit, Qt::Key_Return);
            QVERIFY(dialog->isVisible());
            auto* ok = controlOf<QPushButton>(dialog, 1);
            QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(ok));
            QTest::keyClick(ok, Qt::Key_Return);
        } else {
            QTest::mouseClick(controlOf<QPushButton>(dialog, 2), Qt::LeftButton);
        }
    });
    // Through the project editor's "Nastavit" command, as the value buttons use it.
    ProjectData project;
    project.items = {test::makeItem(QStringLiteral("a.avi"), 10.0, 1, 4),
                     test::makeItem(QStringLiteral("b.avi"), 10.0, 1, 6)};
    ScriptedPrompt editorPrompt;
    ProjectEditor editor(project, editorPrompt);
    editor.projectOpen = true;
    editor.setSelection({0, 1}, 0);
    editor.askValue(ValueKind::Priority,
                    [](const ValueRequest& request) { return runValueDialog(nullptr, request); });
    QCOMPARE(project.items[0].PRIORITY, confirm ? 12u : 4u);
    QCOMPARE(project.items[1].PRIORITY, confirm ? 12u : 6u);
}

QTEST_MAIN(TestSettingsDialogs)
#include "tst_settingsdialogs.moc"
