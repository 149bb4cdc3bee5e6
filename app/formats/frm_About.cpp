#include "app/formats/frm_About.h"

#include "app/formats/untCommon.h"
#include "media/ModuleLoader.h"

#include <QDesktopServices>
#include <QHBoxLayout>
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

TUrlOpener& Opener() {
    static TUrlOpener opener;
    return opener;
}

void Open(const QUrl& url) {
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(url);
}

QUrl Document(const char* fileName) {
    return QUrl::fromLocalFile(Q(ProgramFolder() + "/" + fileName));
}

} // namespace

void SetUrlOpener(TUrlOpener opener) {
    Opener() = std::move(opener);
}

void OpenHelp() {
    Open(Document("Tessaly.html"));
}

void OpenFaq() {
    Open(Document("faq.htm"));
}

void OpenLicense() {
    Open(Document("License.txt"));
}

void OpenHomePage() {
    Open(QUrl(Q(HomePageAddress)));
}

void OpenContactUs() {
    QUrl url;
    url.setScheme("mailto");
    url.setPath(Q(SupportMailAddress));
    QUrlQuery query;
    query.addQueryItem("subject", Q(ContactSubject));
    url.setQuery(query);
    Open(url);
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

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("frmAbout");
    setWindowTitle(QString("About %1").arg(Q(ProductName)));

    auto* name = new QLabel(QString("%1 (%2)").arg(Q(ProductName), Q(ProductVersion)), this);
    name->setObjectName("lblSoftwareName");
    QFont large = name->font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 1.4);
    name->setFont(large);
    auto* rights =
        new QLabel("Copyright (c) 2026 The Tessaly developers. All rights reserved.", this);
    rights->setObjectName("lblCopyright");
    auto* home = new TLinkLabel(Q(HomePageAddress), "Visit our HomePage", this);
    home->setObjectName("lblHomePage");
    auto* contact = new TLinkLabel(Q(SupportMailAddress), "Contact us", this);
    contact->setObjectName("lblContactUs");
    connect(home, &TLinkLabel::clicked, this, [] { OpenHomePage(); });
    connect(contact, &TLinkLabel::clicked, this, [] { OpenContactUs(); });

    auto* license = new QPushButton("&License", this);
    license->setObjectName("btnLicense");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    connect(license, &QPushButton::clicked, this, [] { OpenLicense(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(license);
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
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

    adjustSize();
    // Placed now, so that showing it does not centre it over the owner instead.
    move(screen()->availableGeometry().center() - rect().center());
}

} // namespace tessaly
