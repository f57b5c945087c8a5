/*
 * Lays out a fixed-size dialog at hand-placed pixel positions and runs it modally, either as a box
 * with an Ok button or as a splash. ShowAbout sets IsSplash after construction and before exec,
 * because FormShow reads the flag when the show event arrives. The button and the timer both end
 * the dialog through accept.
 */
#include "app/VigiloAboutForm.h"

#include "monitor/Pictures.h"
#include "platform/ErrorDisplay.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

// The address serves as both link target and visible text. It is escaped first, so a character
// such as & cannot break the markup. The parent owns the label.
QLabel* linkLabel(QWidget* parent, const QString& address, int x, int y)
{
    auto* l = new QLabel(parent);
    l->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline\">%1</a>")
                   .arg(address.toHtmlEscaped()));
    l->setTextFormat(Qt::RichText);
    l->setCursor(Qt::PointingHandCursor);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    l->move(x, y);
    l->adjustSize();
    // The shell opens the address with the system's browser.
    QObject::connect(l, &QLabel::linkActivated, l, [](const QString& url) {
        platform::guarded([&] { QDesktopServices::openUrl(QUrl(url)); });
    });
    return l;
}

} // namespace

TVigiloAboutFrm::TVigiloAboutFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("VigiloAboutFrm"));
    setWindowTitle(QStringLiteral("About Vigilo Version 1.2"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    Label1 = new QLabel(QStringLiteral("This simple but useful utility is courtesy of:"), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->move(8, 8);
    Label1->adjustSize();

    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 28, 354, 124);

    Image1 = new QLabel(this);
    Image1->setPixmap(pictures::logo(350, 120));
    // The picture sits 2 pixels inside the bevel on each side: 8 + 2 = 10 across, 28 + 2 = 30
    // down, and 354 - 4 = 350 wide.
    Image1->setGeometry(10, 30, 350, 120);

    LabelBasedOn = new QLabel(QStringLiteral("Built on the Firebird client library:"), this);
    LabelBasedOn->move(7, 161);
    // The size must be settled here, since the loop at the end of the constructor reads this
    // label's width.
    LabelBasedOn->adjustSize();
    LinkBasedOn = linkLabel(this, QStringLiteral("https://firebirdsql.org"), 222, 160);

    LblProgrammer = new QLabel(QStringLiteral("Made with the Qt toolkit:"), this);
    LblProgrammer->move(7, 177);
    LblProgrammer->adjustSize();
    LinkProgrammer = linkLabel(this, QStringLiteral("https://www.qt.io"), 253, 176);

    Bevel2 = new QFrame(this);
    Bevel2->setFrameShape(QFrame::HLine);
    Bevel2->setFrameShadow(QFrame::Sunken);
    Bevel2->setGeometry(8, 200, 353, 2);

    CloseBtn = new QPushButton(QStringLiteral("Ok"), this);
    CloseBtn->setGeometry(284, 212, 75, 25);
    CloseBtn->setDefault(true);
    CloseBtn->setFocus();
    connect(CloseBtn, &QPushButton::clicked, this, platform::slot(this, &TVigiloAboutFrm::CloseBtnClick));

    // Only prepared here. FormShow starts it for the splash, so the box with the Ok button stays
    // until the user closes it.
    TimerAbout = new QTimer(this);
    TimerAbout->setInterval(1000);
    TimerAbout->setSingleShot(true);
    connect(TimerAbout, &QTimer::timeout, this, platform::slot(this, &TVigiloAboutFrm::TimerAboutTimer));

    // The credit lines and their links sit side by side; move a link to the right of
    // its line when the platform's font makes the line wider than planned.
    for (auto [line, link] : {std::pair{LabelBasedOn, LinkBasedOn}, std::pair{LblProgrammer, LinkProgrammer}}) {
        // A line at x 7 that is 230 wide gives 7 + 230 + 6 = 243, so a link planned at 222 moves
        // to 243. With a width of 200 the result is 213 and the link stays.
        int right = line->x() + line->width() + 6;
        if (link->x() < right)
            link->move(right, link->y());
    }
    setFixedSize(369, 241);
}

void TVigiloAboutFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TVigiloAboutFrm::FormShow()
{
    if (IsSplash) {
        CloseBtn->hide();
        TimerAbout->start();
    }
    // Centred on the screen: the splash comes before the main window is placed, so a
    // dialog's usual place over its parent would be off to one side.
    if (QScreen* s = screen()) {
        // The frame rectangle includes the title bar, so the whole window is centred and not just
        // its contents.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TVigiloAboutFrm::CloseBtnClick() { accept(); }

void TVigiloAboutFrm::TimerAboutTimer() { accept(); }

void ShowAbout(bool isSplash, QWidget* parent)
{
    TVigiloAboutFrm box(parent);
    box.IsSplash = isSplash;
    box.exec();
}
