#pragma once
// Taking over the properties a user edited for one library file (description, category,
// program block): the file's cache record is rewritten and keeps its previous
// modification time, so that the next library update still finds the entry current and
// does not measure the file again; then the library listing and the first project item
// that uses the file show the new properties. The project's times are not recomputed.

#include "library/FileProps.h"
#include "platform/Result.h"

#include <QString>

namespace clipvane {

class LibraryBrowser;
class ProjectEditor;

// Why the properties were not taken over; nothing was changed then.
enum class FilePropsFailure {
    NoFile,     // nothing is selected in the library list
    NotWritten, // the cache record could not be written; the reason is what the user is told
};

// Applies `record`, an edited copy of the browser's selected file record. The cache
// record is named by the selected row's key, also for a file that could not be measured:
// its record exists, and the user's fields survive its next measuring. The value is the
// listing row that took the record (-1 for none).
[[nodiscard]] Result<int, FilePropsFailure>
applyFileProperties(LibraryBrowser& browser, ProjectEditor& editor, const FileInfoTAG& record);

} // namespace clipvane
