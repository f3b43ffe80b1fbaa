// Tests of saving "program.prg" into a program folder: the overwrite question, the
// file found without regard to case, the atomic write and the reported failure.
#include "model/ProgramScript.h"
#include "model/ProjectData.h"

#include "FixedClock.h"
#include "ScriptedPrompt.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace clipvane;
using clipvane::test::FixedClock;
using clipvane::test::PromptRecord;
using clipvane::test::ScriptedPrompt;

namespace {

// Program name handed to saveProgramScript; it returns inside the overwrite question between
// quotes and double spaces, as a single backslash.
const QString kProgram = QStringLiteral("2024\\jaro");

// A fixed time makes writeScript's output repeatable, so a saved file can be compared byte for
// byte with expectedScript built from the same clock.
FixedClock marchClock()
{
    return FixedClock(QDateTime(QDate(2018, 3, 5), QTime(9, 4, 3)));
}

// Fills the loop directly with one picture entry and loopCount 1, without items or buildLoop,
// which is all writeScript needs to produce a script.
ProjectData projectWithLoop()
{
    ProjectData project;
    PrjBuildTAG entry;
    entry.PATH = QStringLiteral("Reklamy\\zima.png");
    entry.TIME = 10.0;
    entry.repNo = 1;
    entry.extRepeat = 1;
    entry.fileInfo.TYPE = kTypePicture;
    project.loop.append(entry);
    project.loopCount = 1;
    return project;
}

// Renders the script into memory through the same writeScript and clock, so the tests check that
// saving writes exactly these bytes without spelling out the script format.
QByteArray expectedScript(const ProjectData& project, const Clock& clock)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    project.writeScript(buffer, clock);
    return buffer.data();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A marker instead of empty bytes keeps a missing or unreadable file from matching an empty
    // expectation.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when every byte was written; with no bytes it still creates an empty file, which
    // the empty-file case relies on.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestProgramScript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesWithoutQuestion_data();
    void writesWithoutQuestion();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void failureIsReported();
    void companionWriteReportsFailure();
};

void TestProgramScript::writesWithoutQuestion_data()
{
    QTest::addColumn<bool>("emptyFileExists");
    QTest::newRow("no file yet") << false;
    // An existing but empty program.prg is replaced without asking, just as if no file were there.
    QTest::newRow("empty file") << true;
}

void TestProgramScript::writesWithoutQuestion()
{
    QFETCH(bool, emptyFileExists);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("program.prg"));
    if (emptyFileExists)
        QVERIFY(writeFile(path, {}));

    const ProjectData project = projectWithLoop();
    const FixedClock clock = marchClock();
    ScriptedPrompt prompt;
    QCOMPARE(saveProgramScript(project, folder.path(), kProgram, prompt, clock),
             ScriptSaveResult::Written);
    // No prompt record at all means neither a question nor a message was shown.
    QVERIFY(prompt.records.isEmpty());
    QCOMPARE(readAll(path), expectedScript(project, clock));
    // Exactly one file in the folder: whatever the atomic write used on the way is gone
    // afterwards.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             QStringList{QStringLiteral("program.prg")});
}

void TestProgramScript::overwriteQuestion_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<ScriptSaveResult>("result");
    QTest::newRow("yes overwrites") << Answer::Yes << ScriptSaveResult::Written;
    QTest::newRow("no keeps the old program") << Answer::No << ScriptSaveResult::Declined;
}

void TestProgramScript::overwriteQuestion()
{
    QFETCH(Answer, answer);
    QFETCH(ScriptSaveResult, result);

    // A folder copied from elsewhere may spell the name differently; that file is the one.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Program.PRG"));
    const QByteArray old = "RESIZE 1\r\n";
    QVERIFY(writeFile(path, old));

    const ProjectData project = projectWithLoop();
    const FixedClock clock = marchClock();
    ScriptedPrompt prompt;
    // One scripted answer; a second question would find no answer, and the record count below
    // requires exactly one.
    prompt.answers = {answer};
    QCOMPARE(saveProgramScript(project, folder.path(), kProgram, prompt, clock), result);

    QCOMPARE(prompt.records.size(), 1);
    const PromptRecord& question = prompt.records.first();
    QCOMPARE(question.kind, PromptRecord::Ask);
    QCOMPARE(question.text, QStringLiteral("Přepsat existující program  \"2024\\jaro\"  ?"));
    QCOMPARE(question.caption, QStringLiteral("Uložit program pro Lumatile"));
    QCOMPARE(question.icon, PromptIcon::Warning);

    // After "No" the old bytes remain untouched; after "Yes" the whole file is the new script.
    QCOMPARE(readAll(path), answer == Answer::Yes ? expectedScript(project, clock) : old);
    // The existing spelling is kept and no second "program.prg" appears beside it, so the
    // case-insensitive match wrote into that file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             QStringList{QStringLiteral("Program.PRG")});
}

void TestProgramScript::failureIsReported()
{
    // The "folder" is a file, so nothing can be created in it (also when run as root).
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString notAFolder = root.filePath(QStringLiteral("jaro"));
    QVERIFY(writeFile(notAFolder, "x"));

    const ProjectData project = projectWithLoop();
    ScriptedPrompt prompt;
    // Failed, rather than Declined, and the user is told through a Tell record instead of being
    // asked.
    QCOMPARE(saveProgramScript(project, notAFolder, kProgram, prompt, marchClock()),
             ScriptSaveResult::Failed);

    QCOMPARE(prompt.records.size(), 1);
    const PromptRecord& message = prompt.records.first();
    QCOMPARE(message.kind, PromptRecord::Tell);
    QCOMPARE(message.caption, QStringLiteral("Chyba"));
    QCOMPARE(message.icon, PromptIcon::Error);
    // The reported path uses native separators and joins the folder with the fixed file name.
    QVERIFY2(message.text.contains(
                 QDir::toNativeSeparators(notAFolder + QStringLiteral("/program.prg"))),
             qPrintable(message.text));
    QVERIFY(message.text.startsWith(QStringLiteral("Program pro Lumatile se nepodařilo uložit")));
    // The file standing in for the folder keeps its one byte, so the failed save changed nothing.
    QCOMPARE(readAll(notAFolder), QByteArray("x"));
}

void TestProgramScript::companionWriteReportsFailure()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const ProjectData project = projectWithLoop();
    const FixedClock clock = marchClock();

    // Replaces an existing file without asking.
    const QString path = root.filePath(QStringLiteral("program.prg"));
    QVERIFY(writeFile(path, "old"));
    // This call takes no prompt: an existing file is replaced without a question and the outcome
    // comes back as a Result.
    const Result<void> written = writeProgramScriptFile(project, path, clock);
    QVERIFY2(written.ok(), qPrintable(written.reason()));
    QCOMPARE(readAll(path), expectedScript(project, clock));

    // A target inside a file cannot be written.
    const QString bad = path + QStringLiteral("/program.prg");
    const Result<void> refused = writeProgramScriptFile(project, bad, clock);
    QVERIFY(!refused);
    // On failure the reason names the target in native separators, and the file written earlier
    // keeps the script it already had.
    QVERIFY(refused.reason().contains(QDir::toNativeSeparators(bad)));
    QCOMPARE(readAll(path), expectedScript(project, clock));
}

QTEST_GUILESS_MAIN(TestProgramScript)
#include "tst_programscript.moc"
