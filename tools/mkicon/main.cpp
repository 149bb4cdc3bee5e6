// Renders the application icon's SVG into the PNG sizes of the freedesktop icon theme:
// tessaly-mkicon ICON.svg FOLDER SIZE... writes FOLDER/<SIZE>x<SIZE>/apps/<name>.png.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // Exit code 2 stands for wrong arguments, 1 for a picture that cannot be read or written.
    if (argc < 4) {
        std::fprintf(stderr, "usage: tessaly-mkicon ICON.svg FOLDER SIZE...\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "tessaly-mkicon: %s: not a readable SVG picture\n", argv[1]);
        return 1;
    }
    // Drops only the last suffix, so a.b.svg gives a.b.png.
    const QString name = QFileInfo(source).completeBaseName() + ".png";
    for (int i = 3; i < argc; ++i) {
        // Text without a leading number reads as 0 and is refused below. Sizes are checked one by
        // one, so icons before a bad one are already written.
        const int size = std::atoi(argv[i]);
        if (size <= 0 || size > 4096) {
            std::fprintf(stderr, "tessaly-mkicon: %s: not a size\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels; without this, garbage would show wherever the
        // drawing leaves gaps.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        // Both %1 take the size: 48 gives /48x48/apps.
        const QString folder = QString::fromLocal8Bit(argv[2]) + QString("/%1x%1/apps").arg(size);
        const QString target = folder + "/" + name;
        if (!QDir().mkpath(folder) || !image.save(target, "PNG")) {
            std::fprintf(stderr, "tessaly-mkicon: cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    return 0;
}
