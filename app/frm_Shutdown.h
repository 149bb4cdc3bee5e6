// The power-off countdown shown after a run when the user asked for it.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QTimer;

namespace tessaly {

// The power-off countdown: runs the action when the seconds are up, unless cancelled.
class TfrmShutdown : public QDialog {
    Q_OBJECT

public:
    TfrmShutdown(std::function<void()> powerOff, int seconds, QWidget* parent = nullptr);
    int SecondsLeft() const { return Left; }
    // One second has passed.
    void Tick();
    QTimer* Timer() const { return Ticker; }

private:
    void ShowLeft();
    std::function<void()> PowerOff;
    int Left;
    QLabel* lblCountdown = nullptr;
    QTimer* Ticker = nullptr;
};

// Asks the system to power off; only the countdown's default action calls it.
void RequestSystemPowerOff();

} // namespace tessaly
