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
inline const std::string HomePageAddress = "https://github.com/tessaly-app/tessaly";
// Questions go to the project's issues, a new one titled with the subject.
inline const std::string SupportAddress = "https://github.com/tessaly-app/tessaly/issues";
inline const std::string ContactSubject = "Question for Tessaly (web)";
inline const std::string RightsNotice =
    "Copyright (c) 2026 The Tessaly developers. Released under the MIT License.";

// How the links are opened: by the desktop (QDesktopServices::openUrl) unless an opener is
// installed; an empty opener restores the desktop. Tests install one that records. False when
// nothing could open the link.
using TUrlOpener = std::function<bool(const QUrl& url)>;
void SetUrlOpener(TUrlOpener opener);
// What the user is told when nothing opened a link: a warning message box unless a notice is
// installed; an empty one restores the message box.
using TOpenFailureNotice = std::function<void(const QString& text)>;
void SetOpenFailureNotice(TOpenFailureNotice notice);

// The shipped documents (ShippedFile), the home page and the contact page. A missing document
// is the desktop's to report; when no program at all takes the link, the user is told where it
// is, to open it by hand.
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
