#include "ui/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QLatin1String>

#include <algorithm>

namespace clipvane {
namespace {

// value * numerator / denominator rounded to the nearest integer, halves away from zero.
int scaleRounded(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    const long long result =
        product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return static_cast<int>(result);
}

} // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The average width of the 52 Latin letters, rounded; the same measure a dialog
    // template's units were designed against.
    const int letters = metrics.horizontalAdvance(
        QLatin1String("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    m_baseWidth = std::max(1, (letters / 26 + 1) / 2);
    m_baseHeight = std::max(1, metrics.height());
}

DialogUnits::DialogUnits(int baseWidth, int baseHeight)
    : m_baseWidth(std::max(1, baseWidth)), m_baseHeight(std::max(1, baseHeight))
{
}

int DialogUnits::toPixelsX(int units) const
{
    return scaleRounded(units, m_baseWidth, 4);
}

int DialogUnits::toPixelsY(int units) const
{
    return scaleRounded(units, m_baseHeight, 8);
}

QSize DialogUnits::toPixels(const QSize& units) const
{
    return {toPixelsX(units.width()), toPixelsY(units.height())};
}

QRect DialogUnits::toPixels(const QRect& units) const
{
    return {toPixelsX(units.x()), toPixelsY(units.y()), toPixelsX(units.width()),
            toPixelsY(units.height())};
}

} // namespace clipvane
