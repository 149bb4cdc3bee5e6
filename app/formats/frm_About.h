// The About dialog and the links of the Help menu: the shipped documents and the two outside
// addresses.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QUrl>

#include <functional>
#include <string>

class QMouseEvent;

namespace tessaly {

inline const std::string ProductVersion = "Ver 3.00";
inline const std::string HomePageAddress = "https://tessaly.example.org";
inline const std::string SupportMailAddress = "support@tessaly.example.org";
inline const std::string ContactSubject = "Question for Tessaly (web)";

// How the links are opened: by the desktop (QDesktopServices::openUrl) unless an opener is
// installed; an empty opener restores the desktop. Tests install one that records.
using TUrlOpener = std::function<void(const QUrl& url)>;
void SetUrlOpener(TUrlOpener opener);

// The documents beside the program, the home page and the contact mail; the outcome is not
// checked, as a missing document or handler is the desktop's to report.
void OpenHelp();
void OpenFaq();
void OpenLicense();
void OpenHomePage();
void OpenContactUs();

// A label that acts as a link: blue underlined text, hand cursor, clicked on a left click.
class TLinkLabel : public QLabel {
    Q_OBJECT

public:
    TLinkLabel(const QString& text, const QString& hint, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    // Fixed-size, centred on the screen.
    explicit TfrmAbout(QWidget* parent = nullptr);
};

} // namespace tessaly
