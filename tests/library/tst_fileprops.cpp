// Media kinds, keys and the names derived from them, and text capacities of the records.
#include "library/FileProps.h"

#include <QtTest>

using namespace clipvane;

// These checks are pure function calls with no file access: media kinds from extensions, cache
// paths from keys, key safety, and fixed text capacity.
class FilePropsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mediaKinds_data();
    void mediaKinds();
    void cacheNames();
    void safeKeys_data();
    void safeKeys();
    void textCapacity();
};

void FilePropsTest::mediaKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    const int video = int(MediaKind::Video);
    const int picture = int(MediaKind::Picture);
    const int none = int(MediaKind::None);
    // Extension matching ignores case, as MP4 and Avi show.
    for (const char* ext : {"avi", "wmv", "mpg", "mkv", "mov", "mp4", "MP4", "Avi"})
        QTest::addRow("video %s", ext) << QStringLiteral("clip.") + QLatin1String(ext) << video;
    for (const char* ext : {"bmp", "jpg", "gif", "png", "tiff", "ico", "wmf", "emf", "PNG"})
        QTest::addRow("picture %s", ext) << QStringLiteral("x.") + QLatin1String(ext) << picture;
    // Near-miss spellings such as jpeg, tif and mpeg give None, as does avi.bak (only the last
    // extension decides) and an empty extension after the dot.
    for (const char* ext : {"jpeg", "tif", "mpeg", "txt", "avi.bak", ""})
        QTest::addRow("other %s", ext) << QStringLiteral("x.") + QLatin1String(ext) << none;
    QTest::newRow("no dot") << QStringLiteral("xavi") << none;
}

void FilePropsTest::mediaKinds()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(mediaKindOf(name)), kind);
}

void FilePropsTest::cacheNames()
{
    // Cache paths append .xml (thumbnails .png) to the whole file name under CACHE, turning the
    // key's backslashes into slashes; localToKey converts the other way.
    QCOMPARE(cacheRecordPath(QStringLiteral("zima.avi")), QStringLiteral("CACHE/zima.avi.xml"));
    QCOMPARE(cacheRecordPath(QStringLiteral("Reklamy\\zima.avi")),
             QStringLiteral("CACHE/Reklamy/zima.avi.xml"));
    QCOMPARE(thumbnailPath(QStringLiteral("Reklamy\\zima.avi")),
             QStringLiteral("CACHE/Reklamy/zima.avi.png"));
    QCOMPARE(toRemoteSlashes(QStringLiteral("2024\\jaro\\a.avi")),
             QStringLiteral("2024/jaro/a.avi"));
    QCOMPARE(localToKey(QStringLiteral("2024/jaro/a.avi")), QStringLiteral("2024\\jaro\\a.avi"));
}

void FilePropsTest::safeKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << QStringLiteral("zima.avi") << true;
    QTest::newRow("subfolder") << QStringLiteral("Reklamy\\zima.avi") << true;
    // Only a whole .. level is refused; runs of dots inside a name are accepted.
    QTest::newRow("dots in a name") << QStringLiteral("a..b\\c...avi") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("parent level") << QStringLiteral("..\\etc\\passwd") << false;
    QTest::newRow("inner parent level") << QStringLiteral("a\\..\\..\\x.avi") << false;
    QTest::newRow("slash parent level") << QStringLiteral("a/../../x.avi") << false;
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
    QTest::newRow("absolute backslash") << QStringLiteral("\\etc\\passwd") << false;
    // A drive prefix is refused, while a colon elsewhere in a file or folder name is accepted.
    QTest::newRow("drive") << QStringLiteral("C:\\x.avi") << false;
    QTest::newRow("colon in a name") << QStringLiteral("5:30.png") << true;
    QTest::newRow("colon in a folder") << QStringLiteral("a:b\\c.avi") << true;
}

void FilePropsTest::safeKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, safe);
    QCOMPARE(isSafeKey(key), safe);
}

void FilePropsTest::textCapacity()
{
    FilePropsTAG props;
    props.DESCRIPTION = QString(120, QLatin1Char('d'));
    // Assigning 120 characters keeps 99.
    QCOMPARE(props.DESCRIPTION.size(), 99);
    props.KATEGORY = QStringLiteral("Kategorie");
    QCOMPARE(props.KATEGORY.str(), QStringLiteral("Kategorie"));

    // A cut never leaves half of a surrogate pair behind.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    FixedText<4> small;
    // FixedText<4> holds at most three UTF-16 units: after "ab" only one unit is left, so the
    // whole two-unit emoji is dropped, while after "a" both of its units fit.
    small = QStringLiteral("ab") + emoji;
    QCOMPARE(small.str(), QStringLiteral("ab"));
    small = QStringLiteral("a") + emoji;
    QCOMPARE(small.str(), QStringLiteral("a") + emoji);
}

QTEST_GUILESS_MAIN(FilePropsTest)
#include "tst_fileprops.moc"
