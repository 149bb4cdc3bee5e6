// The application object: exceptions that reach the event loop go to one installed handler.
#pragma once

#include <QApplication>
#include <QLocale>

#include <exception>
#include <functional>

namespace tessaly {

// Catches exceptions that reach the event loop and hands them to the installed handler.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
// Installs the window's translation for the locale's language (and Qt's own for its standard
// dialogs, where the system has it); English, the source, needs none. Whether the window's
// translation was found. A later call replaces the translations of an earlier one.
bool InstallTranslations(const QLocale& locale);

// The program's handler of uncaught exceptions; empty removes it.
void SetAppExceptionHandler(std::function<void(const std::exception&)> handler);

} // namespace tessaly
