/*
 * Loads translators for a locale into one static list that keeps them alive, and sends exceptions
 * thrown during event delivery to one static handler. notify reads the handler at each exception,
 * so it can be set or replaced at any time.
 */
#include "app/Application.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <vector>

// Resources of a static library are registered by hand.
static void InitTranslationResources() {
    // The macro must stand outside every namespace, so this helper comes before tessaly's opens.
    Q_INIT_RESOURCE(translations);
}

namespace tessaly {

namespace {

std::function<void(const std::exception&)>& AppExceptionHandler() {
    static std::function<void(const std::exception&)> handler;
    return handler;
}

std::vector<std::unique_ptr<QTranslator>>& Translators() {
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

} // namespace

bool InstallTranslations(const QLocale& locale) {
    InitTranslationResources();
    // The application keeps bare pointers, so the old translators are taken out before clear frees
    // them.
    for (const auto& translator : Translators())
        QCoreApplication::removeTranslator(translator.get());
    Translators().clear();
    bool found = false;
    // The window's own are in its resources, Qt's beside the Qt libraries.
    const std::pair<QString, QString> sources[] = {
        {"tessaly", ":/i18n"}, {"qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath)}};
    for (const auto& [name, folder] : sources) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(locale, name, "_", folder))
            continue;
        QCoreApplication::installTranslator(translator.get());
        Translators().push_back(std::move(translator));
        // Only the window's own file counts; a missing qtbase leaves the result as it is.
        found = found || name == "tessaly";
    }
    return found;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (AppExceptionHandler())
            AppExceptionHandler()(e);
        else
            std::fprintf(stderr, "%s\n", e.what());
    }
    // After a caught exception the event counts as not handled.
    return false;
}

void SetAppExceptionHandler(std::function<void(const std::exception&)> handler) {
    AppExceptionHandler() = std::move(handler);
}

} // namespace tessaly
