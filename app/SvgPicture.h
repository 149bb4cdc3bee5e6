// Draws our own SVG pictures with QPainter. Qt's SVG module is not part of qt6-base, so this
// reads the small subset our pictures use: svg (viewBox), g, rect, circle, ellipse, line,
// polyline, polygon and path (M L H V C Q Z, absolute and relative); fill, stroke,
// stroke-width, stroke-linecap, stroke-linejoin, opacity, fill-opacity, stroke-opacity, with
// colours as #rgb, #rrggbb, names, "none" or "currentColor". Anything else is ignored.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

class QPainter;
class QRectF;

namespace tessaly {

// Paints the picture into target, its viewBox scaled to fit; false when it cannot be read.
bool PaintSvg(const QByteArray& svg, QPainter& painter, const QRectF& target,
              const QColor& currentColor);

// The picture from a file or resource at the given size; a null pixmap when it cannot be read.
QPixmap SvgPixmap(const QString& fileName, QSize size, const QColor& currentColor);

} // namespace tessaly
