/*
 * Wraps Qt's event delivery so that a std::exception thrown while an event is handled goes to one
 * process-wide handler, or to stderr when none is set, and the event then counts as not handled.
 */
#include "app/Application.h"

#include <cstdio>

namespace tessaly {

namespace {

std::function<void(const std::exception&)>& AppExceptionHandler() {
    static std::function<void(const std::exception&)> handler;
    return handler;
}

} // namespace

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (AppExceptionHandler())
            AppExceptionHandler()(e);
        else
            std::fprintf(stderr, "%s\n", e.what());
    }
    return false;
}

void SetAppExceptionHandler(std::function<void(const std::exception&)> handler) {
    AppExceptionHandler() = std::move(handler);
}

} // namespace tessaly
