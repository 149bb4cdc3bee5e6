// The Qt back ends the engine expects from the application: the previewer's window and the
// component's main-thread dispatcher.
#pragma once

#include "engine/EngineComponent.h"
#include "media/Previewer.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <mutex>

class QEvent;

namespace tessaly {

// The one way work reaches the window's thread from another: posted from any thread, run on the
// mailbox's thread in the order posted; what is still queued when the mailbox goes is dropped.
class TThreadMailbox : public QObject {
public:
    explicit TThreadMailbox(QObject* parent = nullptr);
    void Post(std::function<void()> work);

protected:
    void customEvent(QEvent*) override;

private:
    std::mutex Lock;
    std::deque<std::function<void()>> Queue;
};

// Runs work on the mailbox's thread after the delay (a single-shot timer); nothing once the
// mailbox is gone. Called on another thread, it posts the timer's start to that thread first.
TMainThreadDispatcher QtMainThreadDispatcher(TThreadMailbox* mailbox);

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
    // Made on the GUI thread, once the application is.
    TQtPreviewBackend();
    std::unique_ptr<TPreviewWindow> CreateWindow(int width, int height) override;
    // A call through the GUI thread's mailbox, waited for, unless already on that thread.
    void RunOnMainThread(const std::function<void()>& work) override;

private:
    // Gone with the application.
    QPointer<TThreadMailbox> Mailbox;
};

} // namespace tessaly
