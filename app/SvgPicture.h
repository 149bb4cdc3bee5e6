// Our SVG pictures through Qt's SVG module, drawn sharp at the screen's pixel ratio.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace tessaly {

// The picture from a file or resource, its viewBox fitted into size (in device-independent
// pixels) at the given pixel ratio; "currentColor" in it takes currentColor when that is valid.
// A null pixmap when it cannot be read.
QPixmap SvgPixmap(const QString& fileName, QSize size, const QColor& currentColor,
                  qreal pixelRatio = 1.0);

} // namespace tessaly
