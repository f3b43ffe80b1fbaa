/*
 * Reads and writes the cache record of one media file as an XML document through XmlRecordFile,
 * using kFilePropsTable to map each FilePropsTAG field to its element name. The key-based
 * functions refuse unsafe keys, then turn the key into a path with cacheRecordPath and hand over
 * to the path-based functions.
 */
#include "library/FilePropsCache.h"

#include <QDir>
#include <QFileInfo>

namespace clipvane {

// The table pairs each element name with the member it fills, and endOfTable ends it.
constinit const FieldDesc kFilePropsTable[] = {
    field<FIELD_UINT, &FilePropsTAG::TYPE>("TYPE"),
    field<FIELD_UINT, &FilePropsTAG::VALID>("VALID"),
    field<FIELD_UINT, &FilePropsTAG::FSIZE>("FSIZE"),
    field<FIELD_STRING, &FilePropsTAG::DESCRIPTION>("DESCRIPTION"),
    field<FIELD_STRING, &FilePropsTAG::KATEGORY>("KATEGORY"),
    field<FIELD_UINT, &FilePropsTAG::WIDTH>("WIDTH"),
    field<FIELD_UINT, &FilePropsTAG::HEIGHT>("HEIGHT"),
    field<FIELD_REAL2, &FilePropsTAG::TIME>("TIME"),
    field<FIELD_REAL2, &FilePropsTAG::FPS>("FPS"),
    field<FIELD_UINT, &FilePropsTAG::IS_AUDIO>("IS_AUDIO"),
    field<FIELD_UINT, &FilePropsTAG::PROGRAM>("PROGRAM"),
    field<FIELD_STRING, &FilePropsTAG::PRG_BEFORE>("PRG_BEFORE"),
    field<FIELD_STRING, &FilePropsTAG::PRG_AFTER>("PRG_AFTER"),
    endOfTable(),
};

RecordRead loadFileProps(const QString& key, FilePropsTAG& record)
{
    if (!isSafeKey(key)) {
        // The record is cleared even when the key is refused, so the caller never keeps the data
        // of an earlier file.
        record = FilePropsTAG();
        return RecordRead::failed(RecordReadFailure::UnsafeKey,
                                  QStringLiteral("klíč opouští datovou složku"));
    }
    return loadFilePropsFile(cacheRecordPath(key), record);
}

Result<void> saveFileProps(const QString& key, const FilePropsTAG& record)
{
    if (!isSafeKey(key))
        return Result<void>::failed(QStringLiteral("the key leaves the data folder"));
    return saveFilePropsFile(cacheRecordPath(key), record);
}

RecordRead loadFilePropsFile(const QString& path, FilePropsTAG& record)
{
    record = FilePropsTAG();
    XmlRecordFile file;
    if (Result<void> opened = file.openRead(path); !opened) {
        const QFileInfo info(path);
        // A dangling symbolic link reports Unreadable, not Missing: exists() is false but
        // isSymLink() is true.
        const bool missing = !info.exists() && !info.isSymLink();
        return RecordRead::failed(
            missing ? RecordReadFailure::Missing : RecordReadFailure::Unreadable, opened.reason());
    }
    const RootEntry roots[] = {rootEntry(kCacheRootTag, kFilePropsTable, record)};
    // Once the file has opened, the load reports success; fields the document lacks keep their
    // cleared value.
    file.readDocument(roots);
    return {};
}

Result<void> saveFilePropsFile(const QString& path, const FilePropsTAG& record)
{
    // The result of mkpath is not checked; if the folder could not be made, openWrite fails and
    // its result is returned.
    QDir().mkpath(QFileInfo(path).path());
    XmlRecordFile file;
    if (Result<void> opened = file.openWrite(path); !opened)
        return opened;
    file.writeRecord(kCacheRootTag, kFilePropsTable, record);
    // The result of close is returned, so a failure while finishing the write reaches the caller.
    return file.close();
}

} // namespace clipvane
