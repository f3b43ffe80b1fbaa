/*
 * Builds the loop preview window from a fixed dialog description, whose Screen and Timeline
 * entries become custom views, and wires the buttons, keys and panel size field to a LoopPlayer it
 * owns. The player's frame, position and playing signals update the screen, the timeline, two
 * labels and the play button. The screen's frame size and the timeline's jumps go back to the
 * player. onInitDialog fills the views from the playback. A panel size typed here lasts for the
 * rest of the run and takes precedence over the playback's own size.
 */
#include "ui/PreviewDlg.h"

#include "library/FileProps.h"
#include "ui/PreviewViews.h"
#include "ui/ScreenPlacement.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace clipvane {
namespace {

using CK = ControlKind;
namespace CS = ControlStyle;

// The four speed buttons take consecutive numbers from Speed1, and the static caption label has
// number -1.
constexpr ControlDesc kPreviewControls[] = {
    {PreviewDlg::Screen, CK::Custom, u"", 7, 7, 466, 250},
    {PreviewDlg::Timeline, CK::Custom, u"", 7, 261, 466, 30, CS::NoTabStop},
    {PreviewDlg::EntryName, CK::Label, u"", 7, 295, 466, 8, CS::EndEllipsis},
    {PreviewDlg::Times, CK::Label, u"", 7, 306, 466, 8},
    {PreviewDlg::Previous, CK::PushButton, u"Předchozí", 7, 318, 50, 16},
    {PreviewDlg::PlayPause, CK::PushButton, u"Přehrát", 60, 318, 58, 16},
    {PreviewDlg::Next, CK::PushButton, u"Další", 121, 318, 50, 16},
    {PreviewDlg::Speed1, CK::ToggleButton, u"1×", 180, 318, 22, 16},
    {PreviewDlg::Speed1 + 1, CK::ToggleButton, u"2×", 204, 318, 22, 16},
    {PreviewDlg::Speed1 + 2, CK::ToggleButton, u"4×", 228, 318, 22, 16},
    {PreviewDlg::Speed1 + 3, CK::ToggleButton, u"8×", 252, 318, 22, 16},
    {-1, CK::Label, u"Rozměr panelu", 284, 322, 52, 8},
    {PreviewDlg::PanelSize, CK::Edit, u"", 338, 319, 66, 14},
    {PreviewDlg::Close, CK::PushButton, u"Zavřít", 423, 318, 50, 16},
};

// The description's width and height also give the window's least size in the constructor.
constexpr DialogDesc kPreviewDesc{160, u"Náhled smyčky", 480, 341, u"MS Shell Dlg",
                                  8,   kPreviewControls};

// The screen takes the room both ways; the rows below it keep their height and move with
// the bottom edge, the names widen, the close button keeps to the right edge.
constexpr Anchor kPreviewAnchors[] = {
    {Across::Widen, Down::Lengthen}, // screen
    {Across::Widen, Down::Move},     // timeline
    {Across::Widen, Down::Move},     // entry
    {Across::Widen, Down::Move},     // times
    {Across::Keep, Down::Move},      // previous
    {Across::Keep, Down::Move},      // play
    {Across::Keep, Down::Move},      // next
    {Across::Keep, Down::Move},      // 1x
    {Across::Keep, Down::Move},      // 2x
    {Across::Keep, Down::Move},      // 4x
    {Across::Keep, Down::Move},      // 8x
    {Across::Keep, Down::Move},      // "Rozměr panelu"
    {Across::Keep, Down::Move},      // panel size
    {Across::Move, Down::Move},      // "Zavřít"
};
// Anchors pair with controls by position, so a new control needs an anchor at the same index.
static_assert(std::size(kPreviewAnchors) == std::size(kPreviewControls),
              "every control of the preview window has its anchor");

// The panel size typed in this run of the application.
QSize& typedSize()
{
    // A function-local static, shared by every preview window of the process; an empty size means
    // nothing is typed.
    static QSize size;
    return size;
}

// Handed to MyCDialog as the view factory: only Screen and Timeline get a custom view, and every
// other number gets null.
QWidget* makeView(const ControlDesc& desc, QWidget* dialog)
{
    if (desc.number == PreviewDlg::Screen)
        return new PanelFrameView(dialog);
    if (desc.number == PreviewDlg::Timeline)
        return new LoopTimelineView(dialog);
    return nullptr;
}

} // namespace

const DialogDesc& PreviewDlg::templateDesc()
{
    return kPreviewDesc;
}

QSize PreviewDlg::typedPanelSize()
{
    return typedSize();
}

void PreviewDlg::forgetTypedPanelSize()
{
    typedSize() = QSize();
}

PreviewDlg::PreviewDlg(LoopPlayback playback, std::optional<LoopReport> report,
                       const QString& programName, QWidget* parent)
    : MyCDialog(kPreviewDesc, parent, &makeView), m_report(std::move(report))
{
    captionText = QStringLiteral("Náhled smyčky – ") + programName;
    m_screen = control<PanelFrameView>(Screen);
    m_timeline = control<LoopTimelineView>(Timeline);
    // The player takes over the playback; the views read it through the player from then on.
    m_player = std::make_unique<LoopPlayer>(std::move(playback));

    m_anchors.add(dialogTemplate(), kPreviewAnchors);
    // The description's size converted to pixels is both the anchors' base and the least size the
    // window can shrink to.
    const QSize least =
        dialogTemplate().units().toPixels(QSize(kPreviewDesc.width, kPreviewDesc.height));
    m_anchors.setBaseSize(least);
    makeResizable(this, least);
    keepOnScreen(this);

    // The keys belong to the screen: a button that took the focus would take Space too.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
    }
    auto* speeds = new QButtonGroup(this);
    // Each speed button's id is its kSpeeds value, so idClicked hands the speed straight to the
    // player; button Speed1 + k pairs with kSpeeds[k].
    for (int k = 0; k < int(std::size(LoopPlayer::kSpeeds)); ++k) {
        auto* button = control<QPushButton>(Speed1 + k);
        speeds->addButton(button, LoopPlayer::kSpeeds[k]);
    }
    // 1× starts checked; the button group keeps only one speed checked at a time.
    control<QPushButton>(Speed1)->setChecked(true);
    connect(speeds, &QButtonGroup::idClicked, this,
            [this](int speed) { m_player->setSpeed(speed); });

    LoopPlayer* player = m_player.get();
    connect(control<QPushButton>(PlayPause), &QPushButton::clicked, this, [this] { togglePlay(); });
    connect(control<QPushButton>(Previous), &QPushButton::clicked, player,
            &LoopPlayer::previousEntry);
    connect(control<QPushButton>(Next), &QPushButton::clicked, player, &LoopPlayer::nextEntry);
    connect(player, &LoopPlayer::frameChanged, m_screen, &PanelFrameView::setFrame);
    connect(player, &LoopPlayer::positionChanged, this, [this](double t) { showPosition(t); });
    connect(player, &LoopPlayer::playingChanged, this, [this](bool on) { showPlaying(on); });
    // The screen reports the size it draws frames at, and the player renders frames at that size.
    connect(m_screen, &PanelFrameView::frameSizeChanged, player, &LoopPlayer::setFrameSize);
    connect(m_timeline, &LoopTimelineView::jumpRequested, player, &LoopPlayer::seek);
    connect(control<QLineEdit>(PanelSize), &QLineEdit::editingFinished, this,
            [this] { applyPanelSizeText(); });
}

PreviewDlg::~PreviewDlg()
{
    // The player's worker ends before the views its frames go to.
    m_player.reset();
}

QSize PreviewDlg::panelSize() const
{
    // A typed size wins; with nothing typed, the playback's own panel size is used.
    return typedSize().isEmpty() ? m_player->playback().panelSize : typedSize();
}

void PreviewDlg::onInitDialog()
{
    m_timeline->setPlayback(&m_player->playback(), m_report);
    m_screen->setPanelSize(panelSize());
    m_screen->setFrame(m_player->frame());
    control<QLineEdit>(PanelSize)->setText(panelSizeText(panelSize()));
    // An empty playback disables all playing controls and the timeline, while the size field and
    // Close stay usable.
    const bool playable = !m_player->playback().isEmpty();
    for (const int number :
         {int(Previous), int(PlayPause), int(Next), Speed1 + 0, Speed1 + 1, Speed1 + 2, Speed1 + 3})
        control(number)->setEnabled(playable);
    m_timeline->setEnabled(playable);
    showPosition(m_player->position());
    showPlaying(false);
}

void PreviewDlg::togglePlay()
{
    if (m_player->isPlaying())
        m_player->pause();
    else
        m_player->play();
}

void PreviewDlg::applyPanelSizeText()
{
    auto* edit = control<QLineEdit>(PanelSize);
    const QString text = edit->text().trimmed();
    // Clearing the field forgets the typed size, and a text that does not parse keeps the earlier
    // typed size.
    if (text.isEmpty()) {
        typedSize() = QSize();
    } else if (const std::optional<QSize> typed = parsePanelSize(text)) {
        typedSize() = *typed;
    }
    // A text that is no size gives way to the size in force.
    edit->setText(panelSizeText(panelSize()));
    // The screen follows the size now in force, whichever source it came from.
    m_screen->setPanelSize(panelSize());
}

void PreviewDlg::showPosition(double seconds)
{
    m_timeline->setPosition(seconds);
    const LoopPlayback& playback = m_player->playback();
    // A negative entry means there is no entry to show, and the times label is then cleared.
    const int entry = playback.entryAt(seconds);
    QString name;
    QString times;
    if (entry >= 0) {
        const PlaybackEntry& shown = playback.entries.at(entry);
        // The loop's entry count is the last entry's loopIndex plus one; e.g. a last loopIndex of
        // 4 gives "z 5".
        const int loopEntries = playback.entries.last().loopIndex + 1;
        const QString what = shown.kind == PlaybackKind::Wait
                                 ? QStringLiteral("čekání (doplnění smyčky)")
                                 : printableKey(shown.key);
        name = QStringLiteral("Položka %1 z %2: %3")
                   .arg(shown.loopIndex + 1)
                   .arg(loopEntries)
                   .arg(what);
        times = QStringLiteral("V položce %1 z %2      Ve smyčce %3 z %4")
                    .arg(playbackTimeText(seconds - shown.start), playbackTimeText(shown.length),
                         playbackTimeText(seconds), playbackTimeText(playback.length));
    } else {
        name = QStringLiteral("Smyčka nemá žádnou délku.");
    }
    auto* nameLabel = control<QLabel>(EntryName);
    // Texts are set only when they change, so a position update that alters nothing leaves the
    // labels untouched.
    if (nameLabel->text() != name)
        nameLabel->setText(name);
    auto* timesLabel = control<QLabel>(Times);
    if (timesLabel->text() != times)
        timesLabel->setText(times);
}

void PreviewDlg::showPlaying(bool playing)
{
    control<QPushButton>(PlayPause)->setText(playing ? QStringLiteral("Pozastavit")
                                                     : QStringLiteral("Přehrát"));
}

void PreviewDlg::keyPressEvent(QKeyEvent* event)
{
    // Only keys without modifiers, or from the keypad, are handled here; all others go to the base
    // dialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Space:
            togglePlay();
            return;
        case Qt::Key_Left:
            m_player->previousEntry();
            return;
        case Qt::Key_Right:
            m_player->nextEntry();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter ends typing the panel size; it never closes the window.
            if (focusWidget() == control(PanelSize))
                m_screen->setFocus();
            // Enter and Return are consumed in every case, so the base dialog never sees them.
            return;
        default:
            break;
        }
    }
    MyCDialog::keyPressEvent(event);
}

void PreviewDlg::resizeEvent(QResizeEvent* event)
{
    MyCDialog::resizeEvent(event);
    // The anchors move and stretch the controls against the new size, measured from the base size.
    m_anchors.place(size());
}

void PreviewDlg::hideEvent(QHideEvent* event)
{
    // Closed while playing: nothing goes on playing behind the project dialog.
    m_player->pause();
    MyCDialog::hideEvent(event);
}

} // namespace clipvane
