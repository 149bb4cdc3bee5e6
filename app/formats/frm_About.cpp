/*
 * Opens the Help menu's documents and web addresses and builds the About dialog that offers some
 * of the same links. The five public functions each make a URL and pass it to one internal Open,
 * which tries the installed opener or else the desktop. If that reports failure, Open composes a
 * message and gives it to the installed notice or else to a message box. The opener and the notice
 * are process-wide state, so replacing one affects later links from the menu and the dialog alike.
 */
#include "app/formats/frm_About.h"

#include "app/formats/Describe.h"

#include "presets/untCommon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace tessaly {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The function-local static is built on first use, so a setter may run before or after the first
// link is opened. The reference lets SetUrlOpener replace the very object that Open calls.
TUrlOpener& Opener() {
    static TUrlOpener opener;
    return opener;
}

TOpenFailureNotice& Notice() {
    static TOpenFailureNotice notice;
    return notice;
}

// Blocks in the box's own event loop until the user closes it, so the link function that failed
// returns only then.
void ShowOpenFailure(const QString& text) {
    QMessageBox box(QMessageBox::Warning, Q(ApplicationTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // The path or address is there to be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

// what names the link for the user: a file name, or the page.
void Open(const QUrl& url, const QString& what) {
    // An empty std::function tests false, which is how the desktop becomes the default.
    const bool opened = Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
    if (opened)
        return;
    // The suffix only picks the wording: License.txt gives "txt" and speaks of a text viewer,
    // while Tessaly.html, faq.htm and web addresses speak of a browser.
    const bool text = url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix() == "txt";
    // A local file is shown as a plain path. A web address stays percent-encoded, so the spaces in
    // its query do not break it when it is pasted.
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    const QString message =
        (text ? QCoreApplication::translate(
                    "tessaly::TfrmAbout",
                    "No text viewer is set up to open %1. Open it yourself: %2")
              : QCoreApplication::translate(
                    "tessaly::TfrmAbout",
                    "No web browser is set up to open %1. Open it yourself: %2"))
            .arg(what, where);
    if (Notice())
        Notice()(message);
    else
        ShowOpenFailure(message);
}

// The bare file name serves twice: ShippedFile turns it into the path to open, and the failure
// message shows it as the link's name.
void OpenDocument(const char* fileName) {
    Open(QUrl::fromLocalFile(Q(ShippedFile(fileName))), fileName);
}

} // namespace

void SetUrlOpener(TUrlOpener opener) {
    Opener() = std::move(opener);
}

void SetOpenFailureNotice(TOpenFailureNotice notice) {
    Notice() = std::move(notice);
}

void OpenHelp() {
    OpenDocument("Tessaly.html");
}

void OpenFaq() {
    OpenDocument("faq.htm");
}

void OpenLicense() {
    OpenDocument("License.txt");
}

void OpenHomePage() {
    Open(QUrl(Q(HomePageAddress)),
         QCoreApplication::translate("tessaly::TfrmAbout", "the home page"));
}

void OpenContactUs() {
    QUrl url(Q(SupportAddress) + "/new");
    // The query goes through QUrlQuery rather than into the string, so the spaces of the subject
    // are encoded.
    QUrlQuery query;
    query.addQueryItem("title", Q(ContactSubject));
    url.setQuery(query);
    Open(url, QCoreApplication::translate("tessaly::TfrmAbout", "the project's issues page"));
}

TLinkLabel::TLinkLabel(const QString& text, const QString& hint, QWidget* parent)
    : QLabel(text, parent) {
    setToolTip(hint);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    setPalette(blue);
}

// Letting go outside the label emits nothing, so dragging off the link cancels the click.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("frmAbout");
    setWindowTitle(tr("About %1").arg(Q(ProductName)));

    auto* name = new QLabel(QString("%1 (%2)").arg(Q(ProductName), Q(ProductVersion)), this);
    name->setObjectName("lblSoftwareName");
    QFont large = name->font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 1.4);
    name->setFont(large);
    auto* rights = new QLabel(Q(RightsNotice), this);
    rights->setObjectName("lblCopyright");
    auto* home = new TLinkLabel(Q(HomePageAddress), tr("Visit our HomePage"), this);
    home->setObjectName("lblHomePage");
    auto* contact = new TLinkLabel(Q(SupportAddress), tr("Contact us"), this);
    contact->setObjectName("lblContactUs");
    connect(home, &TLinkLabel::clicked, this, [] { OpenHomePage(); });
    connect(contact, &TLinkLabel::clicked, this, [] { OpenContactUs(); });

    auto* license = new QPushButton(tr("&License"), this);
    license->setObjectName("btnLicense");
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    Describe(home, tr("Home page"), tr("Visit our HomePage: %1").arg(home->text()));
    Describe(contact, tr("Contact us"), tr("The project's issues page: %1").arg(contact->text()));
    Describe(license, tr("License"), tr("Opens the licence"));
    Describe(ok, tr("OK"), tr("Close this window"));
    connect(license, &QPushButton::clicked, this, [] { OpenLicense(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(license);
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    // The layout holds the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(20, 20, 20, 12);
    layout->addWidget(name);
    layout->addSpacing(8);
    layout->addWidget(rights);
    layout->addSpacing(8);
    layout->addWidget(home);
    layout->addWidget(contact);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    // The size must be final before the move, because rect() is halved to find the corner. On a
    // 1920x1040 area a 400x200 dialog lands at 959-199=760, 519-99=420.
    adjustSize();
    // Placed now, so that showing it does not centre it over the owner instead.
    move(screen()->availableGeometry().center() - rect().center());
}

} // namespace tessaly
