// The file properties dialog and button 1035's command: the controls and what they
// bind, the check box greying the program block, Enter moving on except inside the
// command edits, the stored form and limit of the command texts, and the command on a
// real library — "Uložit" taken over into the cache (its time kept), the listing and the
// project; "Storno" leaving the cache record as it was; an unwritable record reported.
#include "Builders.h"
#include "DialogInput.h"
#include "LibraryEditingFixture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "library/FilePropsCache.h"
#include "library/LibraryBrowser.h"
#include "library/LibraryUpdate.h"
#include "model/ProjectEditor.h"
#include "ui/FilePropertiesCommand.h"
#include "ui/SouborDlg.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

using namespace clipvane;
using clipvane::test::controlOf;
using clipvane::test::modificationTime;
using clipvane::test::PromptRecord;
using clipvane::test::readFile;
using clipvane::test::sameTime;
using clipvane::test::ScriptedPrompt;
using clipvane::test::typeText;
using clipvane::test::whenModalShown;
using clipvane::test::writeFile;

namespace {

// The controls the check box enables, in window order: the two command edits and the
// four explanations between them.
QList<QWidget*> programBlock(const SouborDlg& dialog)
{
    return dialog.dialogTemplate().range(SouborDlg::Before, SouborDlg::After);
}

} // namespace

class FilePropertiesTest : public test::LibraryEditingFixture {
    Q_OBJECT

private Q_SLOTS:
    void controlsShowTheRecord();
    void checkBoxGreysTheProgramBlock();
    void enterMovesOnExceptInCommands();
    void commandTextsKeepTheirStoredForm();
    void singleLineFieldsTakeNoLineBreaks();

    void init();
    void cleanup();
    void saveTakesOverStornoLeavesTheCache();
    void unwritableRecordIsReported();

private:
    // Measures the library and selects `name` at the top of the data folder.
    void listAndSelect(const QString& name);
};

void FilePropertiesTest::controlsShowTheRecord()
{
    SouborDlg dialog;
    dialog.record.name = QStringLiteral("zima.avi");
    dialog.record.props.DESCRIPTION = QStringLiteral("Zimní reklama");
    dialog.record.props.KATEGORY = QStringLiteral("reklama");
    dialog.record.props.PRG_AFTER = QStringLiteral("CLOCK OFF");
    dialog.ensureInitialized();

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Vlastnosti souboru"));
    auto* name = controlOf<QLineEdit>(&dialog, SouborDlg::FileName);
    QCOMPARE(name->text(), QStringLiteral("zima.avi"));
    QVERIFY(name->isReadOnly());
    QCOMPARE(controlOf<QLineEdit>(&dialog, SouborDlg::Description)->text(),
             QStringLiteral("Zimní reklama"));
    QCOMPARE(controlOf<QLineEdit>(&dialog, SouborDlg::Description)->maxLength(), 99);
    auto* category = controlOf<QComboBox>(&dialog, SouborDlg::Category);
    QVERIFY(category->isEditable());
    QCOMPARE(category->count(), 0);
    QCOMPARE(category->currentText(), QStringLiteral("reklama"));
    QCOMPARE(category->lineEdit()->maxLength(), 59);
    QCOMPARE(controlOf<QPlainTextEdit>(&dialog, SouborDlg::After)->toPlainText(),
             QStringLiteral("CLOCK OFF"));
    QCOMPARE(controlOf<QPushButton>(&dialog, 1)->text(), QStringLiteral("Uložit"));
    QVERIFY(controlOf<QPushButton>(&dialog, 1)->isDefault());

    // Typing edits the record, and only the record.
    typeText(category->lineEdit(), QStringLiteral(" 2"));
    QCOMPARE(dialog.record.props.KATEGORY.str(), QStringLiteral("reklama 2"));
}

void FilePropertiesTest::checkBoxGreysTheProgramBlock()
{
    SouborDlg dialog;
    dialog.record.props.PRG_BEFORE = QStringLiteral("CLOCK ON");
    dialog.ensureInitialized();
    const QList<QWidget*> block = programBlock(dialog);
    QCOMPARE(block.size(), 6);
    QCOMPARE(qobject_cast<QLabel*>(block[1])->text(),
             QStringLiteral("Příkazy před zobrazením souboru"));
    const auto enabled = [&] {
        QList<bool> states;
        for (QWidget* widget : block)
            states << widget->isEnabled();
        return states;
    };

    QCOMPARE(enabled(), QList<bool>(6, false));
    QVERIFY(controlOf<QWidget>(&dialog, SouborDlg::Description)->isEnabled());
    QVERIFY(controlOf<QWidget>(&dialog, SouborDlg::Category)->isEnabled());

    auto* check = controlOf<QCheckBox>(&dialog, SouborDlg::Program);
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(dialog.record.props.PROGRAM, quint8(1));
    QCOMPARE(enabled(), QList<bool>(6, true));
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(dialog.record.props.PROGRAM, quint8(0));
    QCOMPARE(enabled(), QList<bool>(6, false));
    // The greyed texts stay in the record.
    QCOMPARE(dialog.record.props.PRG_BEFORE.str(), QStringLiteral("CLOCK ON"));

    // A record that has its block on starts with the block enabled.
    SouborDlg withBlock;
    withBlock.record.props.PROGRAM = 1;
    withBlock.ensureInitialized();
    QVERIFY(programBlock(withBlock).last()->isEnabled());
}

void FilePropertiesTest::enterMovesOnExceptInCommands()
{
    SouborDlg dialog;
    dialog.record.props.PROGRAM = 1;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* description = controlOf<QLineEdit>(&dialog, SouborDlg::Description);
    description->setFocus();
    QTest::keyClick(description, Qt::Key_Return);
    auto* category = controlOf<QComboBox>(&dialog, SouborDlg::Category);
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused == category || focused == category->lineEdit());
    QVERIFY(dialog.isVisible());

    auto* before = controlOf<QPlainTextEdit>(&dialog, SouborDlg::Before);
    before->setFocus();
    typeText(before, QStringLiteral("CLOCK ON\nCLOCK POS 1"));
    QCOMPARE(QApplication::focusWidget(), before);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.record.props.PRG_BEFORE.str(), QStringLiteral("CLOCK ON\r\nCLOCK POS 1"));
}

void FilePropertiesTest::commandTextsKeepTheirStoredForm()
{
    SouborDlg dialog;
    dialog.record.props.PROGRAM = 1;
    dialog.record.props.PRG_BEFORE = QStringLiteral("A\r\nB");
    dialog.ensureInitialized();
    auto* before = controlOf<QPlainTextEdit>(&dialog, SouborDlg::Before);
    auto* after = controlOf<QPlainTextEdit>(&dialog, SouborDlg::After);
    QCOMPARE(before->toPlainText(), QStringLiteral("A\nB"));
    QCOMPARE(dialog.record.props.PRG_BEFORE.str(), QStringLiteral("A\r\nB"));

    // 399 stored characters at most, each line break counting two: what is typed beyond
    // is refused, and no line break is ever cut in half.
    after->setFocus();
    typeText(after, QString(396, QLatin1Char('x')) + QStringLiteral("\nyz"));
    QCOMPARE(dialog.record.props.PRG_AFTER.size(), 399);
    QCOMPARE(dialog.record.props.PRG_AFTER.str(),
             QString(396, QLatin1Char('x')) + QStringLiteral("\r\ny"));
    QCOMPARE(after->toPlainText(), QString(396, QLatin1Char('x')) + QStringLiteral("\ny"));

    // Pasting in the middle of a full text takes back the pasted end, not the text's.
    after->moveCursor(QTextCursor::Start);
    after->insertPlainText(QStringLiteral("12"));
    QCOMPARE(after->toPlainText(), QString(396, QLatin1Char('x')) + QStringLiteral("\ny"));
    QCOMPARE(dialog.record.props.PRG_AFTER.size(), 399);
}

void FilePropertiesTest::singleLineFieldsTakeNoLineBreaks()
{
    // A record holding line breaks, and a text with line breaks pasted into each field:
    // the description and the category hold spaces instead (those at the ends dropped),
    // while the command edits keep their lines.
    SouborDlg dialog;
    dialog.record.props.PROGRAM = 1;
    dialog.record.props.DESCRIPTION = QStringLiteral("Zima\r\nLOOP");
    dialog.ensureInitialized();
    auto* description = controlOf<QLineEdit>(&dialog, SouborDlg::Description);
    auto* category = controlOf<QComboBox>(&dialog, SouborDlg::Category)->lineEdit();
    auto* before = controlOf<QPlainTextEdit>(&dialog, SouborDlg::Before);
    QCOMPARE(description->text(), QStringLiteral("Zima LOOP"));

    const QString pasted = QStringLiteral("\r\nA\r\nAVI \"evil.avi\"\nLOOP\u2028x\r\n");
    const QString line = QStringLiteral("A AVI \"evil.avi\" LOOP x");
    QGuiApplication::clipboard()->setText(pasted);
    description->clear();
    description->paste();
    QCOMPARE(description->text(), line);
    QCOMPARE(dialog.record.props.DESCRIPTION.str(), line);
    // Pasted in the middle of a text, each of its line breaks is a space; the cursor
    // stays after the pasted part.
    category->setText(QStringLiteral("<>"));
    category->setCursorPosition(1);
    category->paste();
    QCOMPARE(category->text(), QStringLiteral("< ") + line + QStringLiteral(" >"));
    QCOMPARE(category->cursorPosition(), 3 + line.size());
    QCOMPARE(dialog.record.props.KATEGORY.str(), category->text());
    before->setFocus();
    before->paste();
    QVERIFY2(dialog.record.props.PRG_BEFORE.str().contains(
                 QStringLiteral("A\r\nAVI \"evil.avi\"\r\nLOOP")),
             qPrintable(dialog.record.props.PRG_BEFORE.str()));
}

void FilePropertiesTest::init()
{
    setUpLibrary();
}

void FilePropertiesTest::cleanup()
{
    tearDownLibrary();
}

void FilePropertiesTest::listAndSelect(const QString& name)
{
    updateLibraryNow();
    m_browser->buildLibraryTree();
    const int row = findLibraryFile(m_browser->files(), name);
    QVERIFY(row >= 0);
    m_browser->onLibraryItemChanged(row);
}

void FilePropertiesTest::saveTakesOverStornoLeavesTheCache()
{
    writeFile(dataFolder() + QStringLiteral("/a.png"));
    writeFile(dataFolder() + QStringLiteral("/b.png"));
    listAndSelect(QStringLiteral("b.png"));
    m_project.appendItem(test::makeItem(QStringLiteral("b.png"), 5));
    const QString record = cacheRecordPath(QStringLiteral("b.png"));
    const QByteArray bytes = readFile(record);
    const timespec written = modificationTime(record);

    // Storno after editing: nothing anywhere.
    whenModalShown([](QDialog* shown) {
        QCOMPARE(controlOf<QLineEdit>(shown, SouborDlg::FileName)->text(), QStringLiteral("b.png"));
        typeText(controlOf<QLineEdit>(shown, SouborDlg::Description), QStringLiteral("zahodit"));
        QTest::mouseClick(controlOf<QPushButton>(shown, 2), Qt::LeftButton);
    });
    QVERIFY(!runFilePropertiesCommand(nullptr, *m_browser, *m_editor, m_prompt));
    QCOMPARE(readFile(record), bytes);
    QVERIFY(sameTime(modificationTime(record), written));
    QVERIFY(m_browser->selection().record.props.DESCRIPTION.isEmpty());

    whenModalShown([](QDialog* shown) {
        typeText(controlOf<QLineEdit>(shown, SouborDlg::Description), QStringLiteral("Jarní"));
        typeText(controlOf<QComboBox>(shown, SouborDlg::Category)->lineEdit(),
                 QStringLiteral("reklama"));
        QTest::mouseClick(controlOf<QCheckBox>(shown, SouborDlg::Program), Qt::LeftButton);
        typeText(controlOf<QPlainTextEdit>(shown, SouborDlg::Before),
                 QStringLiteral("CLOCK ON\nCLOCK POS 1"));
        QTest::mouseClick(controlOf<QPushButton>(shown, 1), Qt::LeftButton);
    });
    QVERIFY(runFilePropertiesCommand(nullptr, *m_browser, *m_editor, m_prompt));

    FilePropsTAG stored;
    QVERIFY(loadFileProps(QStringLiteral("b.png"), stored));
    QCOMPARE(stored.DESCRIPTION.str(), QStringLiteral("Jarní"));
    QCOMPARE(stored.KATEGORY.str(), QStringLiteral("reklama"));
    QCOMPARE(stored.PROGRAM, quint8(1));
    QCOMPARE(stored.PRG_BEFORE.str(), QStringLiteral("CLOCK ON\r\nCLOCK POS 1"));
    QCOMPARE(stored.WIDTH, 640u);
    QVERIFY(sameTime(modificationTime(record), written));
    QCOMPARE(m_browser->files().at(1).props, stored);
    QCOMPARE(m_project.items[0].fileInfo, stored);

    const int calls = m_probe.calls();
    listAndSelect(QStringLiteral("b.png"));
    QCOMPARE(m_probe.calls(), calls);
    QVERIFY(m_prompt.records.isEmpty());
}

void FilePropertiesTest::unwritableRecordIsReported()
{
    writeFile(dataFolder() + QStringLiteral("/a.png"));
    listAndSelect(QStringLiteral("a.png"));
    const QString record = cacheRecordPath(QStringLiteral("a.png"));
    QVERIFY(QFile::remove(record));
    QVERIFY(QDir().mkpath(record));

    // The failure is told while the dialog is up and keeps what was typed; once the
    // record can be written, "Uložit" takes it over.
    bool stillOpen = false;
    QString kept;
    int toldWhileOpen = 0;
    whenModalShown([&](QDialog* shown) {
        typeText(controlOf<QLineEdit>(shown, SouborDlg::Description), QStringLiteral("nový"));
        QTest::mouseClick(controlOf<QPushButton>(shown, 1), Qt::LeftButton);
        stillOpen = shown->isVisible();
        kept = controlOf<QLineEdit>(shown, SouborDlg::Description)->text();
        toldWhileOpen = int(m_prompt.records.size());
        QVERIFY(m_browser->files().at(0).props.DESCRIPTION.isEmpty());
        QVERIFY(QDir().rmdir(record));
        QTest::mouseClick(controlOf<QPushButton>(shown, 1), Qt::LeftButton);
    });
    QVERIFY(runFilePropertiesCommand(nullptr, *m_browser, *m_editor, m_prompt));
    QVERIFY(stillOpen);
    QCOMPARE(kept, QStringLiteral("nový"));
    QCOMPARE(toldWhileOpen, 1);
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].kind, PromptRecord::Tell);
    QCOMPARE(m_prompt.records[0].caption, QStringLiteral("Chyba"));
    QCOMPARE(m_browser->files().at(0).props.DESCRIPTION.str(), QStringLiteral("nový"));
    FilePropsTAG stored;
    QVERIFY(loadFileProps(QStringLiteral("a.png"), stored));
    QCOMPARE(stored.DESCRIPTION.str(), QStringLiteral("nový"));

    // Without a selected file there is no dialog at all.
    m_browser->clearSelection();
    QVERIFY(!runFilePropertiesCommand(nullptr, *m_browser, *m_editor, m_prompt));
}

QTEST_MAIN(FilePropertiesTest)
#include "tst_fileproperties.moc"
