#pragma once
// SouborDlg: the properties of one library file that the user types — a description, a
// category, and an optional program block of panel commands run before and after the
// file is shown. The dialog edits `record`, a copy of the selected file's entry; the
// caller takes it over after "Uložit" (see FilePropertiesCommand.h).

#include "library/FileProps.h"
#include "ui/MyCDialog.h"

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

protected:
    void onInitDialog() override;
    void onBoundChange(int ctrlId) override;
};

} // namespace clipvane
