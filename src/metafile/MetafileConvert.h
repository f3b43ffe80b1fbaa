#pragma once
// The conversions of the metafile helper: one WMF or EMF file's bytes drawn into pixels
// on a white page. They run only in clipvane-metafile, a process of its own that ends
// right after, so what the C converters allocate is not released on their early returns.

#include <QByteArray>
#include <QImage>

namespace clipvane::metafile {

// A WMF drawn by libwmf's own raster device (its SVG output would round every colour to
// the nearest named SVG colour). Null when the file is not a WMF that can be drawn or its
// picture is beyond the bound of pictures.
QImage drawWmf(QByteArray data);

// An EMF turned into SVG by libemf2svg and drawn by Qt. `keepTexts` is false where Qt
// cannot lay out text (no GUI application): texts are then left out. Null when the file
// is not an EMF that can be drawn or its picture is beyond the bound of pictures.
QImage drawEmf(QByteArray data, bool keepTexts);

// The SVG without its text elements.
QByteArray withoutTexts(const QByteArray& svg);

} // namespace clipvane::metafile
