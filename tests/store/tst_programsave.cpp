// Saving a program under a new name: the names the save-as and new-folder dialogs
// refuse, creating an organising folder, and the description stored as "program.txt"
// as the open dialog's listing reads it back.
#include "store/ProgramSave.h"

#include "TestFiles.h"
#include "store/ProgramStore.h"

#include <QtTest>

using namespace clipvane;
using clipvane::test::readFile;
using clipvane::test::writeFile;

class ProgramSaveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void names_data();
    void names();
    void folderCreation();
    void descriptionReadsBack();
    void descriptionOfAProgramXmlIsNotShown();
    void failedDescriptionKeepsTheOldFile();

private:
    QString root() const { return m_dir->filePath(QStringLiteral("prog")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void ProgramSaveTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(root()));
}

void ProgramSaveTest::names_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("use");
    QTest::addColumn<bool>("accepted");

    const int program = static_cast<int>(NameUse::Program);
    const int folder = static_cast<int>(NameUse::Folder);
    const QString longParent(200, QLatin1Char('p'));
    QTest::newRow("plain") << QString() << QStringLiteral("demo") << program << true;
    QTest::newRow("accents and spaces")
        << QStringLiteral("2024") << QStringLiteral("jarní akce") << program << true;
    // " jaro " would look like "jaro" in every list.
    QTest::newRow("trailing blank")
        << QStringLiteral("2024") << QStringLiteral("jarní akce ") << program << false;
    QTest::newRow("leading blank") << QString() << QStringLiteral(" jaro") << folder << false;
    QTest::newRow("star") << QString() << QStringLiteral("a*b") << program << false;
    QTest::newRow("question mark") << QString() << QStringLiteral("a?") << folder << false;
    QTest::newRow("backslash") << QString() << QStringLiteral("2024\\demo") << program << false;
    QTest::newRow("slash") << QString() << QStringLiteral("x/y") << folder << false;
    QTest::newRow("point") << QString() << QStringLiteral(".") << program << false;
    QTest::newRow("two points") << QStringLiteral("2024") << QStringLiteral("..") << folder
                                << false;
    QTest::newRow("blank") << QString() << QStringLiteral("  \t") << program << false;
    QTest::newRow("empty") << QString() << QString() << folder << false;
    QTest::newRow("hidden folder") << QString() << QStringLiteral(".x") << folder << false;
    QTest::newRow("program may begin with a point")
        << QString() << QStringLiteral(".x") << program << true;
    // 200 + "\" + 58 = 259 characters fit; one more does not.
    QTest::newRow("longest path") << longParent << QString(58, QLatin1Char('n')) << program << true;
    QTest::newRow("path one too long")
        << longParent << QString(59, QLatin1Char('n')) << folder << false;
}

void ProgramSaveTest::names()
{
    QFETCH(QString, parent);
    QFETCH(QString, name);
    QFETCH(int, use);
    QFETCH(bool, accepted);
    const QString problem = programNameProblem(parent, name, static_cast<NameUse>(use));
    QCOMPARE(problem.isEmpty(), accepted);
}

void ProgramSaveTest::folderCreation()
{
    QVERIFY(QDir(root()).mkpath(QStringLiteral("2024")));
    QCOMPARE(createProgramFolder(root(), QStringLiteral("2024\\old")), FolderCreation::Created);
    QVERIFY(QFileInfo(root() + QStringLiteral("/2024/old")).isDir());
    QCOMPARE(createProgramFolder(root(), QStringLiteral("2024\\old")), FolderCreation::Exists);

    // A file in the way, and a missing parent (one level only): both fail with a reason.
    writeFile(root() + QStringLiteral("/2024/file"));
    QString reason;
    QCOMPARE(createProgramFolder(root(), QStringLiteral("2024\\file"), &reason),
             FolderCreation::Failed);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(createProgramFolder(root(), QStringLiteral("missing\\x")), FolderCreation::Failed);
    QVERIFY(!QFileInfo::exists(root() + QStringLiteral("/missing")));
}

void ProgramSaveTest::descriptionReadsBack()
{
    writeFile(root() + QStringLiteral("/demo/program.prg"));
    const QString folder = root() + QStringLiteral("/demo");
    // Lines typed in an edit end with LF; the file keeps CR LF, in Windows-1250 while the
    // code page holds every character.
    QVERIFY(writeProgramText(folder, QStringLiteral("Jarní akce\nřádek 2 ?")));
    QCOMPARE(readFile(folder + QStringLiteral("/program.txt")),
             QByteArray("Jarn\xED akce\r\n\xF8\xE1"
                        "dek 2 ?"));
    ProgramList list;
    scanPrograms(list, root(), QString(), QString(), ListMode::Replace);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.items[0].description.str(), QStringLiteral("Jarní akce\r\nřádek 2 ?"));

    // A character outside it keeps the whole text, in UTF-8 after a byte order mark, and
    // the list shows exactly what was typed.
    QVERIFY(writeProgramText(folder, QStringLiteral("Jarní akce\nřádek 2 ✓ 日本")));
    QCOMPARE(readFile(folder + QStringLiteral("/program.txt")),
             QByteArray("\xEF\xBB\xBF") + QStringLiteral("Jarní akce\r\nřádek 2 ✓ 日本").toUtf8());
    scanPrograms(list, root(), QString(), QString(), ListMode::Replace);
    QCOMPARE(list.items[0].description.str(), QStringLiteral("Jarní akce\r\nřádek 2 ✓ 日本"));

    // A long UTF-8 description is read to the list's capacity, never cut inside a
    // character.
    QVERIFY(writeProgramText(folder, QString(150, QChar(0x65E5))));
    scanPrograms(list, root(), QString(), QString(), ListMode::Replace);
    QCOMPARE(list.items[0].description.str(), QString(99, QChar(0x65E5)));

    // An existing "Program.txt" is replaced under its own name.
    QVERIFY(QFile::rename(folder + QStringLiteral("/program.txt"),
                          folder + QStringLiteral("/Program.txt")));
    QVERIFY(writeProgramText(folder, QStringLiteral("nový")));
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("Program.txt"), QStringLiteral("program.prg")}));
    QCOMPARE(readFile(folder + QStringLiteral("/Program.txt")), QByteArray("nov\xFD"));
}

void ProgramSaveTest::descriptionOfAProgramXmlIsNotShown()
{
    const QString folder = root() + QStringLiteral("/demo");
    writeFile(folder + QStringLiteral("/program.prg"));
    writeFile(folder + QStringLiteral("/program.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<LUMATILE6_PROGRAM>\r\n"
              "\t<DESC>z panelu</DESC>\r\n</LUMATILE6_PROGRAM>\r\n");
    const QByteArray xml = readFile(folder + QStringLiteral("/program.xml"));
    QVERIFY(writeProgramText(folder, QStringLiteral("můj popis")));

    // The panel's own file is never touched, and its description is the one listed.
    QCOMPARE(readFile(folder + QStringLiteral("/program.xml")), xml);
    ProgramList list;
    scanPrograms(list, root(), QString(), QString(), ListMode::Replace);
    QCOMPARE(list.items.value(0).description.str(), QStringLiteral("z panelu"));
}

void ProgramSaveTest::failedDescriptionKeepsTheOldFile()
{
    const QString folder = root() + QStringLiteral("/demo");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/program.txt")));
    QString reason;
    QVERIFY(!writeProgramText(folder, QStringLiteral("x"), &reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(QFileInfo(folder + QStringLiteral("/program.txt")).isDir());
    QVERIFY(!writeProgramText(root() + QStringLiteral("/missing"), QStringLiteral("x")));
}

QTEST_GUILESS_MAIN(ProgramSaveTest)
#include "tst_programsave.moc"
