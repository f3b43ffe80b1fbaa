// Taking over edited file properties on a real library: the cache record keeps its
// modification time so that the next update measures nothing, the listing and only the
// first project item with the file's PATH take the new properties, a record that cannot
// be written changes nothing, and a file that could not be measured can be described too.
#include "model/FilePropsApply.h"

#include "Builders.h"
#include "LibraryEditingFixture.h"
#include "TestFiles.h"
#include "library/FilePropsCache.h"
#include "library/LibraryBrowser.h"
#include "library/LibraryUpdate.h"
#include "model/ProjectEditor.h"

#include <QtTest>

#include <sys/stat.h>

using namespace clipvane;
using clipvane::test::makeItem;
using clipvane::test::modificationTime;
using clipvane::test::sameTime;
using clipvane::test::writeFile;

namespace {

} // namespace

class FilePropsApplyTest : public test::LibraryEditingFixture {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void recordStaysCurrent_data();
    void recordStaysCurrent();
    void unwrittenRecordChangesNothing();
    void fileThatCouldNotBeMeasured();

private:
    // Lists the folder `subfolder` and selects the file `name` in it.
    void select(const QString& subfolder, const QString& name);
};

void FilePropsApplyTest::init()
{
    setUpLibrary();
}

void FilePropsApplyTest::cleanup()
{
    tearDownLibrary();
}

void FilePropsApplyTest::select(const QString& subfolder, const QString& name)
{
    m_browser->buildLibraryTree();
    int folder = -1;
    for (int i = 0; i < m_browser->tree().size(); ++i) {
        if (m_browser->tree()[i].path.str() == subfolder)
            folder = i;
    }
    QVERIFY(m_browser->onLibraryTreeSelChanged(folder));
    const int row = findLibraryFile(m_browser->files(), name);
    QVERIFY(row >= 0);
    m_browser->onLibraryItemChanged(row);
}

void FilePropsApplyTest::recordStaysCurrent_data()
{
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QString>("name");

    // A picture's record is what the update compares with the picture; a video's
    // thumbnail is, but its record keeps its time all the same.
    QTest::newRow("picture at the top") << QString() << QStringLiteral("a.png");
    QTest::newRow("video in a subfolder")
        << QStringLiteral("Reklamy") << QStringLiteral("clip.avi");
}

void FilePropsApplyTest::recordStaysCurrent()
{
    QFETCH(QString, subfolder);
    QFETCH(QString, name);
    const QString key = subfolder.isEmpty() ? name : subfolder + QLatin1Char('\\') + name;
    writeFile(dataFolder() + QLatin1Char('/') + keyToLocal(key));
    writeFile(dataFolder() + QStringLiteral("/other.png"));
    QCOMPARE(updateLibraryNow().filesSeen, 2);
    QCOMPARE(m_probe.calls(), 2);
    const timespec written = modificationTime(cacheRecordPath(key));

    m_project.appendItem(makeItem(QStringLiteral("other.png"), 5));
    m_project.appendItem(makeItem(key, 5));
    m_project.appendItem(makeItem(key, 5));
    select(subfolder, name);

    FileInfoTAG record = m_browser->selection().record;
    const FilePropsTAG measured = record.props;
    record.props.DESCRIPTION = QStringLiteral("Jarní akce");
    record.props.KATEGORY = QStringLiteral("reklama");
    record.props.PROGRAM = 1;
    record.props.PRG_BEFORE = QStringLiteral("CLOCK ON\r\nCLOCK POS 1");
    const Result<int, FilePropsFailure> result = applyFileProperties(*m_browser, *m_editor, record);
    QVERIFY(result);

    QVERIFY(sameTime(modificationTime(cacheRecordPath(key)), written));
    FilePropsTAG stored;
    QVERIFY(loadFileProps(key, stored));
    QCOMPARE(stored.DESCRIPTION.str(), QStringLiteral("Jarní akce"));
    QCOMPARE(stored.PRG_BEFORE.str(), QStringLiteral("CLOCK ON\r\nCLOCK POS 1"));
    QCOMPARE(stored.WIDTH, measured.WIDTH);

    QCOMPARE(m_browser->files().at(*result).name.str(), name);
    QCOMPARE(m_browser->files().at(*result).props, record.props);
    QCOMPARE(m_browser->selection().record.props, record.props);
    // Only the first item that uses the file; the times are not recomputed.
    QCOMPARE(m_project.items[1].fileInfo, record.props);
    QCOMPARE(m_project.items[2].fileInfo, FilePropsTAG());
    QCOMPARE(m_project.items[0].fileInfo, FilePropsTAG());

    const LibraryUpdateSummary again = updateLibraryNow();
    QCOMPARE(again.videosMeasured + again.picturesMeasured, 0);
    QCOMPARE(m_probe.calls(), 2);
    QVERIFY(loadFileProps(key, stored));
    QCOMPARE(stored.KATEGORY.str(), QStringLiteral("reklama"));
}

void FilePropsApplyTest::unwrittenRecordChangesNothing()
{
    writeFile(dataFolder() + QStringLiteral("/a.png"));
    updateLibraryNow();
    m_project.appendItem(makeItem(QStringLiteral("a.png"), 5));
    m_editor->updateFileInfo(QStringLiteral("a.png"), test::pictureProps(QStringLiteral("old")));
    select(QString(), QStringLiteral("a.png"));
    const FileInfoTAG before = m_browser->selection().record;

    // A folder where the record file was: it can be neither replaced nor written.
    QVERIFY(QFile::remove(cacheRecordPath(QStringLiteral("a.png"))));
    QVERIFY(QDir().mkpath(cacheRecordPath(QStringLiteral("a.png"))));
    FileInfoTAG record = before;
    record.props.DESCRIPTION = QStringLiteral("nový");
    const Result<int, FilePropsFailure> result = applyFileProperties(*m_browser, *m_editor, record);
    QVERIFY(!result);
    QCOMPARE(result.kind(), FilePropsFailure::NotWritten);
    QVERIFY(result.reason().contains(QStringLiteral("a.png.xml")));
    QCOMPARE(m_browser->selection().record.props, before.props);
    QCOMPARE(m_browser->files().at(0).props, before.props);
    QCOMPARE(m_project.items[0].fileInfo.KATEGORY.str(), QStringLiteral("old"));
}

void FilePropsApplyTest::fileThatCouldNotBeMeasured()
{
    writeFile(dataFolder() + QStringLiteral("/broken.png"));
    updateLibraryNow();
    select(QString(), QStringLiteral("broken.png"));
    QCOMPARE(m_browser->selection().record.props.VALID, 0u);
    // The library gives such a file no name to insert, but its record is there.
    QVERIFY(m_browser->selection().name.isEmpty());

    FileInfoTAG record = m_browser->selection().record;
    record.props.DESCRIPTION = QStringLiteral("vadný soubor");
    QVERIFY(applyFileProperties(*m_browser, *m_editor, record));
    FilePropsTAG stored;
    QVERIFY(loadFileProps(QStringLiteral("broken.png"), stored));
    QCOMPARE(stored.DESCRIPTION.str(), QStringLiteral("vadný soubor"));
    QCOMPARE(stored.VALID, 0u);

    // Without a selection nothing is written, and no record is named by an empty key.
    m_browser->clearSelection();
    const Result<int, FilePropsFailure> noFile = applyFileProperties(*m_browser, *m_editor, record);
    QVERIFY(!noFile);
    QCOMPARE(noFile.kind(), FilePropsFailure::NoFile);
    QVERIFY(!QFileInfo::exists(QStringLiteral("CACHE/.xml")));
}

QTEST_GUILESS_MAIN(FilePropsApplyTest)
#include "tst_filepropsapply.moc"
