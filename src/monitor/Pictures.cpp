/*
 * Draws the program's pictures with QPainter instead of loading image files. Tree, button and
 * application pictures pass through render, which hands a painter with an 18 x 18 unit coordinate
 * space to a drawing function and scales the enlarged result down; the banner made by logo is
 * painted directly at its final size. drawTree picks the drawing for a Picture index, partly from
 * shared shapes such as cylinder and person. treeIcon keeps the finished tree icons, while the
 * other functions draw anew on each call.
 */
#include "monitor/Pictures.h"

#include "monitor/MonitorTree.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <functional>

namespace pictures {

namespace {

// Outlines and gradients are mostly derived from these colours with darker() and lighter(), so
// changing one shifts its shades as well.
const QColor Blue(0x2f, 0x6f, 0xb3);
const QColor LightBlue(0x8c, 0xb8, 0xe6);
const QColor Dark(0x37, 0x47, 0x4f);
const QColor Grey(0x90, 0xa4, 0xae);
const QColor Green(0x2e, 0x7d, 0x32);
const QColor Orange(0xef, 0x6c, 0x00);
const QColor Red(0xc6, 0x28, 0x28);
const QColor Purple(0x6a, 0x1b, 0x9a);
const QColor Teal(0x00, 0x83, 0x8f);
const QColor Gold(0xf9, 0xa8, 0x25);
const QColor Paper(0xfa, 0xfa, 0xfa);

// Draws in an 18 x 18 unit space at four times the size and scales down, which gives
// smooth edges at the final 18 x 18 pixels.
QPixmap render(int size, const std::function<void(QPainter&)>& draw)
{
    const int scale = 4;
    // For size 18 this is a 72 x 72 image, for size 16 one of 64 x 64. A new QImage has undefined
    // pixels, so it must be cleared before painting.
    QImage img(size * scale, size * scale, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is scaled and converted below.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Maps 18 units onto the whole enlarged image: a factor of 4 for size 18, about 3.56 for
        // size 16. The drawing functions can therefore use the same coordinates for any size.
        p.scale(scale * size / 18.0, scale * size / 18.0);
        draw(p);
    }
    return QPixmap::fromImage(img.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// The width is in drawing units, so lines grow and shrink with the picture.
QPen pen(const QColor& c, double w = 1.2)
{
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// The outline runs down the left side, along the lower arc, up the right side and back over the
// upper arc; the lid is then drawn over the top as a full ellipse. capH is the height of that
// ellipse: a body 16 high with its top at 1 gets a lid of 4.48, and its straight sides run from
// 3.24 to 14.76.
void cylinder(QPainter& p, QRectF r, const QColor& body)
{
    const double capH = r.height() * 0.28;
    QPainterPath path;
    path.moveTo(r.left(), r.top() + capH / 2);
    path.lineTo(r.left(), r.bottom() - capH / 2);
    // Qt counts arc angles counter-clockwise from three o'clock, so 180 plus 180 goes from the
    // left edge through the bottom to the right edge.
    path.arcTo(QRectF(r.left(), r.bottom() - capH, r.width(), capH), 180, 180);
    path.lineTo(r.right(), r.top() + capH / 2);
    path.arcTo(QRectF(r.left(), r.top(), r.width(), capH), 0, 180);
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, body.darker(115));
    g.setColorAt(0.45, body.lighter(135));
    g.setColorAt(1, body.darker(125));
    p.setPen(pen(body.darker(170), 0.8));
    p.setBrush(g);
    p.drawPath(path);
    p.setBrush(body.lighter(150));
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), capH));
}

// `top` is the upper limit of the figure, which reaches 13.5 * scale down and 5.5 * scale to
// either side of cx. With top 2 and scale 1.1 the head is centred at 5.52 with radius 3.3, and the
// shoulders end at 16.85.
void person(QPainter& p, double cx, double top, double scale, const QColor& c)
{
    p.setPen(pen(c.darker(160), 0.7));
    p.setBrush(c);
    p.drawEllipse(QPointF(cx, top + 3.2 * scale), 3.0 * scale, 3.0 * scale);
    QPainterPath body;
    body.moveTo(cx - 5.5 * scale, top + 13.5 * scale);
    body.cubicTo(cx - 5.5 * scale, top + 7.5 * scale, cx + 5.5 * scale, top + 7.5 * scale, cx + 5.5 * scale,
                 top + 13.5 * scale);
    body.closeSubpath();
    p.drawPath(body);
}

void page(QPainter& p, QRectF r, const QColor& edge)
{
    p.setPen(pen(edge, 0.9));
    p.setBrush(Paper);
    QPainterPath path;
    double fold = 3.5;
    path.moveTo(r.left(), r.top());
    // The outline cuts off the upper right corner; the two lines drawn after it form the inner
    // edges of the fold.
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void badge(QPainter& p, const QColor& c, const QString& text, double pointSize)
{
    p.setPen(pen(c.darker(150), 0.8));
    QLinearGradient g(0, 1, 0, 17);
    g.setColorAt(0, c.lighter(130));
    g.setColorAt(1, c);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 1.5, 15, 15), 3.5, 3.5);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPointSizeF(pointSize);
    f.setStyleStrategy(QFont::PreferAntialias);
    p.setFont(f);
    // Text is drawn with the pen, so the outline pen must be replaced here or the letters would
    // take the dark border colour.
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 1.5, 15, 15), Qt::AlignCenter, text);
}

// Goes round the circle in 16 steps of 22.5 degrees, alternating between the full radius and three
// quarters of it, which gives eight teeth. With r 7.5 the first step runs at 7.5 and the second at
// 5.625; the line to each p0 forms the flank between them.
void gear(QPainter& p, QPointF c, double r, const QColor& col)
{
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        double a0 = (i * M_PI) / teeth;
        double a1 = ((i + 1) * M_PI) / teeth;
        double rr = (i % 2 == 0) ? r : r * 0.75;
        QPointF p0(c.x() + rr * std::cos(a0), c.y() + rr * std::sin(a0));
        QPointF p1(c.x() + rr * std::cos(a1), c.y() + rr * std::sin(a1));
        if (i == 0)
            path.moveTo(p0);
        else
            path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    path.addEllipse(c, r * 0.32, r * 0.32);
    // With this rule the inner circle counts as outside the shape, so the hub stays an open hole
    // through which the background shows.
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(pen(col.darker(150), 0.7));
    p.setBrush(col);
    p.drawPath(path);
}

void key(QPainter& p, const QColor& c)
{
    p.setPen(pen(c.darker(150), 0.8));
    p.setBrush(c);
    p.drawEllipse(QPointF(5.5, 9), 3.6, 3.6);
    // This hole is painted white, not left open, and the brush has to be set back before the shaft
    // is drawn.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(5.0, 9), 1.2, 1.2);
    p.setBrush(c);
    QPainterPath shaft;
    shaft.addRect(QRectF(8.5, 8.1, 8, 1.8));
    shaft.addRect(QRectF(13.2, 9.5, 1.6, 2.6));
    shaft.addRect(QRectF(15.0, 9.5, 1.5, 2.0));
    // The teeth start at 9.5 while the shaft reaches down to 9.9, so the rectangles overlap.
    // simplified() merges them into one outline; otherwise the overlaps would show inner lines
    // and, under the default odd-even rule, gaps.
    p.drawPath(shaft.simplified());
}

// Later shapes cover earlier ones, so within a case the order of the calls is the order from back
// to front. Pen and brush stay set between calls, also those set inside the helpers. An index
// without a case leaves the picture transparent.
void drawTree(QPainter& p, int index)
{
    using namespace monitor;
    switch (index) {
    case PicServerProperties: {
        QLinearGradient g(3, 0, 15, 0);
        g.setColorAt(0, Grey.darker(110));
        g.setColorAt(1, Grey.lighter(120));
        p.setPen(pen(Dark, 0.9));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(4, 1, 10, 16), 1.5, 1.5);
        p.setPen(pen(Dark, 1.0));
        p.drawLine(QPointF(6, 4.5), QPointF(12, 4.5));
        p.drawLine(QPointF(6, 7), QPointF(12, 7));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x43, 0xd0, 0x4a));
        p.drawEllipse(QPointF(7, 13.5), 1.3, 1.3);
        p.setBrush(Gold);
        p.drawEllipse(QPointF(11, 13.5), 1.3, 1.3);
        break;
    }
    case PicAttachedDatabases:
        // The light cylinder comes first because the two share the area from x 7 to 11 and y 6.5
        // to 11.5, where the blue one has to be in front.
        cylinder(p, QRectF(1, 1.5, 10, 10), LightBlue);
        cylinder(p, QRectF(7, 6.5, 10, 10.5), Blue);
        break;
    case PicUsers:
        person(p, 11.5, 1.5, 0.85, LightBlue);
        person(p, 7, 4, 0.95, Blue);
        break;
    case PicDatabase:
        cylinder(p, QRectF(3, 1, 12, 16), Blue);
        break;
    case PicUser:
        person(p, 9, 2, 1.1, Teal);
        break;
    case PicPropertyLine:
        p.setPen(Qt::NoPen);
        p.setBrush(Grey.darker(120));
        p.drawRoundedRect(QRectF(2, 7, 4, 4), 1, 1);
        p.setPen(pen(Dark, 1.3));
        p.drawLine(QPointF(8, 9), QPointF(16, 9));
        break;
    case PicTable: {
        p.setPen(pen(Dark, 0.9));
        p.setBrush(Paper);
        QRectF r(1.5, 2.5, 15, 13);
        p.drawRect(r);
        p.setBrush(Blue);
        // The header band ends at 2.5 + 3.5 = 6, which is where the column lines begin.
        p.drawRect(QRectF(1.5, 2.5, 15, 3.5));
        p.setPen(pen(Grey.darker(130), 0.8));
        p.drawLine(QPointF(1.5, 9.5), QPointF(16.5, 9.5));
        p.drawLine(QPointF(1.5, 12.7), QPointF(16.5, 12.7));
        p.drawLine(QPointF(6.5, 6), QPointF(6.5, 15.5));
        p.drawLine(QPointF(11.5, 6), QPointF(11.5, 15.5));
        break;
    }
    case PicHeaderLine:
        p.setPen(pen(Blue.darker(130), 0.8));
        p.setBrush(Blue);
        p.drawEllipse(QPointF(9, 9), 7.2, 7.2);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(9, 5.3), 1.3, 1.3);
        p.drawRoundedRect(QRectF(7.9, 7.6, 2.2, 6.6), 0.8, 0.8);
        break;
    case PicDomains:
        badge(p, Purple, QStringLiteral("D"), 8.5);
        break;
    case PicIndexes:
        p.setPen(pen(Dark, 1.6));
        p.drawLine(QPointF(2, 4), QPointF(11, 4));
        p.drawLine(QPointF(2, 8), QPointF(9, 8));
        p.drawLine(QPointF(2, 12), QPointF(7, 12));
        p.drawLine(QPointF(2, 16), QPointF(5, 16));
        p.setPen(pen(Orange, 1.6));
        p.drawLine(QPointF(14, 3), QPointF(14, 15.5));
        p.drawLine(QPointF(11.5, 13), QPointF(14, 15.8));
        p.drawLine(QPointF(16.5, 13), QPointF(14, 15.8));
        break;
    case PicViews: {
        QPainterPath eye;
        eye.moveTo(1, 9);
        // A quadratic curve goes only half the way to its control point: with the corners at y 9
        // and the control points at 1 and 17, the eye spans 5 to 13. The iris, from 5.6 to 12.4,
        // just fits.
        eye.quadTo(9, 1, 17, 9);
        eye.quadTo(9, 17, 1, 9);
        p.setPen(pen(Teal.darker(130), 1.0));
        p.setBrush(Paper);
        p.drawPath(eye);
        p.setBrush(Teal);
        p.drawEllipse(QPointF(9, 9), 3.4, 3.4);
        p.setPen(Qt::NoPen);
        p.setBrush(Dark);
        p.drawEllipse(QPointF(9, 9), 1.4, 1.4);
        break;
    }
    case PicProcedures:
        gear(p, QPointF(9, 9), 7.5, Grey.darker(115));
        break;
    case PicTriggers: {
        QPolygonF bolt;
        bolt << QPointF(10.5, 1) << QPointF(3.5, 10) << QPointF(8.5, 10) << QPointF(6.5, 17) << QPointF(14.5, 7)
             << QPointF(9.5, 7) << QPointF(12, 1);
        p.setPen(pen(Orange.darker(140), 0.8));
        p.setBrush(Gold);
        p.drawPolygon(bolt);
        break;
    }
    case PicGenerators:
        badge(p, Green, QStringLiteral("#"), 9);
        break;
    case PicExternalFunctions: {
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setItalic(true);
        f.setBold(true);
        f.setPointSizeF(10.5);
        p.setFont(f);
        p.setPen(Purple);
        p.drawText(QRectF(0, 0, 18, 18), Qt::AlignCenter, QStringLiteral("fx"));
        break;
    }
    case PicExceptions: {
        QPolygonF tri;
        tri << QPointF(9, 1.5) << QPointF(17, 16) << QPointF(1, 16);
        p.setPen(pen(Orange.darker(150), 0.9));
        p.setBrush(Gold);
        p.drawPolygon(tri);
        p.setPen(Qt::NoPen);
        p.setBrush(Dark);
        p.drawRoundedRect(QRectF(8, 6, 2, 5.5), 0.8, 0.8);
        p.drawEllipse(QPointF(9, 13.5), 1.1, 1.1);
        break;
    }
    case PicBlobFilters: {
        QPolygonF funnel;
        funnel << QPointF(1.5, 2.5) << QPointF(16.5, 2.5) << QPointF(11, 9.5) << QPointF(11, 16) << QPointF(7, 14)
               << QPointF(7, 9.5);
        p.setPen(pen(Teal.darker(150), 0.9));
        p.setBrush(Teal);
        p.drawPolygon(funnel);
        break;
    }
    case PicRoles: {
        QPainterPath shield;
        shield.moveTo(9, 1);
        shield.lineTo(16, 3.5);
        // The two curves mirror each other about x = 9, so a change to one needs the matching
        // change in the other (16 and 2, 13 and 5).
        shield.cubicTo(16, 11, 13, 15, 9, 17);
        shield.cubicTo(5, 15, 2, 11, 2, 3.5);
        shield.closeSubpath();
        p.setPen(pen(Blue.darker(150), 0.9));
        p.setBrush(Blue);
        p.drawPath(shield);
        p.setPen(pen(Qt::white, 1.4));
        p.drawLine(QPointF(6, 9), QPointF(8.3, 11.5));
        p.drawLine(QPointF(8.3, 11.5), QPointF(12.5, 6.3));
        break;
    }
    case PicForeignKeys:
        key(p, Gold.darker(110));
        p.setPen(pen(Blue, 1.3));
        // key() leaves its fill brush set; without this the ring would be drawn as a solid disc.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12.5, 3.5), 2.2, 2.2);
        p.drawLine(QPointF(10.8, 5.2), QPointF(8.5, 7.0));
        break;
    case PicAllMetadata:
        page(p, QRectF(5.5, 1, 11, 13), Dark);
        page(p, QRectF(1.5, 4, 11, 13), Dark);
        p.setPen(pen(Blue, 1.0));
        for (double y : {8.0, 10.5, 13.0})
            p.drawLine(QPointF(3.5, y), QPointF(10.5, y));
        break;
    case PicStatistics:
        p.setPen(pen(Dark, 1.0));
        p.drawLine(QPointF(1.5, 16.5), QPointF(16.5, 16.5));
        p.setPen(pen(Blue.darker(140), 0.6));
        p.setBrush(Blue);
        // Top and height of each bar add up to 16, so the three stand level just above the axis at
        // 16.5. A bar's height can change only together with its top.
        p.drawRect(QRectF(2.5, 9, 3.5, 7));
        p.setBrush(Green);
        p.drawRect(QRectF(7.3, 4, 3.5, 12));
        p.setBrush(Orange);
        p.drawRect(QRectF(12.1, 7, 3.5, 9));
        break;
    case PicServerLog:
        page(p, QRectF(2.5, 1, 13, 16), Dark);
        p.setPen(pen(Grey.darker(140), 1.0));
        // Only the first line, at 5.5, is below 7 and ends at 10; the other three run to 13.5.
        for (double y : {5.5, 8.5, 11.5, 14.5})
            p.drawLine(QPointF(4.5, y), QPointF(y < 7 ? 10.0 : 13.5, y));
        break;
    case PicSweep: {
        p.setPen(pen(QColor(0x8d, 0x6e, 0x63).darker(120), 1.6));
        // The handle ends inside the area of the head, which is drawn afterwards and hides that
        // end.
        p.drawLine(QPointF(15.5, 1.5), QPointF(8.5, 9.5));
        QPainterPath head;
        head.moveTo(8, 8);
        head.lineTo(11, 11);
        head.lineTo(6.5, 17);
        head.lineTo(1, 11.5);
        head.closeSubpath();
        p.setPen(pen(Gold.darker(160), 0.8));
        p.setBrush(Gold);
        p.drawPath(head);
        p.setPen(pen(Gold.darker(170), 0.7));
        p.drawLine(QPointF(4, 13), QPointF(8, 10));
        p.drawLine(QPointF(5.5, 14.8), QPointF(9.3, 11.5));
        break;
    }
    default:
        break;
    }
}

} // namespace

// At size 18 one drawing unit is one pixel of the result. Each call draws again; treeIcon is the
// cached way to the same picture.
QPixmap treePicture(int index)
{
    return render(18, [index](QPainter& p) { drawTree(p, index); });
}

const QIcon& treeIcon(int index)
{
    // A refresh adds about twenty entries per attached database on every polling tick;
    // drawing their pictures each time would cost more than reading the server.
    static std::array<QIcon, monitor::PictureCount> icons;
    static const QIcon none;
    // Keeps the array access in range: 22 is the last valid index, and 23 or a negative one gets
    // the empty icon.
    if (index < 0 || index >= monitor::PictureCount)
        return none;
    QIcon& icon = icons[static_cast<size_t>(index)];
    // A null icon means not drawn yet, so each picture is drawn at its first use. The cache has no
    // lock and QPixmap belongs to the GUI thread, so calls have to come from there.
    if (icon.isNull())
        icon = QIcon(treePicture(index));
    return icon;
}

QIcon buttonIcon(Button which)
{
    QPixmap pm = render(16, [which](QPainter& p) {
        switch (which) {
        case Button::Connect:
        case Button::Disconnect: {
            // A plug and its socket, joined or pulled apart; drawn in the 18-unit space.
            bool joined = which == Button::Connect;
            const QColor c = joined ? Green : Red;
            // The gap moves plug and socket apart in opposite directions. Joined, the prongs end
            // at 11, exactly where the socket starts; apart, they end at 8.8 and the socket starts
            // at 13.2, which leaves room for the two gold strokes around x 10.
            double gap = joined ? 0 : 2.2;
            p.setPen(pen(c.darker(150), 1.0));
            p.setBrush(c);
            p.drawRoundedRect(QRectF(1.5 - gap, 5, 6.5, 8), 1.5, 1.5);        // plug
            p.setPen(pen(c.darker(150), 1.8));
            p.drawLine(QPointF(8 - gap, 7.3), QPointF(11 - gap, 7.3));        // prongs
            p.drawLine(QPointF(8 - gap, 10.7), QPointF(11 - gap, 10.7));
            p.setPen(pen(c.darker(150), 1.0));
            p.setBrush(c.lighter(140));
            p.drawRoundedRect(QRectF(11 + gap, 4, 6, 10), 1.5, 1.5);          // socket
            if (!joined) {
                p.setPen(pen(Gold.darker(120), 1.2));
                p.drawLine(QPointF(9.6, 2.5), QPointF(10.4, 4.5));
                p.drawLine(QPointF(9.6, 15.5), QPointF(10.4, 13.5));
            }
            break;
        }
        case Button::Stop:
            p.setPen(pen(Red.darker(140), 0.8));
            p.setBrush(Red);
            p.drawRoundedRect(QRectF(3.5, 3.5, 11, 11), 1.5, 1.5);
            break;
        case Button::Resume: {
            QPolygonF tri;
            tri << QPointF(4.5, 2.5) << QPointF(15.5, 9) << QPointF(4.5, 15.5);
            p.setPen(pen(Green.darker(140), 0.8));
            p.setBrush(Green);
            p.drawPolygon(tri);
            break;
        }
        }
    });
    QIcon icon(pm);
    return icon;
}

// Eye and lettering are sized by the height alone; the width only sets the room for the text and
// the run of the gradient. For height 100 the eye reaches from x 9.8 to 114.2 and the title starts
// at 125. The text boxes are the width less 1.3 times the height, so the width has to be clearly
// larger than that.
QPixmap logo(int width, int height)
{
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(0x1e, 0x3c, 0x72));
    g.setColorAt(1, QColor(0x2a, 0x52, 0x98));
    p.fillRect(img.rect(), g);
    // An open eye watching over a database.
    const double cx = height * 0.62, cy = height / 2.0, r = height * 0.36;
    QPainterPath eye;
    eye.moveTo(cx - r * 1.45, cy);
    eye.quadTo(cx, cy - r * 1.35, cx + r * 1.45, cy);
    eye.quadTo(cx, cy + r * 1.35, cx - r * 1.45, cy);
    p.setPen(QPen(Qt::white, 3));
    // Alpha 40 of 255 lets the gradient show through the white of the eye.
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawPath(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8c, 0xb8, 0xe6));
    p.drawEllipse(QPointF(cx, cy), r * 0.55, r * 0.55);
    p.setBrush(QColor(0x1e, 0x3c, 0x72));
    p.drawEllipse(QPointF(cx, cy), r * 0.25, r * 0.25);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(static_cast<int>(height * 0.34));
    p.setFont(title);
    p.setPen(Qt::white);
    // The title sits on the bottom of a box that ends at 0.68 of the height and the subtitle hangs
    // from 0.7, so the two lines keep their distance at any height.
    QRectF textRect(height * 1.25, 0, width - height * 1.3, height * 0.68);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Vigilo"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(static_cast<int>(height * 0.11));
    p.setFont(sub);
    p.setPen(QColor(0xd6, 0xe4, 0xf5));
    p.drawText(QRectF(height * 1.27, height * 0.7, width - height * 1.3, height * 0.2), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Firebird server monitor"));
    // The painter has to be finished before the image it paints on is converted.
    p.end();
    return QPixmap::fromImage(img);
}

// The colour is written out here with the same values as Blue, so a change to Blue does not reach
// the application icon.
QPixmap appPicture(int size)
{
    return render(size, [](QPainter& p) { cylinder(p, QRectF(2, 2, 14, 14), QColor(0x2f, 0x6f, 0xb3)); });
}

QIcon appIcon()
{
    QIcon icon;
    // Each size is drawn on its own, so QIcon can choose a fitting pixmap instead of scaling a
    // single one.
    for (int size : {16, 32, 48})
        icon.addPixmap(appPicture(size));
    return icon;
}

} // namespace pictures
