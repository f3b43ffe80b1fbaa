#pragma once
// ReportDlg: the report of a generated loop ("Přehled smyčky"), opened from the project
// dialog. Three tables show what the loop gives each item (plays, share of the screen
// time, plays per hour and day, spacing of its repetitions), each category and each
// exclusive group; groups that cannot be kept apart, or were not, are marked in the pink
// of the loop list. "Exportovat" saves its three tables as CSV for a spreadsheet.
//
// The dialog only shows a LoopReport computed by the core, through the same cell texts
// as the command line, so both give the same digits. The dialog may be made larger than
// its template: the tables take the room.

#include "model/LoopReport.h"
#include "ui/Anchors.h"
#include "ui/MyCDialog.h"

#include <QString>

#include <functional>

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
    };
    static const DialogDesc& templateDesc();

    // `suggestedCsvPath` is offered by the save-file dialog. Messages go to `prompt`
    // (message boxes on the dialog when null).
    ReportDlg(const LoopReport& report, const QString& suggestedCsvPath,
              UserPrompt* prompt = nullptr, QWidget* parent = nullptr);

    void setSaveFileChooser(SaveFileChooser chooser) { m_chooseSaveFile = std::move(chooser); }
    const LoopReport& report() const { return m_report; }

    // "Exportovat": asks for a file and writes the three tables as CSV into it atomically;
    // a file that cannot be written is reported and any old file stays as it was.
    void exportCsv();

protected:
    void onInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    LoopReport m_report;
    QString m_suggestedCsvPath;
    SaveFileChooser m_chooseSaveFile;
    AnchoredControls m_anchors;
};

} // namespace clipvane
