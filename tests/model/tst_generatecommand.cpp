// Tests of the generate command: when the loop is built and what the user is told.
#include "model/GenerateCommand.h"
#include "model/ProjectData.h"

#include "ScriptedPrompt.h"

#include <QTest>

using namespace clipvane;
using clipvane::test::PromptRecord;
using clipvane::test::ScriptedPrompt;

namespace {

PrjInfoTAG makeItem(const QString& path, double time, quint32 repeat, quint32 exclusive = 0)
{
    PrjInfoTAG item;
    item.PATH = path;
    item.TIME = time;
    item.REPEAT = repeat;
    item.EXCLUSIVE = exclusive;
    return item;
}

// The window refreshes the times after every edit, before the command runs.
ProjectData refreshed(ProjectData project)
{
    project.extendByPriority();
    project.computeStatistics();
    return project;
}

} // namespace

class TestGenerateCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void usesTheRefreshedRepetitions();
};

void TestGenerateCommand::outcomes_data()
{
    QTest::addColumn<ProjectData>("project");
    QTest::addColumn<QString>("projectName");
    QTest::addColumn<GenerateOutcome>("outcome");
    QTest::addColumn<QString>("text"); // the one message shown, empty for none
    QTest::addColumn<QString>("caption");
    QTest::addColumn<PromptIcon>("icon");

    const QString name = QStringLiteral("2024\\jaro");

    QTest::newRow("no items") << refreshed(ProjectData()) << name << GenerateOutcome::NothingToDo
                              << QString() << QString() << PromptIcon::Information;

    ProjectData fits;
    fits.TOTAL = 1;
    fits.appendItem(makeItem(QStringLiteral("a.avi"), 20.0, 2));
    fits = refreshed(fits);
    QTest::newRow("never saved") << fits << QString() << GenerateOutcome::SaveAsFirst
                                 << QStringLiteral("Nový projekt je nutné nejdříve uložit.\r\n"
                                                   "Až potom je možné vygenerovat projekt.")
                                 << QStringLiteral("Vygenerovat projekt") << PromptIcon::Warning;
    QTest::newRow("fits") << fits << name << GenerateOutcome::ShowLoop << QString() << QString()
                          << PromptIcon::Information;

    ProjectData exact = fits;
    exact.items[0].REPEAT = 3; // 60 s in one minute
    QTest::newRow("base equal to the request")
        << refreshed(exact) << name << GenerateOutcome::ShowLoop << QString() << QString()
        << PromptIcon::Information;

    ProjectData longer = fits;
    longer.items[0].TIME = 20.25; // 60.75 s in one minute
    longer.items[0].REPEAT = 3;
    QTest::newRow("base longer than the request")
        << refreshed(longer) << name << GenerateOutcome::LengthRefused
        << QStringLiteral("Požadovaná délka smyčky    1 minut    je menší než minimální délka "
                          "smyčky    1 min  00.75 s !")
        << QStringLiteral("Vygenerovat projekt") << PromptIcon::Error;

    ProjectData noLength = longer;
    noLength.TOTAL = 0;
    QTest::newRow("no length requested") << refreshed(noLength) << name << GenerateOutcome::ShowLoop
                                         << QString() << QString() << PromptIcon::Information;

    // Billions of repetitions cannot be built; the user is told instead of the program
    // running out of memory.
    ProjectData huge;
    huge.appendItem(makeItem(QStringLiteral("a.avi"), 1.0, 4000000000u));
    QTest::newRow("too many entries")
        << refreshed(huge) << name << GenerateOutcome::TooManyEntries
        << QStringLiteral("Smyčka by měla 2147483647 položek, vygenerovat lze nejvýše 1000000 "
                          "položek.\r\nSnižte počet opakování.")
        << QStringLiteral("Vygenerovat projekt") << PromptIcon::Error;

    ProjectData crowded;
    crowded.TOTAL = 1;
    crowded.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 3, 4));
    crowded.appendItem(makeItem(QStringLiteral("b.avi"), 10.0, 1));
    // A name the panel script cannot carry: built all the same, the user told it is left
    // out of the script.
    ProjectData hostile = fits;
    hostile.appendItem(makeItem(QStringLiteral("x\r\nWAIT 9\r\nAVI \"evil.png"), 5.0, 1));
    QTest::newRow("name the script cannot carry")
        << refreshed(hostile) << name << GenerateOutcome::ShowLoop
        << QStringLiteral("Tyto soubory budou ve skriptu panelu vynechány, protože jejich název "
                          "obsahuje řídicí znak nebo uvozovky:\r\n\r\n"
                          "x\\x0d\\x0aWAIT 9\\x0d\\x0aAVI \"evil.png")
        << QStringLiteral("Varování") << PromptIcon::Warning;

    QTest::newRow("group cannot be kept apart")
        << refreshed(crowded) << name << GenerateOutcome::ShowLoop
        << QStringLiteral("Nepodařilo se dodržet rozdělení pro exkluzivní skupiny !")
        << QStringLiteral("Varování") << PromptIcon::Warning;
}

void TestGenerateCommand::outcomes()
{
    QFETCH(ProjectData, project);
    QFETCH(QString, projectName);
    QFETCH(GenerateOutcome, outcome);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(PromptIcon, icon);

    // A loop from an earlier generation stays unless a new one is built.
    PrjBuildTAG stale;
    stale.PATH = QStringLiteral("stale.avi");
    project.loop = {stale};
    project.loopCount = 1;

    ScriptedPrompt prompt;
    QCOMPARE(generateLoop(project, projectName, prompt, 11u), outcome);

    if (text.isEmpty()) {
        QVERIFY(prompt.records.isEmpty());
    } else {
        QCOMPARE(prompt.records.size(), 1);
        const PromptRecord& message = prompt.records.first();
        QCOMPARE(message.kind, PromptRecord::Tell);
        QCOMPARE(message.text, text);
        QCOMPARE(message.caption, caption);
        QCOMPARE(message.icon, icon);
    }

    if (outcome == GenerateOutcome::ShowLoop) {
        int entries = 0;
        for (const PrjInfoTAG& item : project.items)
            entries += item.extRepeat;
        QCOMPARE(project.loopCount, entries);
        QCOMPARE(project.loop.size(), entries);
        QVERIFY(project.buildPool.isEmpty());
    } else {
        QCOMPARE(project.loopCount, 1);
        QCOMPARE(project.loop.first().PATH.str(), QStringLiteral("stale.avi"));
    }
}

void TestGenerateCommand::usesTheRefreshedRepetitions()
{
    // The command builds from the repetitions of the last refresh, as the window shows
    // them; it does not recompute them (here they were set after the refresh).
    ProjectData project = refreshed([] {
        ProjectData p;
        p.TOTAL = 10;
        p.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 2));
        return p;
    }());
    project.items[0].extRepeat = 5;

    ScriptedPrompt prompt;
    QCOMPARE(generateLoop(project, QStringLiteral("p"), prompt, 1u), GenerateOutcome::ShowLoop);
    QCOMPARE(project.loopCount, 5);
}

QTEST_GUILESS_MAIN(TestGenerateCommand)
#include "tst_generatecommand.moc"
