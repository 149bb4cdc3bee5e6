/*
 * Holds the window's hand-drawn parts and what the job list tells screen readers. The title bar
 * and resize handles first ask the window system to move or resize the window, and track the mouse
 * themselves only when it declines. The header picture and image buttons paint pixmaps made by
 * SvgPixmap, and the list area turns dropped local files into a queued signal. For accessibility,
 * the first TJobListView installs a factory that gives a view a TJobListAccessible, which makes
 * its cell objects on demand, keeps them by child index and deletes them itself.
 */
#include "app/Widgets.h"

#include "app/JobList.h"
#include "app/SvgPicture.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <map>

namespace tessaly {

namespace {

// The button pictures' colours, indexed like TPicture: Shown's value picks the pixmap drawn with
// the colour at the same place, so the two orders have to agree.
const QColor PictureColors[3] = {QColor("#24476b"), QColor("#e0733a"), QColor("#aab3bd")};

} // namespace

void TTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The native window exists only once the widget's window has been created, hence the null
    // test.
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    // The grip point relative to the frame: mouseMoveEvent subtracts it again, so the window keeps
    // the same spot under the pointer. The frame's corner is used because move() places the frame,
    // not the contents.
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
    // The button is checked as well as the flag, so a release that never reached this widget does
    // not leave the window following the pointer.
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
    // Only the height is fixed: the width follows the layout, and paintEvent fills whatever lies
    // beyond the picture.
    setFixedHeight(size.height());
}

void THeaderPicture::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    // Kept between paints and made again when the window comes to a screen of another pixel ratio,
    // so it stays sharp there.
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

Qt::CursorShape ResizeCursor(Qt::Edges edges) {
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge),
               vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    // Top left and bottom right lie on the falling diagonal, the other two corners on the rising
    // one.
    if (horizontal && vertical)
        return (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
                   ? Qt::SizeFDiagCursor
                   : Qt::SizeBDiagCursor;
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

TResizeHandle::TResizeHandle(Qt::Edges edges, QWidget* window) : QWidget(window), Sides(edges) {
    setCursor(ResizeCursor(edges));
    // The handle has no painting of its own, so what lies beneath it is to show through.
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
    // The geometry at the press, not the current one, is the base of each move: deltas then do not
    // add up their errors, and a window held at its least size follows again as soon as the
    // pointer comes back.
    StartGeometry = window()->geometry();
}

void TResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!Dragging)
        return;
    const QPoint delta = event->globalPosition().toPoint() - Start;
    QRect g = StartGeometry;
    // Never below the least size (QRect's right and bottom are inside it).
    const QSize least = window()->minimumSize() - QSize(1, 1);
    // The opposite edge stays put. With left 100, right 899 and a least width of 400,
    // least.width() is 399; dragging 600 to the right asks for 700 but stops at 899 - 399 = 500,
    // which leaves exactly 400 pixels.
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

void TGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // File names are cut in the middle, so that both their beginning and their extension stay
    // readable.
    const bool name = index.column() == TJobListModel::colInputFile ||
                      index.column() == TJobListModel::colOutputFile;
    option->textElideMode = name ? Qt::ElideMiddle : Qt::ElideRight;
}

void TGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // The cell comes first, so that the grid line lies over its background and selection.
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    // A fifth of the way from the list's background to its text: faint on any theme.
    const QColor base = option.palette.color(QPalette::Base),
                 text = option.palette.color(QPalette::Text);
    // Black text on white gives 1 * 0.8 + 0 * 0.2 = 0.8 for each channel, a light grey; white on
    // black gives 0.2, a dark one.
    painter->setPen(QColor::fromRgbF(base.redF() * 0.8f + text.redF() * 0.2f,
                                     base.greenF() * 0.8f + text.greenF() * 0.2f,
                                     base.blueF() * 0.8f + text.blueF() * 0.2f));
    // QRect's right is its last pixel inside, so the line falls within this cell and the next one
    // does not paint over it.
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

// Image buttons.

TImageButton::TImageButton(const QString& picture, int size, QAction* action, QWidget* parent)
    : QToolButton(parent) {
    if (action) {
        setDefaultAction(action);
        // The caption is not drawn: a screen reader is told it, and the hint unless the
        // button has a description of its own.
        const auto describe = [this, action] {
            setAccessibleName(action->text());
            // Hint is the last description taken from the action. One that differs from it was set
            // from outside and is kept; one that still equals it follows the action's new tooltip.
            if (accessibleDescription().isEmpty() || accessibleDescription() == Hint)
                setAccessibleDescription(Hint = action->toolTip());
        };
        describe();
        // The action may change its text later, for example with the language; the button as
        // context ends the connection when it goes.
        connect(action, &QAction::changed, this, describe);
    }
    setFixedSize(size, size);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // Made once, in all three colours, so a change of state needs only a repaint.
    for (int i = 0; i < 3; ++i)
        Pictures[i] = SvgPixmap(picture, QSize(size, size), PictureColors[i], devicePixelRatioF());
}

TImageButton::TPicture TImageButton::Shown() const {
    if (!isEnabled())
        return ipDisabled;
    // isDown also covers a press by keyboard, when the mouse may be elsewhere.
    return underMouse() || isDown() ? ipHover : ipNormal;
}

void TImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A pixmap whose pixels do not match the target's is scaled by drawPixmap, and this keeps its
    // edges smooth.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A pressed button shifts its picture by one pixel right and down.
    const QRect target = isDown() ? rect().translated(1, 1) : rect();
    painter.drawPixmap(target, Pictures[Shown()]);
    if (hasFocus()) {
        // Pictures only: the keyboard's place is a ring around the picture.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // Drawn one pixel in from each side, because a pen two wide reaches one pixel to either
        // side of its path and would be clipped at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

TMenuLabel::TMenuLabel(const QString& name, const QString& caption, QWidget* parent)
    : QLabel(caption, parent) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
}

void TMenuLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        // The label only reports the direction, -1 or 1; which label comes next is for the
        // receiver to decide.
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
        // Returns before accept(), so that a key the label does not use can go on to the parent.
        return;
    }
    event->accept();
}

void TMenuLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the label is no click: dragging off it before letting go cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

// Dropping files.

namespace {

QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data)
        return files;
    // Web links and other addresses without a local path are left out, so a drop of only those
    // counts as empty.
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
    // Without an accepting callback nothing is taken. Not accepting here also keeps Qt from
    // sending this widget the moves and the drop.
    if (Accepting && Accepting() && !LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TListArea::dragMoveEvent(QDragMoveEvent* event) {
    // The files were looked at on entering; only the window's readiness can change while the drag
    // goes on.
    if (Accepting && Accepting())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListArea::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    // Asked once more, as the state may have changed between the last move and the drop.
    if (!Accepting || !Accepting() || files.isEmpty())
        return event->ignore();
    event->acceptProposedAction();
    // After the drop has ended, so the source is not held while dialogs show.
    QMetaObject::invokeMethod(
        this, [this, files] { emit FilesDropped(files); }, Qt::QueuedConnection);
}

// What screen readers are told.

namespace {

// A header cell (row -1) or a cell of the job list, for a screen reader.
class TJobCellAccessible : public QAccessibleInterface,
                           public QAccessibleTableCellInterface,
                           public QAccessibleValueInterface {
public:
    // A header cell gets an invalid index, so Is tests its column against the model instead.
    TJobCellAccessible(QTreeView* view, int row, int column)
        : View(view), Row(row), Column(column),
          Index(row >= 0 ? view->model()->index(row, column) : QModelIndex()) {}

    // Still the cell it was made for: the rows may have moved or gone since.
    bool Is(int row, int column) const {
        // The persistent index follows its row when others are inserted or removed. If a row goes
        // in above row 2, the index says 3 while Row still says 2, and the cell counts as stale.
        return View && Row == row && Column == column &&
               (row < 0 ? column < View->model()->columnCount()
                        : Index.isValid() && Index.row() == row && Index.column() == column);
    }

    bool isValid() const override { return Is(Row, Column); }
    // A cell has no QObject behind it, so it is registered by hand and the table has to delete it.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(View);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid())
            return {};
        // Any text that is not a name, a description or the progress value maps to role -1 and
        // comes back empty.
        const QAbstractItemModel* model = View->model();
        const int role = kind == QAccessible::Name          ? Qt::AccessibleTextRole
                         : kind == QAccessible::Description ? Qt::AccessibleDescriptionRole
                         : kind == QAccessible::Value && IsProgress() ? Qt::DisplayRole
                                                                      : -1;
        if (role < 0)
            return {};
        return Row < 0 ? model->headerData(Column, Qt::Horizontal, role).toString()
                       : model->data(Index, role).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        if (Row < 0) {
            const QHeaderView* header = View->header();
            // The section's viewport position already allows for sideways scrolling, so it can be
            // negative.
            const QRect section(header->sectionViewportPosition(Column), 0,
                                header->sectionSize(Column), header->height());
            return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
        }
        const QRect cell = View->visualRect(Index);
        // Screen readers expect screen coordinates, hence the mapping from the viewport.
        return QRect(View->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override {
        return Row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        if (Row >= 0) {
            state.selectable = true;
            state.selected = isSelected();
            state.focusable = true;
            state.focused = View->hasFocus() && View->currentIndex() == Index;
        }
        const QWidget* area = Row < 0 ? View->header()->viewport() : View->viewport();
        // A cell scrolled out of its area still exists for the reader, but is marked invisible.
        if (!View->isVisible() ||
            !rect().intersects(QRect(area->mapToGlobal(QPoint()), area->size())))
            state.invisible = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast to the exact base matters: with several bases each has its own address, which a
        // void pointer cannot put right later. Header cells offer no cell interface, and only
        // progress cells offer a value.
        if (type == QAccessible::TableCellInterface && Row >= 0)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ValueInterface && IsProgress())
            return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override {
        return isValid() && Row >= 0 && View->selectionModel()->isSelected(Index);
    }
    // Defined after TJobListAccessible, since it calls that class's Cell.
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return Column; }
    int rowIndex() const override { return Row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // A row's progress, 0..100; none before its first report.
    QVariant currentValue() const override {
        // Before the first report the model gives an empty variant, which tells the reader that
        // there is no value yet.
        return isValid() ? View->model()->data(Index, TJobListModel::ProgressRole) : QVariant();
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    bool IsProgress() const { return Row >= 0 && Column == TJobListModel::colProgress; }

    // Cleared by itself when the view is destroyed, so a cell that a screen reader still asks then
    // reports itself invalid.
    QPointer<QTreeView> View;
    int Row, Column;
    // A plain index would go stale as soon as rows move.
    QPersistentModelIndex Index;
};

// The list as a table: the header's cells first, then each row's, as the view numbers them in
// its focus events.
class TJobListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TJobListAccessible(QTreeView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    // The cells belong to no QObject whose end would remove them from Qt's cache.
    ~TJobListAccessible() override { Forget(); }

    QTreeView* View() const { return static_cast<QTreeView*>(widget()); }
    int Columns() const { return View()->model() ? View()->model()->columnCount() : 0; }
    int Rows() const { return View()->model() ? View()->model()->rowCount() : 0; }

    // Three rows of five columns make (3 + 1) * 5 = 20 children, the header's five included.
    int childCount() const override { return (Rows() + 1) * Columns(); }
    QAccessibleInterface* child(int index) const override {
        const int columns = Columns();
        if (index < 0 || index >= childCount() || columns == 0)
            return nullptr;
        // With five columns, child 7 is 7 / 5 - 1 = row 0, column 2; Cell turns that back into (0
        // + 1) * 5 + 2 = 7.
        return Cell(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Only cells handed out before can be found; for any other child the answer is -1.
        for (const auto& [index, id] : Cells)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The rows and the header scroll in viewports of their own, so the point is mapped anew
        // for each.
        const QPoint inView = View()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = View()->indexAt(inView);
        if (index.isValid())
            return Cell(index.row(), index.column());
        const QPoint inHeader = View()->header()->viewport()->mapFromGlobal(QPoint(x, y));
        if (View()->header()->viewport()->rect().contains(inHeader)) {
            const int section = View()->header()->logicalIndexAt(inHeader);
            return section >= 0 ? Cell(-1, section) : nullptr;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = View()->currentIndex();
        return View()->hasFocus() && current.isValid() ? Cell(current.row(), current.column())
                                                       : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Row -1 is the header.
    QAccessibleInterface* Cell(int row, int column) const {
        if (row < -1 || row >= Rows() || column < 0 || column >= Columns())
            return nullptr;
        const int index = (row + 1) * Columns() + column;
        // The same cell is handed out as long as it is valid, so a reader can compare and keep it.
        // A stale one is deleted and replaced under the same index, which means pointers from
        // earlier calls may end here.
        const auto found = Cells.find(index);
        if (found != Cells.end()) {
            auto* cell =
                static_cast<TJobCellAccessible*>(QAccessible::accessibleInterface(found->second));
            if (cell && cell->Is(row, column))
                return cell;
            QAccessible::deleteAccessibleInterface(found->second);
            Cells.erase(found);
        }
        auto* cell = new TJobCellAccessible(View(), row, column);
        // Registering hands the object to Qt's cache, which deletes it when its id is given to
        // deleteAccessibleInterface.
        Cells[index] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        return row >= 0 ? Cell(row, column) : nullptr;
    }
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : View()->selectionModel()->selectedIndexes())
            cells << Cell(index.row(), index.column());
        return cells;
    }
    QString columnDescription(int column) const override {
        return View()
            ->model()
            ->headerData(column, Qt::Horizontal, Qt::AccessibleDescriptionRole)
            .toString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return Columns(); }
    int rowCount() const override { return Rows(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        // selectedRows lists only rows selected in all their columns, in the order of selection,
        // hence the sort.
        for (const QModelIndex& index : View()->selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        return View()->selectionModel()->isRowSelected(row, {});
    }
    bool selectRow(int row) override { return Select(row, QItemSelectionModel::Select); }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return Select(row, QItemSelectionModel::Deselect); }
    bool unselectColumn(int) override { return false; }
    // Cells check themselves at their next use; after a reset none is kept.
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        // Inserted, removed or changed rows need no work here, as Cell tests what it finds through
        // Is.
        if (event->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset)
            Forget();
    }

private:
    bool Select(int row, QItemSelectionModel::SelectionFlags how) {
        if (row < 0 || row >= Rows())
            return false;
        // The Rows flag widens column 0 to the whole row. Without a clearing flag, the other
        // selected rows stay as they are.
        View()->selectionModel()->select(View()->model()->index(row, 0),
                                         how | QItemSelectionModel::Rows);
        return true;
    }
    void Forget() {
        for (const auto& [index, id] : Cells)
            QAccessible::deleteAccessibleInterface(id);
        Cells.clear();
    }
    // Mutable because the const queries of the interface create cells and drop stale ones.
    mutable std::map<int, QAccessible::Id> Cells;
};

QList<QAccessibleInterface*> TJobCellAccessible::columnHeaderCells() const {
    // The view's interface need not be ours, so a failed cast gives an empty list.
    auto* table = dynamic_cast<TJobListAccessible*>(parent());
    QAccessibleInterface* header = table ? table->Cell(-1, Column) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

QAccessibleInterface* JobListAccessible(const QString& className, QObject* object) {
    // Qt asks the factories with the object's class name and then those of its bases; null for the
    // rest lets other factories answer.
    if (className == QLatin1String(TJobListView::staticMetaObject.className()))
        if (auto* view = qobject_cast<TJobListView*>(object))
            return new TJobListAccessible(view);
    return nullptr;
}

} // namespace

TJobListView::TJobListView(QWidget* parent) : QTreeView(parent) {
    // A static is initialised once, so further lists do not install the factory again; the comma
    // expression gives it a value to hold.
    static const bool installed = (QAccessible::installFactory(JobListAccessible), true);
    (void)installed;
}

} // namespace tessaly
