#include "app/QtBackends.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tessaly {

namespace {

constexpr QEvent::Type MailboxWake = QEvent::Type(QEvent::User + 72);

} // namespace

TThreadMailbox::TThreadMailbox(QObject* parent) : QObject(parent) {}

// The work crosses under our own lock and a plain event wakes the thread: a queued functor is
// freed by whichever thread lets it go last, through counts the thread checker cannot see. One
// event per piece keeps the order among Qt's other events.
void TThreadMailbox::Post(std::function<void()> work) {
    {
        std::lock_guard guard(Lock);
        Queue.push_back(std::move(work));
    }
    QCoreApplication::postEvent(this, new QEvent(MailboxWake));
}

// Its only custom events are Post's; the event itself, made on another thread, is not read.
void TThreadMailbox::customEvent(QEvent*) {
    std::function<void()> work;
    {
        std::lock_guard guard(Lock);
        if (Queue.empty())
            return;
        work = std::move(Queue.front());
        Queue.pop_front();
    }
    work();
}

TMainThreadDispatcher QtMainThreadDispatcher(TThreadMailbox* mailbox) {
    QPointer<TThreadMailbox> guard(mailbox);
    return [guard](std::chrono::milliseconds delay, std::function<void()> work) {
        TThreadMailbox* target = guard.data();
        if (!target)
            return;
        auto arm = [guard, delay, work = std::move(work)] {
            if (TThreadMailbox* t = guard.data())
                QTimer::singleShot(delay, t, work);
        };
        // A timer starts only on its own thread.
        if (QThread::currentThread() == target->thread())
            arm();
        else
            target->Post(std::move(arm));
    };
}

TPreviewForm::TPreviewForm(int width, int height)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("frmPreview");
    setFixedSize(width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TPreviewForm::Show(const TBitmap24& picture, const QString& caption) {
    setWindowTitle(caption);
    QImage image(picture.Width(), picture.Height(), QImage::Format_BGR888);
    for (int y = 0; y < picture.Height(); ++y)
        std::copy_n(picture.Scanline(y), size_t(picture.Width()) * 3, image.scanLine(y));
    Image = std::move(image);
    if (!isVisible())
        show();
    update();
}

void TPreviewForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), Image);
}

void TPreviewForm::closeEvent(QCloseEvent* event) {
    Closed = true;
    event->accept();
}

void TPreviewForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window manager moves it when it can, as a drag on the caption would.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    Dragging = true;
    DragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TPreviewForm::mouseMoveEvent(QMouseEvent* event) {
    if (Dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - DragOffset);
}

void TPreviewForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Dragging = false;
    QWidget::mouseReleaseEvent(event);
}

namespace {

class TQtPreviewWindow : public TPreviewWindow {
public:
    TQtPreviewWindow(int width, int height) : Form(new TPreviewForm(width, height)) {}
    ~TQtPreviewWindow() override { delete Form.data(); }
    void Paint(const TBitmap24& picture, const std::string& caption) override {
        if (Form)
            Form->Show(picture, QString::fromStdString(caption));
    }
    bool Closed() const override { return !Form || Form->UserClosed(); }

private:
    QPointer<TPreviewForm> Form;
};

} // namespace

std::unique_ptr<TPreviewWindow> TQtPreviewBackend::CreateWindow(int width, int height) {
    if (width <= 0 || height <= 0 || !qApp)
        return nullptr;
    return std::make_unique<TQtPreviewWindow>(width, height);
}

TQtPreviewBackend::TQtPreviewBackend() : Mailbox(qApp ? new TThreadMailbox(qApp) : nullptr) {}

void TQtPreviewBackend::RunOnMainThread(const std::function<void()>& work) {
    if (!qApp || !Mailbox)
        return;
    if (QThread::currentThread() == qApp->thread()) {
        work();
        return;
    }
    // The work crosses through the mailbox, under our own lock, and the wait is on our own
    // lock too, so that ThreadSanitizer sees both hand-offs. The work's end (run, or dropped
    // with the mailbox when the application goes) releases the wait.
    std::mutex lock;
    std::condition_variable doneChanged;
    bool done = false;
    std::shared_ptr<void> release(nullptr, [&](void*) {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        doneChanged.notify_all();
    });
    Mailbox->Post([&work, release]() mutable {
        work();
        release.reset();
    });
    release.reset();
    std::unique_lock<std::mutex> guard(lock);
    doneChanged.wait(guard, [&] { return done; });
}

} // namespace tessaly
