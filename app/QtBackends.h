// The Qt back ends the engine expects from the application: the previewer's window and the
// component's main-thread dispatcher.
#pragma once

#include "engine/EngineComponent.h"
#include "media/Previewer.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

class QObject;

namespace tessaly {

// Runs work on context's thread after the delay (a single-shot timer); nothing once context is
// gone. Called on another thread, it hands the timer's start to context's thread first.
TMainThreadDispatcher QtMainThreadDispatcher(QObject* context);

// The preview window: stay-on-top tool window with a close button only, fixed at the first
// picture's size, centred on the screen, draggable by any point of the picture.
class TPreviewForm : public QWidget {
    Q_OBJECT

public:
    TPreviewForm(int width, int height);
    void Show(const TBitmap24& picture, const QString& caption);
    bool UserClosed() const { return Closed; }
    const QImage& Picture() const { return Image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage Image;
    bool Closed = false;
    // Where the press was, relative to the window, while dragging by hand.
    bool Dragging = false;
    QPoint DragOffset;
};

class TQtPreviewBackend : public TPreviewBackend {
public:
    std::unique_ptr<TPreviewWindow> CreateWindow(int width, int height) override;
    // A queued call waited for, unless already on the GUI thread.
    void RunOnMainThread(const std::function<void()>& work) override;
};

} // namespace tessaly
