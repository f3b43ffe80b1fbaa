#pragma once
// Windows-1250, the single-byte code page of the panel's script and of the older text
// files. Decoding maps every byte to one character (the five bytes the code page leaves
// undefined map to U+0081.. like the platform's own conversion); encoding writes "?" for
// a character the code page lacks, one "?" per character (a surrogate pair is one).

#include <QByteArray>
#include <QString>

namespace clipvane {

QString fromCp1250(QByteArrayView bytes);
QByteArray toCp1250(QStringView text);

} // namespace clipvane
