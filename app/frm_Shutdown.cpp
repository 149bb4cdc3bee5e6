/*
 * Counts down once a second in a dialog and runs the given action at zero, unless the dialog is
 * closed first. A one-second timer drives Tick, which lowers Left and refreshes the label.
 */
#include "app/frm_Shutdown.h"

#include "app/formats/Describe.h"
#include "presets/untCommon.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

TfrmShutdown::TfrmShutdown(std::function<void()> powerOff, int seconds, QWidget* parent)
    : QDialog(parent), PowerOff(std::move(powerOff)), Left(seconds) {
    setObjectName("frmShutdown");
    setWindowTitle(QString::fromStdString(ApplicationTitle));
    auto* layout = new QVBoxLayout(this);
    lblCountdown = new QLabel(this);
    lblCountdown->setObjectName("lblCountdown");
    layout->addWidget(lblCountdown);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("btnCancel");
    // Enter therefore cancels, so a stray key press keeps the computer on.
    cancel->setDefault(true);
    Describe(cancel, tr("Cancel"), tr("Keep the computer on"));
    Describe(lblCountdown, tr("Countdown"), tr("Seconds until the computer powers off"));
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    Ticker = new QTimer(this);
    Ticker->setInterval(1000);
    connect(Ticker, &QTimer::timeout, this, &TfrmShutdown::Tick);
    // Cancel, Escape and accept all end in finished, so closing the dialog by any of them ends the
    // countdown.
    connect(this, &QDialog::finished, Ticker, &QTimer::stop);
    Ticker->start();
    ShowLeft();
}

void TfrmShutdown::ShowLeft() {
    lblCountdown->setText(
        tr("All files are converted. The computer will power off in %1 seconds.").arg(Left));
}

void TfrmShutdown::Tick() {
    // An inactive timer means the dialog has finished, so a late or direct call can't run the
    // action. A count starting at 0 or below never runs it either.
    if (Left <= 0 || !Ticker->isActive())
        return;
    --Left;
    ShowLeft();
    // From 2, the first tick shows 1; the second shows 0, closes the dialog and then runs the
    // action.
    if (Left == 0) {
        Ticker->stop();
        accept();
        if (PowerOff)
            PowerOff();
    }
}

void RequestSystemPowerOff() {
    QProcess::startDetached("systemctl", {"poweroff"});
}

} // namespace tessaly
