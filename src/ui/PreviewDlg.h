#pragma once
// PreviewDlg: the loop played as the panel will play it ("Přehrát" in the project
// dialog). The panel's screen shows the frames in the panel's shape; below it the loop's
// timeline with a cursor, the entry on the screen, the time in the entry and in the loop,
// and the controls: previous and next entry, play and pause, the speeds 1x to 8x, and the
// panel's size. Space plays or pauses, Left and Right go to the previous and next entry,
// Escape closes.
//
// The window only routes: the LoopPlayer decides what is shown when and draws the frames
// on its own thread, so the window never waits for a decoder. The panel size a person
// types is kept for the rest of the run (an empty text goes back to the loop's own).

#include "playback/LoopPlayback.h"
#include "playback/LoopPlayer.h"
#include "report/LoopReport.h"
#include "ui/Anchors.h"
#include "ui/MyCDialog.h"

#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace clipvane {

class LoopTimelineView;
class PanelFrameView;

class PreviewDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control {
        Close = 2,
        Screen = 1001,
        Timeline = 1002,
        EntryName = 1003,
        Times = 1004,
        Previous = 1005,
        PlayPause = 1006,
        Next = 1007,
        Speed1 = 1008, // toggle buttons 1008..1011: 1x, 2x, 4x, 8x
        PanelSize = 1012,
    };
    static const DialogDesc& templateDesc();

    // `report` is the same loop's, for its timeline; without it a simpler one is drawn.
    PreviewDlg(LoopPlayback playback, std::optional<LoopReport> report, const QString& programName,
               QWidget* parent = nullptr);
    ~PreviewDlg() override;

    LoopPlayer& player() { return *m_player; }
    // The size the frames are drawn for: the typed one, else the loop's most common.
    QSize panelSize() const;

    // The panel size typed in this run; empty when none.
    static QSize typedPanelSize();
    static void forgetTypedPanelSize();

protected:
    void onInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void togglePlay();
    void applyPanelSizeText();
    void showPosition(double seconds);
    void showPlaying(bool playing);

    std::unique_ptr<LoopPlayer> m_player;
    QPointer<PanelFrameView> m_screen;
    QPointer<LoopTimelineView> m_timeline;
    std::optional<LoopReport> m_report;
    AnchoredControls m_anchors;
};

} // namespace clipvane
