// The application object: exceptions that reach the event loop go to one installed handler.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace tessaly {

// Catches exceptions that reach the event loop and hands them to the installed handler.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
// The program's handler of uncaught exceptions; empty removes it.
void SetAppExceptionHandler(std::function<void(const std::exception&)> handler);

} // namespace tessaly
