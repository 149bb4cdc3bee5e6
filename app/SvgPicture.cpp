/*
 * Draws an SVG file into a transparent pixmap, replacing the colour word in its text before the
 * renderer parses it; a failed load or an empty size gives a null pixmap.
 */
#include "app/SvgPicture.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace tessaly {

QPixmap SvgPixmap(const QString& fileName, QSize size, const QColor& currentColor,
                  qreal pixelRatio) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || size.isEmpty())
        return {};
    QByteArray svg = file.readAll();
    // One picture serves every state of a button: its colour is filled in here.
    if (currentColor.isValid())
        svg.replace("currentColor", currentColor.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    // Real pixels: a 32 by 32 size at ratio 1.5 makes 48 by 48.
    QPixmap pixmap(size * pixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    // Set after painting, so that the painter above worked in real pixels.
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

} // namespace tessaly
