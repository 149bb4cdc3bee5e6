// The window's own widgets: the title bar, image buttons, caption labels, the list's grid
// lines and the drop area.
#pragma once

#include "app/formats/Describe.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include <functional>

class QAction;

namespace tessaly {

// The job list: to a screen reader a table whose header cells are the column captions and
// whose cells are named by the model's accessible roles; a progress cell also tells its value
// (TJobListModel::ProgressRole, 0..100).
class TJobListView : public QTreeView {
    Q_OBJECT

public:
    explicit TJobListView(QWidget* parent);
};

// The title bar moves its window, through the window manager when it can (which also snaps
// it); a double click maximises or restores it.
class TTitleBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool Dragging = false;
    QPoint Offset;
};

// The header picture at the screen's pixel ratio; past its own width its right edge goes on.
class THeaderPicture : public QWidget {
public:
    THeaderPicture(const QString& picture, QSize size, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString Picture;
    QSize Size;
    QPixmap Drawn;
};

// A thin strip along an edge or corner of a frameless window that resizes it, through the
// window manager when it can.
class TResizeHandle : public QWidget {
    Q_OBJECT

public:
    TResizeHandle(Qt::Edges edges, QWidget* window);
    Qt::Edges Edges() const { return Sides; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::Edges Sides;
    bool Dragging = false;
    QPoint Start;
    QRect StartGeometry;
};

// Vertical grid lines between the list's columns; a name cut short keeps both ends, any other
// text its start.
class TGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// An image button: normal, hover and disabled pictures of our own, no caption.
class TImageButton : public QToolButton {
    Q_OBJECT

public:
    // The picture is an SVG resource drawn in three colours; action may be null.
    TImageButton(const QString& picture, int size, QAction* action, QWidget* parent);
    enum TPicture { ipNormal, ipHover, ipDisabled };
    TPicture Shown() const;
    const QPixmap& Picture(TPicture which) const { return Pictures[which]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap Pictures[3];
    QString Hint; // the action's, while it is the description
};

// A caption label that reports a left click.
class TMenuLabel : public QLabel {
    Q_OBJECT

public:
    TMenuLabel(const QString& name, const QString& caption, QWidget* parent);

signals:
    void clicked();
    // Left or right from the keyboard: -1 or +1.
    void StepRequested(int step);
    // Escape: the keyboard leaves the labels.
    void Left();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The area of the job list; takes dropped files while accepting is on.
class TListArea : public QFrame {
    Q_OBJECT

public:
    explicit TListArea(QWidget* parent);
    std::function<bool()> Accepting;

signals:
    void FilesDropped(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace tessaly
