#include "metafile/MetafileConvert.h"

#include "library/MetafileHelper.h"

#include <QPainter>
#include <QSize>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

namespace clipvane::metafile {

namespace {

// The picture size of an EMF from its header: the frame (in 0.01 mm) at the resolution
// of the reference device the file was made on, or else the inclusive bounds in pixels.
QSize emfSize(const QByteArray& data)
{
    if (data.size() < 88)
        return QSize();
    const auto at = [&data](int offset) {
        return qFromLittleEndian<qint32>(data.constData() + offset);
    };
    if (at(0) != 1 || at(40) != 0x464D4520) // EMR_HEADER, " EMF"
        return QSize();
    // EMR_HEADER: bounds (left, top, right, bottom) at 8, frame at 24, reference
    // device size in pixels at 72 and in millimetres at 80.
    const qint64 frameWidth = qint64(at(32)) - at(24);
    const qint64 frameHeight = qint64(at(36)) - at(28);
    const qint32 devicePixelsX = at(72);
    const qint32 devicePixelsY = at(76);
    const qint32 deviceMillimetresX = at(80);
    const qint32 deviceMillimetresY = at(84);
    if (frameWidth > 0 && frameHeight > 0 && devicePixelsX > 0 && devicePixelsY > 0 &&
        deviceMillimetresX > 0 && deviceMillimetresY > 0) {
        const double width = frameWidth / 100.0 * devicePixelsX / deviceMillimetresX;
        const double height = frameHeight / 100.0 * devicePixelsY / deviceMillimetresY;
        if (width >= 1 && height >= 1 && width < 1e6 && height < 1e6)
            return QSize(int(std::lround(width)), int(std::lround(height)));
    }
    const qint64 boundsWidth = qint64(at(16)) - at(8) + 1;
    const qint64 boundsHeight = qint64(at(20)) - at(12) + 1;
    if (boundsWidth > 0 && boundsHeight > 0 && boundsWidth < 1000000 && boundsHeight < 1000000)
        return QSize(int(boundsWidth), int(boundsHeight));
    return QSize();
}

} // namespace

QImage drawWmf(QByteArray data)
{
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_gd_function;
    wmfAPI* api = nullptr;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None)
        return QImage();
    wmfD_Rect bounds{};
    unsigned int width = 0;
    unsigned int height = 0;
    if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(data.data()), long(data.size())) !=
            wmf_E_None ||
        wmf_scan(api, 0, &bounds) != wmf_E_None ||
        wmf_display_size(api, &width, &height, kMetafileDpi, kMetafileDpi) != wmf_E_None ||
        !metafileFitsPictureLimit(width, height))
        return QImage();
    wmf_gd_t* device = WMF_GD_GetData(api);
    device->type = wmf_gd_image;
    device->bbox = bounds;
    device->width = width;
    device->height = height;
    if (wmf_play(api, 0, &bounds) != wmf_E_None || !device->gd_image)
        return QImage();
    const int* pixels = wmf_gd_image_pixels(device->gd_image);
    if (!pixels)
        return QImage();
    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    // gd keeps 7 bits of transparency (0 = opaque) above the colour; the page is white.
    // RGB32 rows of a width in whole pixels carry no padding.
    quint32* target = reinterpret_cast<quint32*>(image.bits());
    for (qsizetype i = 0, count = qsizetype(width) * height; i < count; ++i) {
        const quint32 pixel = quint32(pixels[i]);
        const quint32 transparency = (pixel >> 24) & 0x7F;
        const auto blend = [transparency](quint32 channel) {
            return (channel * (127 - transparency) + 255 * transparency) / 127;
        };
        target[i] = 0xFF000000u | blend((pixel >> 16) & 0xFF) << 16 |
                    blend((pixel >> 8) & 0xFF) << 8 | blend(pixel & 0xFF);
    }
    return image;
}

QImage drawEmf(QByteArray data, bool keepTexts)
{
    const QSize size = emfSize(data);
    if (size.isEmpty() || !metafileFitsPictureLimit(size.width(), size.height()))
        return QImage();
    generatorOptions options;
    std::memset(&options, 0, sizeof options);
    options.nameSpace = const_cast<char*>("");
    options.emfplus = true;
    options.svgDelimiter = true;
    char* text = nullptr;
    size_t length = 0;
    const int converted = emf2svg(data.data(), size_t(data.size()), &text, &length, &options);
    QByteArray svg;
    if (converted == 1 && text && length > 0)
        svg = QByteArray(text, qsizetype(length));
    std::free(text);
    data = QByteArray();
    if (svg.isEmpty())
        return QImage();

    // The SVG can be far larger than the file (a million line records); parsing and
    // drawing it are bounded by this process's memory ceiling and the caller's deadline.
    QSvgRenderer renderer(keepTexts ? svg : withoutTexts(svg));
    svg = QByteArray();
    if (!renderer.isValid())
        return QImage();
    // A metafile draws on a page: white where it draws nothing.
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return image;
}

QByteArray withoutTexts(const QByteArray& svg)
{
    QXmlStreamReader reader(svg);
    QByteArray filtered;
    QXmlStreamWriter writer(&filtered);
    int skipDepth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            return QByteArray();
        if (skipDepth > 0) {
            if (reader.isStartElement())
                ++skipDepth;
            else if (reader.isEndElement())
                --skipDepth;
            continue;
        }
        if (reader.isStartElement() && reader.name() == QLatin1String("text")) {
            skipDepth = 1;
            continue;
        }
        writer.writeCurrentToken(reader);
    }
    return filtered;
}

} // namespace clipvane::metafile
