#include "library/FilePropsCache.h"

#include <QDir>
#include <QFileInfo>

namespace clipvane {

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

bool loadFileProps(const QString& key, FilePropsTAG& record)
{
    if (!isSafeKey(key)) {
        record = FilePropsTAG();
        return false;
    }
    return loadFilePropsFile(cacheRecordPath(key), record);
}

bool saveFileProps(const QString& key, const FilePropsTAG& record, QString* errorText)
{
    if (!isSafeKey(key)) {
        if (errorText)
            *errorText = QStringLiteral("the key leaves the data folder");
        return false;
    }
    return saveFilePropsFile(cacheRecordPath(key), record, errorText);
}

bool loadFilePropsFile(const QString& path, FilePropsTAG& record)
{
    record = FilePropsTAG();
    XmlRecordFile file;
    if (!file.openRead(path))
        return false;
    const RootEntry roots[] = {rootEntry(kCacheRootTag, kFilePropsTable, record)};
    file.readDocument(roots);
    file.close();
    return true;
}

bool saveFilePropsFile(const QString& path, const FilePropsTAG& record, QString* errorText)
{
    QDir().mkpath(QFileInfo(path).path());
    XmlRecordFile file;
    if (file.openWrite(path)) {
        file.writeRecord(kCacheRootTag, kFilePropsTable, record);
        if (file.close())
            return true;
    }
    if (errorText)
        *errorText = file.errorString();
    return false;
}

} // namespace clipvane
