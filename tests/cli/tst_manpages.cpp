// The manual pages against the programs' own help texts. clipvane-cli(1) has a section
// for every verb that `clipvane-cli --help` lists, headed by the verb's usage line and
// naming every option the verb's --help names, and none for a verb or option the
// program does not have; its general options, exit statuses and files are those of
// the help texts. clipvane(1) names the options of `clipvane --help`. Everything is
// read from the help texts and the page sources as they are, so a new verb or option
// needs only its lines in the page. The version the programs print is the project's,
// and so are the package's and the AppStream metadata's.
#include "CliRunner.h"
#include "TestFiles.h"

#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using clipvane::test::cliPath;
using clipvane::test::readFile;
using clipvane::test::runCli;
using Run = clipvane::test::CliRun;

namespace {

QString sourcePath(const QString& relative)
{
    return QStringLiteral(CLIPVANE_SOURCE_DIR "/") + relative;
}

QString appPath()
{
    return qEnvironmentVariable("CLIPVANE_BUILD_DIR") + QStringLiteral("/src/clipvane");
}

// The desktop application with neither a display nor a platform chosen: if it built its
// QApplication before answering, Qt would end it for want of a display.
Run runAppWithoutDisplay(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(appPath(), args);
    Run result;
    if (!process.waitForFinished(30000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString helpOf(const QStringList& args)
{
    const Run run = runCli(QDir::tempPath(), args);
    [&] { QCOMPARE(run.status, 0); }();
    return QString::fromUtf8(run.out);
}

// Long options (--seed) and short ones (-h) named in a text, sorted, separated by
// spaces (so that a failed comparison shows them); "--" alone is none.
QString optionsIn(const QString& text)
{
    static const QRegularExpression option(
        QStringLiteral("(?<![\\w-])(--[a-z][a-z0-9-]*|-[a-zA-Z](?![\\w-]))"));
    QSet<QString> found;
    for (const QRegularExpressionMatch& match : option.globalMatch(text))
        found.insert(match.captured(1));
    QStringList sorted(found.begin(), found.end());
    sorted.sort();
    return sorted.join(QLatin1Char(' '));
}

// Help is offered by every verb; the page names it once, among the general options.
QString withoutHelp(const QString& options)
{
    QStringList list = options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    list.removeAll(QStringLiteral("-h"));
    list.removeAll(QStringLiteral("--help"));
    return list.join(QLatin1Char(' '));
}

// The lines of the block that follows `heading` (e.g. "verbs:") up to an empty line.
QStringList blockAfter(const QString& text, const QString& heading)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype start = lines.indexOf(heading);
    QStringList block;
    for (qsizetype i = start + 1; start >= 0 && i < lines.size() && !lines[i].isEmpty(); ++i)
        block.append(lines[i]);
    return block;
}

// The verbs of `clipvane-cli --help`: the first word of each line of its "verbs:" block
// that is indented by two spaces (deeper lines continue a description).
QStringList helpVerbs(const QString& help)
{
    static const QRegularExpression verbLine(QStringLiteral("^  ([a-z][a-z-]*)"));
    QStringList verbs;
    for (const QString& line : blockAfter(help, QStringLiteral("verbs:"))) {
        const QRegularExpressionMatch match = verbLine.match(line);
        if (match.hasMatch())
            verbs.append(match.captured(1));
    }
    return verbs;
}

// A verb's usage line without "usage: clipvane-cli ", joined with the indented lines that
// continue it; one space between words.
QString usageOf(const QString& help)
{
    const QString prefix = QStringLiteral("usage: clipvane-cli ");
    const QStringList lines = help.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(prefix))
            continue;
        QString usage = lines[i].mid(prefix.size());
        while (i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1Char(' ')))
            usage += QLatin1Char(' ') + lines[++i];
        return usage.simplified();
    }
    return QString();
}

// A page source in scdoc's form, split at its "# SECTION" and "## heading" lines. A
// subsection's text is also part of its section's.
struct PageSource {
    QMap<QString, QString> sections;
    QMap<QString, QMap<QString, QString>> subsections; // section -> heading -> text

    explicit PageSource(const QString& fileName)
    {
        const QString text =
            QString::fromUtf8(readFile(sourcePath(QStringLiteral("doc/") + fileName)));
        [&] { QVERIFY2(!text.isEmpty(), qPrintable(fileName)); }();
        QString section;
        QString heading;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("# "))) {
                section = line.mid(2).trimmed();
                heading.clear();
                continue;
            }
            if (line.startsWith(QLatin1String("## "))) {
                heading = line.mid(3).trimmed();
                subsections[section][heading];
                continue;
            }
            sections[section] += line + QLatin1Char('\n');
            if (!heading.isEmpty())
                subsections[section][heading] += line + QLatin1Char('\n');
        }
    }

    // The verb a "## verb ARGUMENTS" heading of VERBS is about.
    QMap<QString, QString> verbHeadings() const
    {
        QMap<QString, QString> byVerb;
        const QMap<QString, QString> verbs = subsections.value(QStringLiteral("VERBS"));
        for (auto it = verbs.begin(); it != verbs.end(); ++it)
            byVerb.insert(it.key().section(QLatin1Char(' '), 0, 0), it.key());
        return byVerb;
    }
};

// File and folder names a help text mentions: names with a known extension (not a
// placeholder such as FILE.png) and upper-case folder names such as CACHE/.
QStringList filesIn(const QString& text)
{
    static const QRegularExpression file(QStringLiteral(
        "(?<![\\w./])((?:[A-Za-z_]+/)*([A-Za-z_]+)\\.(?:xml|prg|prj|png|txt|csv))(?!\\w)"));
    static const QRegularExpression folder(QStringLiteral("(?<![\\w/])([A-Z]{2,}/)(?!\\w)"));
    static const QRegularExpression placeholder(QStringLiteral("^[A-Z]+$"));
    QSet<QString> found;
    for (const QRegularExpressionMatch& match : file.globalMatch(text)) {
        if (!placeholder.match(match.captured(2)).hasMatch())
            found.insert(match.captured(1));
    }
    for (const QRegularExpressionMatch& match : folder.globalMatch(text))
        found.insert(match.captured(1));
    QStringList sorted(found.begin(), found.end());
    sorted.sort();
    return sorted;
}

} // namespace

class ManPagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyVerbHasItsSection();
    void verbSection_data();
    void verbSection();
    void generalOptions();
    void exitStatuses();
    void files();
    void applicationOptions();
    void versionAnswers_data();
    void versionAnswers();
    void packageVersions_data();
    void packageVersions();

private:
    QString m_help;
};

void ManPagesTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(cliPath()), qPrintable(cliPath()));
    QVERIFY2(QFileInfo::exists(appPath()), qPrintable(appPath()));
    m_help = helpOf({QStringLiteral("--help")});
    QVERIFY(helpVerbs(m_help).contains(QStringLiteral("generate")));
}

void ManPagesTest::everyVerbHasItsSection()
{
    QStringList inHelp = helpVerbs(m_help);
    inHelp.sort();
    const QStringList inPage =
        PageSource(QStringLiteral("clipvane-cli.1.scd")).verbHeadings().keys();
    QCOMPARE(inPage.join(QLatin1Char(' ')), inHelp.join(QLatin1Char(' ')));
}

void ManPagesTest::verbSection_data()
{
    QTest::addColumn<QString>("verb");
    for (const QString& verb : helpVerbs(helpOf({QStringLiteral("--help")})))
        QTest::newRow(qPrintable(verb)) << verb;
}

// The section is headed by the verb's usage line (a wrapped one on one line) and names
// the options its help names.
void ManPagesTest::verbSection()
{
    QFETCH(QString, verb);
    const QString help = helpOf({verb, QStringLiteral("--help")});
    const PageSource page(QStringLiteral("clipvane-cli.1.scd"));
    const QString heading = page.verbHeadings().value(verb);
    QVERIFY2(!heading.isEmpty(), qPrintable(verb));

    QCOMPARE(heading, usageOf(help));
    const QString section = page.subsections[QStringLiteral("VERBS")].value(heading);
    QCOMPARE(withoutHelp(optionsIn(heading + QLatin1Char('\n') + section)),
             withoutHelp(optionsIn(help)));
}

void ManPagesTest::generalOptions()
{
    const QString inHelp =
        optionsIn(blockAfter(m_help, QStringLiteral("options:")).join(QLatin1Char('\n')));
    QVERIFY(inHelp.contains(QStringLiteral("--version")));
    const PageSource page(QStringLiteral("clipvane-cli.1.scd"));
    QCOMPARE(optionsIn(page.sections.value(QStringLiteral("OPTIONS"))), inHelp);
}

void ManPagesTest::exitStatuses()
{
    static const QRegularExpression statusLine(QStringLiteral("^Exit status: (.*)$"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression inHelp(QStringLiteral("(\\d+) [a-z]"));
    static const QRegularExpression inPage(QStringLiteral("^\\*(\\d+)\\*"),
                                           QRegularExpression::MultilineOption);
    QStringList helpStatuses;
    for (const QRegularExpressionMatch& match :
         inHelp.globalMatch(statusLine.match(m_help).captured(1)))
        helpStatuses.append(match.captured(1));
    QVERIFY(!helpStatuses.isEmpty());

    QStringList pageStatuses;
    const PageSource page(QStringLiteral("clipvane-cli.1.scd"));
    for (const QRegularExpressionMatch& match :
         inPage.globalMatch(page.sections.value(QStringLiteral("EXIT STATUS"))))
        pageStatuses.append(match.captured(1));
    QCOMPARE(pageStatuses, helpStatuses);
}

// Every file a help text names is described among the page's FILES.
void ManPagesTest::files()
{
    QString helps = m_help;
    for (const QString& verb : helpVerbs(m_help))
        helps += helpOf({verb, QStringLiteral("--help")});
    const QStringList named = filesIn(helps);
    QVERIFY(named.contains(QStringLiteral("program.prg")));

    const PageSource page(QStringLiteral("clipvane-cli.1.scd"));
    // scdoc writes a literal underscore as "\_".
    const QString described = page.sections.value(QStringLiteral("FILES"))
                                  .replace(QStringLiteral("\\_"), QStringLiteral("_"));
    for (const QString& name : named)
        QVERIFY2(described.contains(name), qPrintable(name + QStringLiteral(" is not in FILES")));
}

void ManPagesTest::applicationOptions()
{
    const Run help = runAppWithoutDisplay({QStringLiteral("--help")});
    QCOMPARE(help.status, 0);
    const QString inHelp = optionsIn(QString::fromUtf8(help.out));
    QVERIFY(inHelp.contains(QStringLiteral("--version")));
    const PageSource page(QStringLiteral("clipvane.1.scd"));
    QCOMPARE(optionsIn(page.sections.value(QStringLiteral("OPTIONS"))), inHelp);
}

void ManPagesTest::versionAnswers_data()
{
    QTest::addColumn<bool>("application");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    const QString version = QStringLiteral(CLIPVANE_VERSION_TEXT);
    QTest::newRow("clipvane-cli") << false << QStringList{QStringLiteral("--version")}
                                  << QStringLiteral("clipvane-cli ") + version;
    QTest::newRow("clipvane") << true << QStringList{QStringLiteral("--version")}
                              << QStringLiteral("clipvane ") + version;
    // Qt's own arguments before it do not hide it.
    QTest::newRow("clipvane after a Qt option")
        << true
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"),
                       QStringLiteral("--version")}
        << QStringLiteral("clipvane ") + version;
}

void ManPagesTest::versionAnswers()
{
    QFETCH(bool, application);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const Run run = application ? runAppWithoutDisplay(args) : runCli(QDir::tempPath(), args);
    QCOMPARE(run.status, 0);
    QCOMPARE(QString::fromUtf8(run.out), expected + QLatin1Char('\n'));
}

void ManPagesTest::packageVersions_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("Debian changelog")
        << QStringLiteral("debian/changelog") << QStringLiteral("^clipvane \\(([^)]+)\\)");
    QTest::newRow("AppStream release") << QStringLiteral("data/cz.clipvane.clipvane.metainfo.xml")
                                       << QStringLiteral("<release version=\"([^\"]+)\"");
}

// The newest entry of each is the project's version.
void ManPagesTest::packageVersions()
{
    QFETCH(QString, file);
    QFETCH(QString, pattern);
    const QString text = QString::fromUtf8(readFile(sourcePath(file)));
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    QVERIFY2(match.hasMatch(), qPrintable(file));
    QCOMPARE(match.captured(1), QStringLiteral(CLIPVANE_VERSION_TEXT));
}

QTEST_GUILESS_MAIN(ManPagesTest)
#include "tst_manpages.moc"
