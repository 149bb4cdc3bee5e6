#include "app/SvgPicture.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

namespace tessaly {

namespace {

struct TStyle {
    std::optional<QColor> Fill = QColor(Qt::black);
    std::optional<QColor> Stroke;
    double StrokeWidth = 1.0;
    Qt::PenCapStyle Cap = Qt::FlatCap;
    Qt::PenJoinStyle Join = Qt::MiterJoin;
    double Opacity = 1.0, FillOpacity = 1.0, StrokeOpacity = 1.0;
};

std::vector<double> Numbers(const QString& text) {
    static const QRegularExpression number(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)");
    std::vector<double> values;
    for (auto it = number.globalMatch(text); it.hasNext();)
        values.push_back(it.next().captured().toDouble());
    return values;
}

std::optional<QColor> Paint(const QString& value, const QColor& currentColor,
                            const std::optional<QColor>& inherited) {
    const QString v = value.trimmed();
    if (v.isEmpty() || v == "inherit")
        return inherited;
    if (v == "none")
        return std::nullopt;
    if (v == "currentColor")
        return currentColor;
    QColor color = QColor::fromString(v);
    return color.isValid() ? std::optional<QColor>(color) : inherited;
}

TStyle ReadStyle(const QXmlStreamAttributes& a, TStyle style, const QColor& currentColor) {
    if (a.hasAttribute("fill"))
        style.Fill = Paint(a.value("fill").toString(), currentColor, style.Fill);
    if (a.hasAttribute("stroke"))
        style.Stroke = Paint(a.value("stroke").toString(), currentColor, style.Stroke);
    if (a.hasAttribute("stroke-width"))
        style.StrokeWidth = a.value("stroke-width").toDouble();
    const QString cap = a.value("stroke-linecap").toString();
    if (cap == "round")
        style.Cap = Qt::RoundCap;
    else if (cap == "square")
        style.Cap = Qt::SquareCap;
    else if (cap == "butt")
        style.Cap = Qt::FlatCap;
    const QString join = a.value("stroke-linejoin").toString();
    if (join == "round")
        style.Join = Qt::RoundJoin;
    else if (join == "bevel")
        style.Join = Qt::BevelJoin;
    else if (join == "miter")
        style.Join = Qt::MiterJoin;
    // Group opacity multiplies down the tree; close enough for pictures without overlaps.
    if (a.hasAttribute("opacity"))
        style.Opacity *= a.value("opacity").toDouble();
    if (a.hasAttribute("fill-opacity"))
        style.FillOpacity = a.value("fill-opacity").toDouble();
    if (a.hasAttribute("stroke-opacity"))
        style.StrokeOpacity = a.value("stroke-opacity").toDouble();
    return style;
}

double Number(const QXmlStreamAttributes& a, const char* name) {
    return a.value(name).toDouble();
}

QPainterPath PathData(const QString& d) {
    static const QRegularExpression token(
        R"([MmLlHhVvCcQqZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)");
    QPainterPath path;
    QChar command;
    std::vector<double> args;
    QPointF current, start;
    auto flush = [&] {
        const bool relative = command.isLower();
        const QChar c = command.toUpper();
        const size_t n = c == 'C' ? 6 : c == 'Q' ? 4 : (c == 'H' || c == 'V') ? 1 : 2;
        if (c == 'Z') {
            path.closeSubpath();
            current = start;
            return;
        }
        for (size_t i = 0; i + n <= args.size(); i += n) {
            const QPointF base = relative ? current : QPointF();
            auto at = [&](size_t k) { return base + QPointF(args[i + k], args[i + k + 1]); };
            if (c == 'M') {
                current = at(0);
                // Pairs after the first move are lines.
                if (i == 0) {
                    path.moveTo(current);
                    start = current;
                } else {
                    path.lineTo(current);
                }
            } else if (c == 'L') {
                current = at(0);
                path.lineTo(current);
            } else if (c == 'H') {
                current.setX((relative ? current.x() : 0) + args[i]);
                path.lineTo(current);
            } else if (c == 'V') {
                current.setY((relative ? current.y() : 0) + args[i]);
                path.lineTo(current);
            } else if (c == 'C') {
                const QPointF c1 = at(0), c2 = at(2), end = at(4);
                path.cubicTo(c1, c2, end);
                current = end;
            } else if (c == 'Q') {
                const QPointF c1 = at(0), end = at(2);
                path.quadTo(c1, end);
                current = end;
            }
        }
    };
    for (auto it = token.globalMatch(d); it.hasNext();) {
        const QString t = it.next().captured();
        if (t.size() == 1 && t[0].isLetter()) {
            if (!command.isNull())
                flush();
            command = t[0];
            args.clear();
            if (command.toUpper() == 'Z') {
                flush();
                command = QChar();
            }
        } else {
            args.push_back(t.toDouble());
        }
    }
    if (!command.isNull())
        flush();
    return path;
}

void Draw(QPainter& painter, const QPainterPath& path, const TStyle& style, bool fillable) {
    if (fillable && style.Fill) {
        QColor fill = *style.Fill;
        fill.setAlphaF(float(fill.alphaF() * style.FillOpacity * style.Opacity));
        painter.fillPath(path, fill);
    }
    if (style.Stroke && style.StrokeWidth > 0) {
        QColor stroke = *style.Stroke;
        stroke.setAlphaF(float(stroke.alphaF() * style.StrokeOpacity * style.Opacity));
        painter.strokePath(path,
                           QPen(stroke, style.StrokeWidth, Qt::SolidLine, style.Cap, style.Join));
    }
}

} // namespace

bool PaintSvg(const QByteArray& svg, QPainter& painter, const QRectF& target,
              const QColor& currentColor) {
    QXmlStreamReader xml(svg);
    std::vector<TStyle> styles;
    bool seenRoot = false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (!styles.empty())
                styles.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        const QString name = xml.name().toString();
        const TStyle parent = styles.empty() ? TStyle() : styles.back();
        const TStyle style = ReadStyle(a, parent, currentColor);
        styles.push_back(style);
        if (name == "svg" && !seenRoot) {
            seenRoot = true;
            std::vector<double> box = Numbers(a.value("viewBox").toString());
            if (box.size() != 4)
                box = {0, 0, Number(a, "width"), Number(a, "height")};
            if (box[2] <= 0 || box[3] <= 0)
                break;
            painter.translate(target.topLeft());
            painter.scale(target.width() / box[2], target.height() / box[3]);
            painter.translate(-box[0], -box[1]);
            continue;
        }
        if (!seenRoot)
            break;
        QPainterPath path;
        bool fillable = true;
        if (name == "rect") {
            const double rx = a.hasAttribute("rx") ? Number(a, "rx") : Number(a, "ry");
            const double ry = a.hasAttribute("ry") ? Number(a, "ry") : rx;
            path.addRoundedRect(Number(a, "x"), Number(a, "y"), Number(a, "width"),
                                Number(a, "height"), rx, ry);
        } else if (name == "circle") {
            const double r = Number(a, "r");
            path.addEllipse(QPointF(Number(a, "cx"), Number(a, "cy")), r, r);
        } else if (name == "ellipse") {
            path.addEllipse(QPointF(Number(a, "cx"), Number(a, "cy")), Number(a, "rx"),
                            Number(a, "ry"));
        } else if (name == "line") {
            path.moveTo(Number(a, "x1"), Number(a, "y1"));
            path.lineTo(Number(a, "x2"), Number(a, "y2"));
            fillable = false;
        } else if (name == "polyline" || name == "polygon") {
            const std::vector<double> p = Numbers(a.value("points").toString());
            for (size_t i = 0; i + 1 < p.size(); i += 2) {
                if (i == 0)
                    path.moveTo(p[i], p[i + 1]);
                else
                    path.lineTo(p[i], p[i + 1]);
            }
            if (name == "polygon")
                path.closeSubpath();
        } else if (name == "path") {
            path = PathData(a.value("d").toString());
        } else {
            continue;
        }
        Draw(painter, path, style, fillable);
    }
    painter.restore();
    return seenRoot && !xml.hasError();
}

QPixmap SvgPixmap(const QString& fileName, QSize size, const QColor& currentColor) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const bool painted =
        PaintSvg(file.readAll(), painter, QRectF(QPointF(0, 0), QSizeF(size)), currentColor);
    painter.end();
    return painted ? pixmap : QPixmap();
}

} // namespace tessaly
