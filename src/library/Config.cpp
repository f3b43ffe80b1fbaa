/*
 * Reads and writes the configuration file through XmlRecordFile, with field tables that bind XML
 * element names to struct members. loadConfig reads the file's bytes once and parses them twice.
 * The first pass fills ConfigTAG. The second pass fills a text-only copy of each panel's RATE so
 * that value can be checked as written. A RATE that fails the check is set to 0 (no limit) and
 * adds a warning. configWarnings turns a load result into lines for the user, and saveConfig
 * writes the record with the same table the first pass reads.
 */
#include "library/Config.h"

#include "library/FileSystem.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace clipvane {

// Each entry binds one element name to a member and its kind; endOfTable() closes the list.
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

// SFTP is a FIELD_RECORDS entry, so each of the four panel records is read and written with
// kSftpInfoTable.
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

namespace {

// RATE as it stands in the file: the number reader takes "1e30" for 1 and "-5" for a huge
// value, so the text is checked on its own.
struct SftpRateText {
    FixedText<32> RATE;
};
struct ConfigRateTexts {
    std::array<SftpRateText, kPanelCount> SFTP;
};

// Names only RATE, so the second pass over the file fills nothing else.
constinit const FieldDesc kSftpRateTextTable[] = {
    field<FIELD_STRING, &SftpRateText::RATE>("RATE"),
    endOfTable(),
};
constinit const FieldDesc kConfigRateTextTable[] = {
    field<FIELD_RECORDS, &ConfigRateTexts::SFTP>("SFTP", kSftpRateTextTable),
    endOfTable(),
};

// When the buffer cannot be opened as a record file, the target keeps the values it had. The root
// list ends with an empty RootEntry.
void readRecords(const QByteArray& content, const RootEntry& root)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    XmlRecordFile file;
    if (!file.openRead(buffer))
        return;
    const RootEntry roots[] = {root, RootEntry{}};
    file.readDocument(roots);
}

// A whole number 0..kMostRate, nothing else (blanks around it aside).
std::optional<quint32> rateOf(const QString& text)
{
    // The seven-digit limit rejects long text before toUInt, because kMostRate (1000000) has seven
    // digits. For example, " 512 " gives 512, "1e30" and "-5" fail the digit check, and "1000001"
    // passes the length check but fails the value check.
    const QString digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 7 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return std::nullopt;
    const quint32 value = digits.toUInt();
    if (value > kMostRate)
        return std::nullopt;
    return value;
}

// Control characters become '?', so "5\n0" is quoted as "5?0" and the warning stays on one line.
QString shownValue(const QString& text)
{
    QString shown;
    for (const QChar c : text)
        shown += c.unicode() < 0x20 || c.unicode() == 0x7F ? QLatin1Char('?') : c;
    return shown;
}

} // namespace

ConfigRead loadConfig(ConfigTAG& config, const QString& path)
{
    // Clearing first means a failed read leaves every field 0 or empty.
    config = ConfigTAG();
    const Result<QByteArray> content = readRegularFile(path, kMostConfigBytes);
    if (!content)
        return ConfigRead::failed(
            isMissingFile(path) ? ConfigFailure::Missing : ConfigFailure::Unreadable,
            QStringLiteral("soubor nastavení %1 nelze přečíst (%2), platí výchozí nastavení")
                .arg(QDir::toNativeSeparators(path), content.reason()));
    ConfigLoad load;
    // The same bytes are parsed twice: here into the real fields, below into the RATE texts alone.
    readRecords(content.value(), rootEntry(kConfigRootTag, kConfigTable, config));
    ConfigRateTexts rates;
    readRecords(content.value(), rootEntry(kConfigRootTag, kConfigRateTextTable, rates));
    for (int i = 0; i < kPanelCount; ++i) {
        // A file without RATE (written before the limit) reads as no limit, silently.
        const QString text = rates.SFTP[i].RATE.str();
        if (text.isEmpty())
            continue;
        if (const std::optional<quint32> rate = rateOf(text)) {
            config.SFTP[i].RATE = *rate;
            continue;
        }
        // Overwrites whatever the number reader made of the text with 0, meaning no limit.
        config.SFTP[i].RATE = 0;
        load.warnings.append(QStringLiteral("panel %1 má v souboru nastavení neplatné omezení "
                                            "rychlosti RATE \"%2\" (platí celé číslo 0 až %3 "
                                            "kB/s), odesílá se bez omezení")
                                 .arg(i + 1)
                                 .arg(shownValue(text))
                                 .arg(kMostRate));
    }
    return load;
}

QStringList configWarnings(const ConfigRead& read)
{
    // A successful read yields its warnings. A missing file yields nothing, and an unreadable one
    // yields its reason.
    if (read)
        return read->warnings;
    if (read.kind() == ConfigFailure::Unreadable)
        return {read.reason()};
    return {};
}

Result<void> saveConfig(const ConfigTAG& config, const QString& path)
{
    // "BIN", then "BIN/CFG"; a folder that exists already is fine.
    QDir().mkpath(QFileInfo(path).path());
    XmlRecordFile file;
    if (Result<void> opened = file.openWrite(path, WriteAccess::OwnerOnly); !opened)
        return opened;
    file.writeRecord(kConfigRootTag, kConfigTable, config);
    // The save succeeds or fails as the close does.
    return file.close();
}

bool dataPathsMissing(const ConfigTAG& config)
{
    // pathExists is false for an empty path, so an unset DATA or PROG counts as missing.
    return !pathExists(config.DATA) || !pathExists(config.PROG);
}

} // namespace clipvane
