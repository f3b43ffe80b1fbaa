/*
 * Sets up an FFmpeg scaler to convert with the colour matrix and range a decoded frame declares,
 * keeping the scaler's other colour settings.
 */
#include "library/FfmpegSupport.h"

namespace clipvane::ffmpeg {

void useDeclaredColours(SwsContext* scaler, const AVFrame* frame)
{
    int* inverseTable = nullptr;
    int* table = nullptr;
    int sourceRange = 0;
    int targetRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    // When the current details cannot be read, the scaler is left as it was.
    if (sws_getColorspaceDetails(scaler, &inverseTable, &sourceRange, &table, &targetRange,
                                 &brightness, &contrast, &saturation) < 0)
        return;
    const int* coefficients = inverseTable;
    // Only values the frame declares replace the scaler's own; unspecified values keep the current
    // ones.
    if (frame->colorspace != AVCOL_SPC_UNSPECIFIED)
        coefficients = sws_getCoefficients(frame->colorspace);
    if (frame->color_range != AVCOL_RANGE_UNSPECIFIED)
        sourceRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler, coefficients, sourceRange, table, targetRange, brightness,
                             contrast, saturation);
}

} // namespace clipvane::ffmpeg
