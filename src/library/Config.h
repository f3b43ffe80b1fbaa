#pragma once
// The configuration record (ConfigTAG with four SftpInfoTAG panel connections) and its
// file "BIN/CFG/ClipvaneCfg.xml" below the working folder.
//
// The file holds one top-level record CLIPVANE_CONFIG: LANG, DATA, PROG, FILLMODE,
// REPEAT, BTIME, four SFTP records (all four written even when empty), RWAIT, H_DAYS.
// Each SFTP record ends with RATE, which older files lack: such a file reads 0 there (no
// limit), and an older reader skips the element.
// It is written readable by its owner only and replaced atomically. The panel passwords
// stay in the file in plain text, as the format has them; nothing here logs them.

#include "library/XmlRecord.h"
#include "platform/FixedText.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

namespace clipvane {

// One panel connection.
struct SftpInfoTAG {
    FixedText<50> NAME;   // name of the panel
    FixedText<50> SERVER; // host name or address
    quint32 PORT = 0;     // 0 is shown as 22 by the settings page
    FixedText<30> LOGIN;
    FixedText<30> PASSWD; // plain text in the file; never logged
    FixedText<60> RDATA;  // remote folder of the media files, e.g. /DATA
    FixedText<60> RPROG;  // remote folder of the program scripts, e.g. /PROGRAMS
    quint32 RATE = 0;     // kB/s for the panel's uploads together, 0: no limit

    friend bool operator==(const SftpInfoTAG&, const SftpInfoTAG&) = default;
};

inline constexpr int kPanelCount = 4;

// Bytes in one kB of RATE, as the usual tools count a rate limit.
inline constexpr qint64 kRateUnit = 1024;

struct ConfigTAG {
    quint32 LANG = 0;     // carried from file to file; nothing depends on it
    FixedText<260> DATA;  // data folder, full path without a trailing separator
    FixedText<260> PROG;  // programs root folder
    quint32 FILLMODE = 0; // defaults for new projects
    quint32 REPEAT = 0;
    quint32 BTIME = 0;
    std::array<SftpInfoTAG, kPanelCount> SFTP; // panel 1 first
    quint32 RWAIT = 0;  // seconds of retrying to replace a file the panel plays
    quint32 H_DAYS = 0; // library files younger than this many days are highlighted

    friend bool operator==(const ConfigTAG&, const ConfigTAG&) = default;
};

extern const FieldDesc kSftpInfoTable[];
extern const FieldDesc kConfigTable[];

inline constexpr char kConfigRootTag[] = "CLIPVANE_CONFIG";
inline const QString kConfigPath = QStringLiteral("BIN/CFG/ClipvaneCfg.xml");

// What a configuration file that was read gives besides its fields: one line for each
// thing the user should know (a RATE that is not a whole number 0..kMostRate, read as no
// limit).
struct ConfigLoad {
    QStringList warnings;
};

// Why no configuration file was read.
enum class ConfigFailure {
    Missing,    // no file: the first start of a working folder, nothing to tell
    Unreadable, // a file is there but cannot be read; the reason is the user's warning
};
using ConfigRead = Result<ConfigLoad, ConfigFailure>;

// Clears `config`, then reads the file when it can be opened. A missing or unreadable
// file leaves every field 0 or empty. Only a regular file of at most kMostConfigBytes is
// read; anything else in its place (a folder, a FIFO, a device) reads as unreadable,
// without blocking.
[[nodiscard]] ConfigRead loadConfig(ConfigTAG& config, const QString& path = kConfigPath);
// The lines the user should read after `read`: its warnings, or why the file that is
// there could not be read; none for a missing file.
QStringList configWarnings(const ConfigRead& read);

// The largest configuration file read; the file holds a few short fields.
inline constexpr qint64 kMostConfigBytes = 1024 * 1024;
// The largest RATE (kB/s), as the settings page allows.
inline constexpr quint32 kMostRate = 1000000;

// Creates the folders of `path` when missing and writes the file, owner-only and
// atomically. When it could not be written the old file stays as it was, and the failure
// says why.
[[nodiscard]] Result<void> saveConfig(const ConfigTAG& config, const QString& path = kConfigPath);

// The message shown when the data folder or the programs folder is missing.
inline const QString kDataPathsMissingMessage =
    QStringLiteral("Cesta k datovým souborům nebo k programům neexistuje !\r\nZkontrolujte "
                   "Nastavení - Cesty k datům");

// True when DATA or PROG does not exist (an empty path does not exist).
bool dataPathsMissing(const ConfigTAG& config);

} // namespace clipvane
