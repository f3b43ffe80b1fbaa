#pragma once
// SouborDlg: the properties of one library file that the user types — a description, a
// category, and an optional program block of panel commands run before and after the
// file is shown. The dialog edits `record`, a copy of the selected file's entry; the
// caller takes it over on "Uložit" (see FilePropertiesCommand.h), while the dialog is
// still open, so that a record that cannot be written loses nothing the user typed.

#include "library/FileProps.h"
#include "ui/MyCDialog.h"

#include <functional>

namespace clipvane {

class SouborDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control {
        Description = 1004,
        Category = 1005,
        FileName = 1006,
        Program = 1038,
        Before = 1039,
        After = 1040,
    };
    static const DialogDesc& templateDesc();

    explicit SouborDlg(QWidget* parent = nullptr);

    FileInfoTAG record;
    // Takes `record` over when "Uložit" is pressed; the dialog closes only when it returns
    // true (without it, "Uložit" always closes).
    std::function<bool(const FileInfoTAG& record)> takeOver;

    void accept() override;

protected:
    void onInitDialog() override;
    void onBoundChange(int ctrlId) override;
};

} // namespace clipvane
