#pragma once
// Anchors: how the controls of a dialog built from a template follow the window when it
// grows beyond its base size.
//
// Each control keeps its base rectangle (where it stands at the base size) and an anchor
// per direction: across it stays, widens with the growth, or moves with the right edge;
// down it stays, lengthens, moves with the bottom edge, or does either by half of the
// growth where two halves of a window share it. Lists take the room; buttons and fields
// keep their sizes and their places beside their neighbours.
//
// A window whose template is too large for a small screen gets a second table: where each
// control stands at the window's least size (PlacedControl), from which it follows the
// window the same way.

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <span>

class QWidget;

namespace clipvane {

class DialogTemplate;

enum class Across { Keep, Widen, Move, HalfMove, HalfWiden, HalfMoveHalfWiden };
enum class Down { Keep, Lengthen, HalfMove, HalfLengthen, HalfMoveHalfLengthen, Move };

struct Anchor {
    Across across = Across::Keep;
    Down down = Down::Keep;
};

// Where a control of a template stands at its window's least size, in dialog units of
// the template, and how it follows the window from there.
struct PlacedControl {
    int x, y, width, height;
    Anchor anchor;
};

// Where a control of base rectangle `base` goes when the window is `grown` larger than
// its base size (negative growth counts as none).
[[nodiscard]] QRect anchored(const QRect& base, const Anchor& anchor, QSize grown);

// The controls of one window with their base rectangles and anchors.
class AnchoredControls {
public:
    // Takes `widget`'s present geometry as its base (or `base` when given).
    void add(QWidget* widget, Anchor anchor);
    void add(QWidget* widget, Anchor anchor, const QRect& base);
    // Adds the controls of `dialogTemplate` with the anchors of the same template order
    // (the shorter of the two decides), each at its present geometry.
    void add(const DialogTemplate& dialogTemplate, std::span<const Anchor> anchors);
    // Moves the controls of `dialogTemplate` to their places of the same template order
    // (the shorter of the two decides), shifted by `offset` pixels, and adds each with
    // that place as its base. A drop list or combo box keeps the height of its closed
    // box: its template height is that of its open list.
    void addPlaced(const DialogTemplate& dialogTemplate, std::span<const PlacedControl> places,
                   QPoint offset = {});

    // The window's base size: the size at which every control stands at its base.
    void setBaseSize(QSize size) { m_baseSize = size; }
    [[nodiscard]] QSize baseSize() const { return m_baseSize; }

    // Places every control for a window of `windowSize`.
    void place(QSize windowSize) const;

private:
    struct Entry {
        QPointer<QWidget> widget;
        Anchor anchor;
        QRect base;
    };
    QList<Entry> m_entries;
    QSize m_baseSize;
};

// Lets the dialog `window` be resized by the user from `least` upwards: a window of its
// own with a maximize box (no minimize box: it is modal), at least and at first `least`
// large.
void makeResizable(QWidget* window, QSize least);

} // namespace clipvane
