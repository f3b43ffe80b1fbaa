#pragma once
// ReportDlg: the report of a generated loop ("Přehled smyčky"), opened from the project
// dialog. On top the loop as a timeline and the shares of the items and categories as
// bars; choosing an item in its table shows its gaps. Three tables show what the loop
// gives each item (plays, share of the screen time, plays per hour and day, spacing of
// its repetitions), each category and each exclusive group; groups that cannot be kept
// apart, or were not, are marked in the pink of the loop list. "Exportovat" saves the
// statement for advertisers as PDF (the whole loop, or the category chosen under "Výpis
// pro:", which the pictures then show) or the three tables as CSV for a spreadsheet.
//
// The dialog only shows a LoopReport computed by the core, through the same cell texts
// as the command line, so both give the same digits. The dialog may be made larger than
// its template: the tables take the room.

#include "report/LoopReport.h"
#include "report/LoopStatement.h"
#include "ui/Anchors.h"
#include "ui/MyCDialog.h"

#include <QString>

#include <functional>
#include <optional>

namespace clipvane {

// Asks the user where to save a file; an empty text when the user cancels. The
// application asks with the desktop's save-file dialog; tests answer on their own.
using SaveFileChooser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& suggestedPath)>;

class ReportDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control {
        Close = 1,
        Heading = 1001,
        ItemList = 1002,
        CategoryList = 1003,
        GroupList = 1004,
        Export = 1005,
        Timeline = 1006,
        ItemBars = 1007,
        CategoryBars = 1008,
        GapsHeading = 1009,
        Gaps = 1010,
        Scope = 1011,
    };
    static const DialogDesc& templateDesc();

    // `suggestedPath` is offered by the save-file dialog. Messages go to `prompt`
    // (message boxes on the dialog when null).
    ReportDlg(const LoopReport& report, const QString& suggestedPath, UserPrompt* prompt = nullptr,
              QWidget* parent = nullptr);

    void setSaveFileChooser(SaveFileChooser chooser) { m_chooseSaveFile = std::move(chooser); }
    // The program the statement names; made now unless set.
    void setStatementHeader(const StatementHeader& header) { m_header = header; }
    const LoopReport& report() const { return m_report; }

    // "Exportovat": asks for a file and writes into it atomically the three tables as CSV
    // when its name ends in ".csv", else the statement as PDF; a file that cannot be
    // written is reported and any old file stays as it was.
    void exportReport();

protected:
    void onInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QString> chosenCategory() const;
    void showScope();
    void showGaps(int row);

    LoopReport m_report;
    StatementHeader m_header;
    QString m_suggestedPath;
    SaveFileChooser m_chooseSaveFile;
    AnchoredControls m_anchors;
};

} // namespace clipvane
