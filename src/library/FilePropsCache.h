#pragma once
// The cache record of one media file: "CACHE/<key>.xml" below the working folder holds
// the file's FilePropsTAG as one top-level record CLIPVANE_CONFIG.
//
// Reading always starts from a cleared record, so a missing or unreadable record file
// gives the all-zero record. A key that would leave the cache folder (absolute, or with
// a "." or ".." level) is never read or written. Writes create the folders on demand
// and replace the file atomically; setting the record file's time afterwards is the
// caller's business.

#include "library/FileProps.h"
#include "library/XmlRecord.h"

#include <QString>

namespace clipvane {

extern const FieldDesc kFilePropsTable[];

inline constexpr char kCacheRootTag[] = "CLIPVANE_CONFIG";

// Why a record was not read; the record is then the all-zero one.
enum class RecordReadFailure {
    Missing,    // there is no record file: the file was never measured
    Unreadable, // the record file is there but cannot be opened
    UnsafeKey,  // the key leaves the cache folder: nothing was looked at
};
using RecordRead = Result<void, RecordReadFailure>;

// The record of the media file `key` (e.g. "Reklamy\zima.avi"); fails when the record
// file was not read.
[[nodiscard]] RecordRead loadFileProps(const QString& key, FilePropsTAG& record);
// Writes the record of the media file `key`. Fails when the key is not safe or the file
// could not be written (the old file then stays).
[[nodiscard]] Result<void> saveFileProps(const QString& key, const FilePropsTAG& record);

// The same on an explicit record file path; the path is used as given.
[[nodiscard]] RecordRead loadFilePropsFile(const QString& path, FilePropsTAG& record);
[[nodiscard]] Result<void> saveFilePropsFile(const QString& path, const FilePropsTAG& record);

} // namespace clipvane
