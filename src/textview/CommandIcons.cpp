/*
 * Draws the command pictures in code, with no image files. commandIcon paints each picture twice,
 * at single and double resolution, and paint chooses the shapes for it on a grid 17 units wide and
 * high. The painter's pen and brush carry over from one helper to the next, so a step that needs
 * others must set them itself, and later shapes cover earlier ones.
 */
#include "textview/CommandIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace textview {

namespace {

const QColor ink(0x20, 0x20, 0x20);
const QColor paperColor(0xFF, 0xFF, 0xFF);
const QColor blue(0x1F, 0x4E, 0x9A);

void drawPage(QPainter& p, const QRectF& r)
{
    // Outlines in these pictures mostly lie on half units: a pen 1 wide centred on 1.5 covers
    // exactly the pixels from 1 to 2, which keeps straight edges sharp under antialiasing.
    p.setPen(QPen(ink, 1));
    p.setBrush(paperColor);
    p.drawRect(r);
}

void drawPrinter(QPainter& p)
{
    p.setPen(QPen(ink, 1));
    p.setBrush(paperColor);
    p.drawRect(QRectF(4.5, 1.5, 8, 5));                  // paper going in
    p.setBrush(QColor(0xB0, 0xB0, 0xB0));
    p.drawRoundedRect(QRectF(1.5, 6.5, 14, 6), 1, 1);    // body
    // Drawn after the body, because this sheet starts at 10.5 and must cover the body's lower
    // part, which reaches 12.5.
    p.setBrush(paperColor);
    p.drawRect(QRectF(4.5, 10.5, 8, 5));                 // paper coming out
    p.setPen(QPen(QColor(0x30, 0xA0, 0x30), 1));
    p.drawPoint(QPointF(13.5, 8.5));
}

void drawMagnifier(QPainter& p, const QPointF& centre, double radius)
{
    p.setPen(QPen(ink, 1.6));
    p.setBrush(QColor(0xCC, 0xE4, 0xFF));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    // Slightly more than the cosine of 45 degrees (about 0.707), so the handle starts just at the
    // rim. With radius 5 around (7, 7), d is 3.6 and the handle runs from 10.6 to 14.6 on both
    // axes.
    const double d = radius * 0.72;
    p.drawLine(QPointF(centre.x() + d, centre.y() + d), QPointF(centre.x() + d + 4, centre.y() + d + 4));
}

// x is the left edge whichever way the triangle points; it is 5 wide and 10 high, centred on 8.5.
void drawTriangle(QPainter& p, double x, bool left)
{
    QPainterPath path;
    if (left) {
        path.moveTo(x + 5, 3.5);
        path.lineTo(x, 8.5);
        path.lineTo(x + 5, 13.5);
    } else {
        path.moveTo(x, 3.5);
        path.lineTo(x + 5, 8.5);
        path.lineTo(x, 13.5);
    }
    path.closeSubpath();
    // Without an outline the shape keeps its exact width, so two triangles placed 5 apart touch
    // but do not overlap.
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawPath(path);
}

void drawLetter(QPainter& p, const QString& text, bool bold, bool italic, bool underline, double size = 11)
{
    QFont f(QStringLiteral("DejaVu Serif"));
    // Counted in grid units; the pixmap's pixel ratio enlarges the letter along with the other
    // shapes.
    f.setPixelSize(static_cast<int>(size));
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRectF(0, 0, 17, 17), Qt::AlignCenter, text);
}

void paint(QPainter& p, CommandIcon icon)
{
    // There is no default branch: a value without a case leaves the pixmap transparent.
    switch (icon) {
    case CommandIcon::Save:
        p.setPen(QPen(ink, 1));
        p.setBrush(blue);
        p.drawRect(QRectF(1.5, 1.5, 14, 14));
        p.setBrush(paperColor);
        p.drawRect(QRectF(4.5, 1.5, 8, 6));
        p.setBrush(QColor(0xC0, 0xC0, 0xC0));
        p.drawRect(QRectF(4.5, 10.5, 8, 5));
        break;
    case CommandIcon::PageSetup:
        drawPage(p, QRectF(2.5, 1.5, 12, 14));
        p.setPen(QPen(QColor(0xC0, 0x30, 0x30), 1, Qt::DotLine));
        p.drawRect(QRectF(4.5, 3.5, 8, 10));
        break;
    case CommandIcon::PrinterSetup:
        drawPrinter(p);
        p.setPen(QPen(blue, 1.6));
        // drawPrinter leaves a white brush set, which would fill the ring and hide the printer
        // behind it.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(13, 13), 2.6, 2.6);
        break;
    case CommandIcon::PrintPreview:
        drawPage(p, QRectF(1.5, 1.5, 11, 14));
        p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
        for (int y = 4; y < 14; y += 2)
            p.drawLine(QPointF(3.5, y + 0.5), QPointF(10.5, y + 0.5));
        // Comes after the text lines so that the lens covers their right ends.
        drawMagnifier(p, QPointF(10, 9), 3.5);
        break;
    case CommandIcon::Print: drawPrinter(p); break;
    case CommandIcon::Exit:
    case CommandIcon::Close:
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(0xA0, 0x70, 0x40));
        p.drawRect(QRectF(2.5, 1.5, 8, 14));
        p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2, Qt::SolidLine, Qt::RoundCap));
        // The shaft and both strokes of the arrowhead meet at the tip (15, 8.5).
        p.drawLine(QPointF(8, 8.5), QPointF(15, 8.5));
        p.drawLine(QPointF(12.5, 6), QPointF(15, 8.5));
        p.drawLine(QPointF(12.5, 11), QPointF(15, 8.5));
        break;
    case CommandIcon::First:
        // The bar spans 2 to 4 and the triangles 5 to 10 and 10 to 15. Last mirrors this with
        // triangles from 2 to 12 and the bar from 13 to 15, so both pictures fill 2 to 15.
        p.fillRect(QRectF(2, 3.5, 2, 10), blue);
        drawTriangle(p, 5, true);
        drawTriangle(p, 10, true);
        break;
    case CommandIcon::Previous: drawTriangle(p, 6, true); break;
    case CommandIcon::Next: drawTriangle(p, 6, false); break;
    case CommandIcon::Last:
        drawTriangle(p, 2, false);
        drawTriangle(p, 7, false);
        p.fillRect(QRectF(13, 3.5, 2, 10), blue);
        break;
    case CommandIcon::Zoom: drawMagnifier(p, QPointF(7, 7), 5); break;
    case CommandIcon::PageNumber: drawLetter(p, QStringLiteral("#"), true, false, false, 13); break;
    case CommandIcon::PageCount: drawLetter(p, QStringLiteral("\u03A3"), true, false, false, 13); break;
    case CommandIcon::Time:
        p.setPen(QPen(ink, 1.2));
        p.setBrush(paperColor);
        p.drawEllipse(QPointF(8.5, 8.5), 7, 7);
        p.drawLine(QPointF(8.5, 8.5), QPointF(8.5, 4));
        p.drawLine(QPointF(8.5, 8.5), QPointF(12, 8.5));
        break;
    case CommandIcon::Date:
        drawPage(p, QRectF(1.5, 2.5, 14, 13));
        // Stays inside the page's outline, whose left edge covers 1 to 2 and right edge 15 to 16.
        p.fillRect(QRectF(2, 3, 13, 3), QColor(0xC0, 0x30, 0x30));
        p.setPen(QPen(ink, 1));
        // Gives four columns (4, 7, 10, 13) of three dots (8, 11, 14).
        for (int x = 4; x < 15; x += 3)
            for (int y = 8; y < 15; y += 3)
                p.drawPoint(QPointF(x + 0.5, y + 0.5));
        break;
    case CommandIcon::Title: drawLetter(p, QStringLiteral("T"), true, false, false, 13); break;
    case CommandIcon::Font: drawLetter(p, QStringLiteral("F"), false, true, false, 14); break;
    case CommandIcon::Bold: drawLetter(p, QStringLiteral("B"), true, false, false, 13); break;
    case CommandIcon::Italic: drawLetter(p, QStringLiteral("I"), false, true, false, 13); break;
    case CommandIcon::Underline: drawLetter(p, QStringLiteral("U"), false, false, true, 13); break;
    }
}

} // namespace

QIcon commandIcon(CommandIcon icon)
{
    QIcon result;
    // Makes pixmaps of 17 and 34 pixels, from which QIcon can pick the one that suits the screen.
    for (int scale : {1, 2}) {
        QPixmap pixmap(17 * scale, 17 * scale);
        // Must be set before the painter starts: it makes both pixmaps 17 units wide to the
        // painter, so paint needs no scale of its own.
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        paint(p, icon);
        // Ends the drawing before the pixmap is handed to the icon.
        p.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace textview
