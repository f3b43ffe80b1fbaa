#pragma once
// The three small settings dialogs: ConfigDlg (the data and programs folders and the
// highlight age), ParametryDlg (the defaults of new projects) and SetDlg (one whole number
// for the project editor's value buttons). All three work through their bindings only:
// the first two edit the configuration record they are given while the user types.

#include "library/Config.h"
#include "ui/MyCDialog.h"

#include <functional>
#include <optional>

namespace clipvane {

// Asks the user for a folder; returns its full path, or an empty text when cancelled.
using FolderPicker = std::function<QString(QWidget* parent, const QString& title)>;

// The desktop's folder browser, starting at the top of the folder hierarchy.
QString pickFolderWithBrowser(QWidget* parent, const QString& title);

class ConfigDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control {
        DataEdit = 2027,
        ProgEdit = 2028,
        PickData = 1147,
        PickProg = 1148,
        HighlightDays = 1048,
    };
    static const DialogDesc& templateDesc();

    ConfigDlg(ConfigTAG& config, QWidget* parent = nullptr);

    // How "Vybrat" asks for a folder; the desktop's folder browser unless replaced.
    FolderPicker pickFolder = pickFolderWithBrowser;

protected:
    void onInitDialog() override;

private:
    void pick(int button);

    ConfigTAG& m_config;
};

class ParametryDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control {
        FillMode = 1028,
        Repeat = 1029,
        PictureTime = 1034,
    };
    static const DialogDesc& templateDesc();

    ParametryDlg(ConfigTAG& config, QWidget* parent = nullptr);

protected:
    void onInitDialog() override;

private:
    ConfigTAG& m_config;
};

class SetDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control {
        Prompt = 1034,
        Value = 1033,
    };
    static const DialogDesc& templateDesc();

    explicit SetDlg(QWidget* parent = nullptr);

    qint32 value = 0;
    std::optional<QString> prompt;
    // The values the edit accepts; both 0 for any.
    qint32 minimum = 0;
    qint32 maximum = 0;

protected:
    void onInitDialog() override;
};

} // namespace clipvane
