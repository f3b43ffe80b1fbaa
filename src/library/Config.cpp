#include "library/Config.h"

#include "library/FileSystem.h"

#include <QDir>
#include <QFileInfo>

namespace clipvane {

constinit const FieldDesc kSftpInfoTable[] = {
    field<FIELD_STRING, &SftpInfoTAG::NAME>("NAME"),
    field<FIELD_STRING, &SftpInfoTAG::SERVER>("SERVER"),
    field<FIELD_UINT, &SftpInfoTAG::PORT>("PORT"),
    field<FIELD_STRING, &SftpInfoTAG::LOGIN>("LOGIN"),
    field<FIELD_STRING, &SftpInfoTAG::PASSWD>("PASSWD"),
    field<FIELD_STRING, &SftpInfoTAG::RDATA>("RDATA"),
    field<FIELD_STRING, &SftpInfoTAG::RPROG>("RPROG"),
    field<FIELD_UINT, &SftpInfoTAG::RATE>("RATE"),
    endOfTable(),
};

constinit const FieldDesc kConfigTable[] = {
    field<FIELD_UINT, &ConfigTAG::LANG>("LANG"),
    field<FIELD_STRING, &ConfigTAG::DATA>("DATA"),
    field<FIELD_STRING, &ConfigTAG::PROG>("PROG"),
    field<FIELD_UINT, &ConfigTAG::FILLMODE>("FILLMODE"),
    field<FIELD_UINT, &ConfigTAG::REPEAT>("REPEAT"),
    field<FIELD_UINT, &ConfigTAG::BTIME>("BTIME"),
    field<FIELD_RECORDS, &ConfigTAG::SFTP>("SFTP", kSftpInfoTable),
    field<FIELD_UINT, &ConfigTAG::RWAIT>("RWAIT"),
    field<FIELD_UINT, &ConfigTAG::H_DAYS>("H_DAYS"),
    endOfTable(),
};

bool loadConfig(ConfigTAG& config, const QString& path)
{
    config = ConfigTAG();
    XmlRecordFile file;
    if (!file.openRead(path))
        return false;
    const RootEntry roots[] = {rootEntry(kConfigRootTag, kConfigTable, config)};
    file.readDocument(roots);
    file.close();
    return true;
}

bool saveConfig(const ConfigTAG& config, const QString& path)
{
    // "BIN", then "BIN/CFG"; a folder that exists already is fine.
    QDir().mkpath(QFileInfo(path).path());
    XmlRecordFile file;
    if (!file.openWrite(path, WriteAccess::OwnerOnly))
        return false;
    file.writeRecord(kConfigRootTag, kConfigTable, config);
    return file.close();
}

bool dataPathsMissing(const ConfigTAG& config)
{
    return !pathExists(config.DATA) || !pathExists(config.PROG);
}

} // namespace clipvane
