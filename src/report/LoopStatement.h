#pragma once
// LoopStatement: the loop report as a document to hand to an advertiser — a PDF statement
// on A4 in Czech (the program, when the report was made, the loop's length and entries,
// the timeline, the share bars, then the item, category and exclusive-group tables, with
// page numbers; a table that runs over a page goes on with its header repeated) — and the
// report's pictures as one PNG.
//
// A statement for one category shows that category's items only; their shares stay
// shares of the whole loop, and the timeline shows the other entries in grey, so that the
// customer sees where the spots fall.

#include "platform/Result.h"
#include "report/LoopCharts.h"
#include "report/LoopReport.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>

class QIODevice;

namespace clipvane {

struct StatementHeader {
    QString programName; // "2024\jaro"
    QString description; // the program's description, may be empty
    QDateTime made;      // when the report was made, local time
};

// What a statement or picture covers: the whole loop, or one category (exact name; the
// empty category may also be named as "*nezařazeno*").
struct StatementScope {
    std::optional<QString> category;
};

// The items of the category named `category`; an all-false selection when none is in it.
ItemSelection categorySelection(const LoopReport& report, const QString& category);
// Whether some item of the report is in the category.
bool reportHasCategory(const LoopReport& report, const QString& category);
// The message when it is not.
QString unknownCategoryMessage(const QString& category);

// Writes the statement as PDF to `out`. False when the device takes no PDF.
bool writeLoopStatementPdf(QIODevice& out, const LoopReport& report, const StatementHeader& header,
                           const StatementScope& scope = {});

// Writes the statement atomically to `path`: a file that cannot be written completely
// leaves any old file as it was. The failure's reason is the user's message.
[[nodiscard]] Result<void> saveLoopStatementPdf(const LoopReport& report,
                                                const StatementHeader& header,
                                                const StatementScope& scope, const QString& path);

// The pictures of the report on a white picture `width` pixels wide: the timeline, the
// items' share bars (the first kMostPictureBars by share, and a line telling how many
// are left out) and the categories' share bars.
inline constexpr int kMostPictureBars = 100;
QImage renderLoopReportPicture(const LoopReport& report, const StatementScope& scope = {},
                               int width = 1200);

// Writes the picture as PNG atomically to `path` (as saveLoopStatementPdf does).
[[nodiscard]] Result<void> saveLoopReportPicture(const LoopReport& report,
                                                 const StatementScope& scope, const QString& path);

} // namespace clipvane
