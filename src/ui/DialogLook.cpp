/*
 * Builds the look that several dialogs share: an emphasised copy of a font, and a statistics edit
 * whose two tab stops widen to fit its text each time the text changes.
 */
#include "ui/DialogLook.h"

#include "ui/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextOption>

#include <algorithm>

namespace clipvane {

QFont emphasisFont(const QFont& font)
{
    QFont emphasis = font;
    // A font sized in pixels keeps pixel units, while a point size is scaled and then truncated to
    // whole points, so 9 pt becomes 10 pt (10.8 truncated).
    if (emphasis.pixelSize() > 0)
        emphasis.setPixelSize(int(emphasis.pixelSize() * 1.2));
    else
        emphasis.setPointSizeF(double(int(emphasis.pointSizeF() * 1.2)));
    emphasis.setWeight(QFont::DemiBold);
    return emphasis;
}

namespace {

// Tab stops that hold the lines shown: at least the usual 80 and 138 dialog units, further
// out where a category name or a time is wider than its column, so each line reads as
// category, time and share in three columns.
void fitStatisticsTabs(QPlainTextEdit* edit, int firstLeast, int secondLeast)
{
    const QFontMetrics metrics(edit->font());
    // Each measured field gets one space's width added, so its text never touches the next column.
    const int gap = metrics.horizontalAdvance(QLatin1Char(' '));
    int nameWidth = 0;
    int timeWidth = 0;
    const QStringList lines = edit->toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Lines with no tab are skipped, and only lines with at least two tabs have their middle
        // field measured as a time.
        if (fields.size() < 2)
            continue;
        nameWidth = std::max(nameWidth, metrics.horizontalAdvance(fields.at(0)) + gap);
        if (fields.size() > 2)
            timeWidth = std::max(timeWidth, metrics.horizontalAdvance(fields.at(1)) + gap);
    }
    const int first = std::max(firstLeast, nameWidth);
    // The second stop keeps at least the usual gap between the columns. With 120 and 207 px as the
    // least stops and names 150 px wide, the first stop is at 150 and the second at 150 plus the
    // larger of 87 and the time width.
    const int second = first + std::max(secondLeast - firstLeast, timeWidth);
    QTextOption option = edit->document()->defaultTextOption();
    const QList<QTextOption::Tab> tabs = {QTextOption::Tab(first, QTextOption::LeftTab),
                                          QTextOption::Tab(second, QTextOption::LeftTab)};
    // Returning when the stops are equal means the document's option is not set again on every
    // text change.
    if (option.tabs() == tabs)
        return;
    option.setTabs(tabs);
    edit->document()->setDefaultTextOption(option);
}

} // namespace

void setUpStatisticsEdit(QPlainTextEdit* edit, const DialogUnits& units)
{
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    const int firstLeast = units.toPixelsX(80);
    const int secondLeast = units.toPixelsX(138);
    fitStatisticsTabs(edit, firstLeast, secondLeast);
    // The stops are refitted after every text change, so they follow the lines currently shown.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, firstLeast, secondLeast] {
        fitStatisticsTabs(edit, firstLeast, secondLeast);
    });
}

} // namespace clipvane
