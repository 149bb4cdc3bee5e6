/*
 * Gives the window its own title bar, resize strips, header, buttons, labels and drop area. The
 * title bar and the resize strips share one pattern: a press first asks the system to move or
 * resize, and only if that is refused does it set Dragging, which the move handler obeys and the
 * release clears. Pictures come from SvgPixmap; a button makes its three once, while the header
 * makes its own again when the pixel ratio changes. The list area asks Accepting at each stage of
 * a drag and reports the files through the event queue.
 */
#include "app/Widgets.h"

#include "app/SvgPicture.h"

#include <QAction>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace tessaly {

namespace {

// In the order of TImageButton::TPicture (normal, hover, disabled), because the button's
// constructor fills Pictures by the same index that Shown returns.
const QColor PictureColors[3] = {QColor("#24476b"), QColor("#e0733a"), QColor("#aab3bd")};

} // namespace

void TTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    QWindow* handle = window()->windowHandle();
    // Once the system has taken the move, Dragging stays false and mouseMoveEvent leaves the
    // window alone.
    if (handle && handle->startSystemMove())
        return;
    // The grip is measured from the frame's corner because QWidget::move places the frame too. A
    // window at (100, 50) gripped at (130, 60) gives (30, 10), and a pointer at (230, 160) then
    // puts it at (200, 150).
    Offset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    Dragging = true;
}

void TTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    QWidget* w = window();
    w->isMaximized() ? w->showNormal() : w->showMaximized();
}

void TTitleBar::mouseMoveEvent(QMouseEvent* event) {
    // The button is tested as well as the flag, so a release that never arrived here does not
    // leave the window following the pointer.
    if (Dragging && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - Offset);
}

void TTitleBar::mouseReleaseEvent(QMouseEvent*) {
    Dragging = false;
}

void TTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor("#1b3450"));
}

THeaderPicture::THeaderPicture(const QString& picture, QSize size, QWidget* parent)
    : QWidget(parent), Picture(picture), Size(size) {
    setFixedHeight(size.height());
}

void THeaderPicture::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    // Drawn at the first paint and again on a screen with another ratio. A picture that failed to
    // load stays null and is tried again at the next paint.
    if (Drawn.isNull() || Drawn.devicePixelRatio() != ratio)
        Drawn = SvgPixmap(Picture, Size, QColor(), ratio);
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0), Drawn);
    if (width() > Size.width() && !Drawn.isNull()) {
        // The picture's last column of pixels, stretched: its bands run to the window's edge.
        const int last = Drawn.width() - 1;
        painter.drawPixmap(QRect(Size.width(), 0, width() - Size.width(), height()), Drawn,
                           QRect(last, 0, 1, Drawn.height()));
    }
}

namespace {

// Opposite corners share a diagonal: top left and bottom right take one cursor, the other two
// corners the mirrored one.
Qt::CursorShape ResizeCursor(Qt::Edges edges) {
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge),
               vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical)
        return (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
                   ? Qt::SizeFDiagCursor
                   : Qt::SizeBDiagCursor;
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

TResizeHandle::TResizeHandle(Qt::Edges edges, QWidget* window) : QWidget(window), Sides(edges) {
    setCursor(ResizeCursor(edges));
    setAttribute(Qt::WA_NoSystemBackground);
}

void TResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemResize(Sides))
        return;
    Dragging = true;
    Start = event->globalPosition().toPoint();
    // Each move is worked out from this snapshot, not from the geometry as it changes, so after
    // the least size was hit the edge meets the pointer again on the way back.
    StartGeometry = window()->geometry();
}

void TResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!Dragging)
        return;
    const QPoint delta = event->globalPosition().toPoint() - Start;
    QRect g = StartGeometry;
    // Never below the least size (QRect's right and bottom are inside it).
    const QSize least = window()->minimumSize() - QSize(1, 1);
    // The opposite edge stays where it is and limits this one. With left 100, right 499 and a
    // minimum width of 300, least is 299 wide and left stops at 200, which leaves exactly 300
    // pixels.
    if (Sides & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + delta.x(), g.right() - least.width()));
    if (Sides & Qt::RightEdge)
        g.setRight(std::max(g.right() + delta.x(), g.left() + least.width()));
    if (Sides & Qt::TopEdge)
        g.setTop(std::min(g.top() + delta.y(), g.bottom() - least.height()));
    if (Sides & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() + least.height()));
    window()->setGeometry(g);
}

void TResizeHandle::mouseReleaseEvent(QMouseEvent*) {
    Dragging = false;
}

void TGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // The cell comes first, as its background would cover the line.
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    // A fifth of the way from the list's background to its text: faint on any theme.
    const QColor base = option.palette.color(QPalette::Base),
                 text = option.palette.color(QPalette::Text);
    painter->setPen(QColor::fromRgbF(base.redF() * 0.8f + text.redF() * 0.2f,
                                     base.greenF() * 0.8f + text.greenF() * 0.2f,
                                     base.blueF() * 0.8f + text.blueF() * 0.2f));
    // The right-hand points of a QRect lie inside it, so the line takes this cell's own last
    // column and the next cell does not paint over it.
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

// Image buttons.

TImageButton::TImageButton(const QString& picture, int size, QAction* action, QWidget* parent)
    : QToolButton(parent) {
    if (action)
        setDefaultAction(action);
    setFixedSize(size, size);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // Made for the ratio known now; at another ratio paintEvent scales them into the button's
    // rectangle.
    for (int i = 0; i < 3; ++i)
        Pictures[i] = SvgPixmap(picture, QSize(size, size), PictureColors[i], devicePixelRatioF());
}

// Disabled goes before the mouse, and a button held down from the keyboard looks hovered even when
// the pointer is elsewhere.
TImageButton::TPicture TImageButton::Shown() const {
    if (!isEnabled())
        return ipDisabled;
    return underMouse() || isDown() ? ipHover : ipNormal;
}

void TImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target = isDown() ? rect().translated(1, 1) : rect();
    painter.drawPixmap(target, Pictures[Shown()]);
    if (hasFocus()) {
        // Pictures only: the keyboard's place is a ring around the picture.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

TMenuLabel::TMenuLabel(const QString& name, const QString& caption, QWidget* parent)
    : QLabel(caption, parent) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
}

// Handled keys are accepted so that they do not travel on to the parent; other keys return early
// and leave that decision to QLabel.
void TMenuLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        emit StepRequested(-1);
        break;
    case Qt::Key_Right:
        emit StepRequested(1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit clicked();
        break;
    case Qt::Key_Escape:
        emit Left();
        break;
    default:
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Sliding off the label before letting go cancels the click.
void TMenuLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

// Dropping files.

namespace {

// Web addresses and other non-local URLs are dropped, so a drag holding only those yields an empty
// list and is not taken.
QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

} // namespace

TListArea::TListArea(QWidget* parent) : QFrame(parent) {
    setObjectName("ListArea");
    setAcceptDrops(true);
}

void TListArea::dragEnterEvent(QDragEnterEvent* event) {
    if (Accepting && Accepting() && !LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// The answer of Accepting can change during a drag, so it is asked at each move; the files were
// already looked at on entering.
void TListArea::dragMoveEvent(QDragMoveEvent* event) {
    if (Accepting && Accepting())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListArea::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    if (!Accepting || !Accepting() || files.isEmpty())
        return event->ignore();
    event->acceptProposedAction();
    // After the drop has ended, so the source is not held while dialogs show.
    QMetaObject::invokeMethod(
        this, [this, files] { emit FilesDropped(files); }, Qt::QueuedConnection);
}

} // namespace tessaly
