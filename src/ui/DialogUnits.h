#pragma once
// DialogUnits: converts the dialog units of a control table into pixels for a given
// dialog font. A horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its character height; each coordinate and extent is
// scaled on its own and rounded to the nearest pixel.

#include <QRect>
#include <QSize>

class QFont;

namespace clipvane {

class DialogUnits {
public:
    // Base units (average character width, character height) measured from `font`.
    explicit DialogUnits(const QFont& font);
    // Base units given directly, in pixels.
    DialogUnits(int baseWidth, int baseHeight);

    int baseWidth() const { return m_baseWidth; }
    int baseHeight() const { return m_baseHeight; }

    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    QSize toPixels(const QSize& units) const;
    // x, y, width and height are each scaled on their own.
    QRect toPixels(const QRect& units) const;

private:
    int m_baseWidth;
    int m_baseHeight;
};

} // namespace clipvane
