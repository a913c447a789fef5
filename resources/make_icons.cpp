// Draws the module's icons and illustrations into a folder, so that the pictures are ours and
// the sources hold no binary files. Usage: zelk_make_icons <folder>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&)>;

const QColor kInk(40, 60, 90);
const QColor kPaper(250, 250, 245);
const QColor kCopper(200, 120, 40);
// Also the green of the icons: the plus signs and the green preview buttons use it.
const QColor kBoard(40, 120, 70);
const QColor kRed(200, 40, 40);
const QColor kBlue(50, 110, 200);

// Paints one picture through the given function and saves it; the ending of the path chooses the
// format. A failed save is reported on stderr and returned as false, so that the caller can go on
// with the other pictures.
bool draw(const QString& path, int width, int height, const Drawing& drawing)
{
    // Photographs of packages are JPEG files on a white ground; the icons keep transparency.
    const bool photo = path.endsWith(QLatin1String(".jpg"));
    QImage image(width, height, photo ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(photo ? QColor(Qt::white) : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing(painter);
    // The painter must let go of the image before it is saved.
    painter.end();
    // -1 leaves the quality to the PNG writer's default.
    if (!image.save(path, photo ? "JPG" : "PNG", photo ? 90 : -1)) {
        std::fprintf(stderr, "zelk_make_icons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A sheet with its top right corner cut off by 4 units: for a rectangle from (2.5, 1.5) to (12.5,
// 14.5) the cut goes from (8.5, 1.5) to (12.5, 5.5).
void page(QPainter& p, const QRectF& r)
{
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - 4, r.top());
    path.lineTo(r.right(), r.top() + 4);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawPath(path);
}

// A line with a filled head at its end. The tip lies 2 units beyond the given end, so callers stop
// short of the spot they point at. Pen and brush are left changed.
void arrow(QPainter& p, QPointF from, QPointF to, const QColor& color)
{
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // The unit vector along the arrow; the lower bound of 1 avoids a division by zero when both
    // ends are the same.
    const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
    const QPointF n(-d.y(), d.x());
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    // From (8, 1) to (8, 9) d is (0, 1) and n is (-1, 0), which puts the tip at (8, 11) and the
    // base at (5, 6) and (11, 6).
    p.drawPolygon(QPolygonF{to + d * 2, to - d * 3 + n * 3, to - d * 3 - n * 3});
}

// A small table of three columns and three rows.
void tableGrid(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(r);
    for (int i = 1; i < 3; ++i) {
        // The width is a floating-point number, so the thirds are not rounded to whole units.
        p.drawLine(QPointF(r.left() + r.width() * i / 3, r.top()), QPointF(r.left() + r.width() * i / 3, r.bottom()));
        p.drawLine(QPointF(r.left(), r.top() + r.height() * i / 3), QPointF(r.right(), r.top() + r.height() * i / 3));
    }
}

// Flat caps keep the arms exactly 5 units long.
void plus(QPainter& p, QPointF centre, const QColor& color)
{
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(centre - QPointF(2.5, 0), centre + QPointF(2.5, 0));
    p.drawLine(centre - QPointF(0, 2.5), centre + QPointF(0, 2.5));
}

// The round caps add 1 unit at each end, so the cross covers 6 by 6 units.
void cross(QPainter& p, QPointF centre, const QColor& color)
{
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre - QPointF(2, 2), centre + QPointF(2, 2));
    p.drawLine(centre + QPointF(-2, 2), centre + QPointF(2, -2));
}

// An open box along the lower edge of a 16 by 16 icon, shared by import and export.
void tray(QPainter& p)
{
    p.setPen(QPen(kInk, 1.5));
    p.drawPolyline(QPolygonF{{2, 10}, {2, 14}, {14, 14}, {14, 10}});
}

// A package body seen from above, with its leads.
void body(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(50, 50, 55));
    p.drawRoundedRect(r, 2, 2);
}

// Draws count equal rectangles, the first with its top left corner at from and each next one moved
// by step. A step along x gives a row and one along y a column.
void pins(QPainter& p, QPointF from, QPointF step, int count, QSizeF size)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(180, 180, 185));
    for (int i = 0; i < count; ++i)
        p.drawRect(QRectF(from + step * i, size));
}

// Fills the rectangle with a square grid of balls. The pitch comes from the width alone and serves
// the rows too, so the rectangle should be square. For a width of 48 and 6 balls the pitch is 8,
// the radius 8 / 3 and the first centre 4 units in from the edge.
void balls(QPainter& p, const QRectF& r, int perSide)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(180, 180, 185));
    const double pitch = r.width() / perSide;
    for (int row = 0; row < perSide; ++row)
        for (int column = 0; column < perSide; ++column)
            p.drawEllipse(QPointF(r.left() + pitch * (column + 0.5), r.top() + pitch * (row + 0.5)), pitch / 3,
                          pitch / 3);
}

// The package families of the package-type table's JEDEC column, one picture each.
void packageFamily(QPainter& p, const QString& key)
{
    if (key == "at" || key == "ga") {
        p.setPen(QPen(kInk, 1));
        p.setBrush(key == "ga" ? kBoard : QColor(60, 60, 65));
        p.drawRect(QRectF(12, 12, 56, 56));
        balls(p, QRectF(16, 16, 48, 48), key == "ga" ? 6 : 4);
    } else if (key == "cc") {
        // The body spans 18 to 62 on both axes, and the four rows of five pins touch it from
        // outside: those above end at 10 + 8 = 18 and those below start at 62.
        body(p, QRectF(18, 18, 44, 44));
        pins(p, {20, 10}, {8, 0}, 5, {4, 8});
        pins(p, {20, 62}, {8, 0}, 5, {4, 8});
        pins(p, {10, 20}, {0, 8}, 5, {8, 4});
        pins(p, {62, 20}, {0, 8}, 5, {8, 4});
    } else if (key == "cy" || key == "lf") {
        const double length = key == "lf" ? 50 : 34;
        // One bar across nearly the whole picture is the lead at both ends. It is drawn first, so
        // that the body hides its middle.
        pins(p, {4, 38}, {0, 0}, 1, {72, 4});
        p.setPen(QPen(kInk, 1));
        p.setBrush(key == "cy" ? kBlue : QColor(200, 170, 120));
        p.drawRoundedRect(QRectF(40 - length / 2, 28, length, 24), 10, 10);
    } else if (key == "db") {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(190, 190, 195));
        p.drawEllipse(QPointF(40, 40), 28, 28);
        p.setBrush(QColor(150, 150, 155));
        p.drawEllipse(QPointF(40, 40), 18, 18);
    } else if (key == "fm") {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(180, 180, 185));
        // The metal tab ends at 8 + 26 = 34, where the body starts, and the three leads start
        // below the body at 58.
        p.drawRect(QRectF(16, 8, 48, 26));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(40, 20), 6, 6);
        body(p, QRectF(16, 34, 48, 24));
        pins(p, {22, 58}, {16, 0}, 3, {5, 16});
    } else if (key == "fp" || key == "so" || key == "ip") {
        // The body is centred on x 40 and the leads are set from its width. For "fp" it spans 22
        // to 58 and the leads of 16 reach from 6 to 74; the other two have shorter leads of 9.
        const double width = key == "ip" ? 30 : 36;
        body(p, QRectF(40 - width / 2, 14, width, 52));
        const double lead = key == "fp" ? 16 : 9;
        pins(p, {40 - width / 2 - lead, 18}, {0, 9}, 5, {lead, 4});
        pins(p, {40 + width / 2, 18}, {0, 9}, 5, {lead, 4});
    } else if (key == "ma") {
        p.setPen(QPen(kInk, 1));
        p.setBrush(kBoard);
        p.drawRect(QRectF(10, 10, 60, 60));
        body(p, QRectF(18, 18, 18, 18));
        body(p, QRectF(44, 18, 18, 10));
        body(p, QRectF(24, 46, 30, 16));
    } else if (key == "pm") {
        body(p, QRectF(14, 16, 52, 32));
        pins(p, {20, 48}, {16, 0}, 3, {6, 20});
    } else if (key == "xc") {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(230, 230, 200));
        p.drawRect(QRectF(8, 26, 64, 28));
        // Six contacts at a pitch of 10 run from 13 to 68, inside the card's edges at 8 and 72.
        pins(p, {13, 36}, {10, 0}, 6, {5, 8});
    } else if (key == "xd") {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(170, 130, 80));
        p.drawRect(QRectF(26, 30, 28, 20));
        // The step of 36 puts the two end caps against the body: 18 to 26 on the left and 54 to 62
        // on the right.
        pins(p, {18, 30}, {36, 0}, 2, {8, 20});
    } else if (key == "xh") {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(180, 180, 185));
        p.drawEllipse(QPointF(40, 40), 24, 24);
        p.setPen(QPen(kInk, 3));
        p.drawLine(QPointF(28, 40), QPointF(52, 40));
    } else if (key == "xs") {
        body(p, QRectF(16, 26, 48, 28));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawRect(QRectF(26, 32, 14, 16));
    } else {
        // A key without a drawing of its own, such as "xx", gets a dashed frame with a question
        // mark.
        p.setPen(QPen(kInk, 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(16, 16, 48, 48));
        p.setFont(QFont(QStringLiteral("Sans"), 22, QFont::Bold));
        p.drawText(QRectF(16, 16, 48, 48), Qt::AlignCenter, QStringLiteral("?"));
    }
}

// The lead forms of the soldering tables, seen from the side: board, body and one lead.
void leadForm(QPainter& p, const QString& key)
{
    p.fillRect(QRectF(0, 62, 80, 6), kBoard);
    // The pad's top is at 58. Leads that end in a level foot at y 56 are drawn 4 wide, so their
    // lower edge just rests on it.
    p.fillRect(QRectF(4, 58, 40, 4), kCopper);
    // These forms have their contacts beneath the body, which is therefore drawn over the pad. For
    // the others it stands to the right and leaves room for the lead on the left.
    const bool under = key == "B" || key == "M" || key == "N";
    body(p, under ? QRectF(8, 28, 56, 22) : QRectF(30, 24, 42, 24));
    // Stays empty for the forms with contacts beneath the body, and drawing it then leaves no
    // mark; they get their own shapes at the end.
    QPainterPath lead;
    if (key == "A") {
        lead.moveTo(24, 8);
        lead.lineTo(24, 58);
    } else if (key == "C") {
        lead.moveTo(30, 32);
        lead.cubicTo(10, 32, 10, 56, 30, 56);
    } else if (key == "F") {
        lead.moveTo(30, 36);
        lead.lineTo(12, 36);
    } else if (key == "G") {
        // Out of the body, slanting down, then outwards along the pad.
        lead.moveTo(30, 34);
        lead.lineTo(22, 34);
        lead.lineTo(16, 56);
        lead.lineTo(6, 56);
    } else if (key == "J") {
        lead.moveTo(30, 30);
        // Curls down and back, so that the foot ends under the body.
        lead.cubicTo(18, 30, 18, 56, 28, 56);
        lead.lineTo(36, 52);
    } else if (key == "L") {
        lead.moveTo(30, 44);
        lead.lineTo(20, 44);
        lead.lineTo(20, 56);
        // The foot turns outwards, away from the body; in the "U" form it turns inwards beneath
        // it.
        lead.lineTo(10, 56);
    } else if (key == "S") {
        lead.moveTo(30, 32);
        lead.cubicTo(16, 32, 24, 56, 8, 56);
    } else if (key == "U") {
        lead.moveTo(30, 46);
        lead.lineTo(24, 46);
        lead.lineTo(24, 56);
        lead.lineTo(38, 56);
    } else if (key == "R") {
        lead.moveTo(30, 24);
        lead.lineTo(26, 24);
        lead.lineTo(26, 56);
        lead.lineTo(40, 56);
    }
    // Flat caps end the lead exactly at the path's ends, and mitred joins keep its bends sharp.
    p.setPen(QPen(QColor(150, 150, 155), 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // body() leaves a dark brush behind, which would fill the open path as if it were closed.
    p.setBrush(Qt::NoBrush);
    p.drawPath(lead);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 155));
    // The balls, centred at y 54 with a radius of 3.5, fit between the body's underside at 50 and
    // the pad's top at 58.
    if (key == "B")
        for (int i = 0; i < 6; ++i)
            p.drawEllipse(QPointF(14 + 9 * i, 54), 3.5, 3.5);
    else if (key == "M")
        pins(p, {14, 50}, {10, 0}, 5, {4, 8});
    else if (key == "N")
        p.drawRect(QRectF(8, 48, 10, 8));
}

} // namespace

// A preview button of the tolerances dialog: a scale of three bands, lower edge, stored value
// and upper edge, with the previewed band in its colour under a pointer; the current preview
// ("p" form) is framed and its pointer solid.
void tolerancePreview(QPainter& p, int position, const QColor& colour, bool current)
{
    const QRectF bands[] = {QRectF(2.5, 11.5, 19, 9), QRectF(22.5, 11.5, 19, 9), QRectF(42.5, 11.5, 19, 9)};
    p.setPen(QPen(kInk, 1));
    for (int i = 0; i < 3; ++i) {
        p.setBrush(i == position ? colour : kPaper);
        p.drawRect(bands[i]);
    }
    // For the middle band the centre is 22.5 + 19 / 2 = 32, so the pointer spans 28 to 36 and its
    // tip at y 9 stops just above the band.
    const double x = bands[position].center().x();
    p.setPen(QPen(kInk, current ? 1.5 : 1));
    p.setBrush(current ? kInk : kPaper);
    p.drawPolygon(QPolygonF{{x - 4, 2.5}, {x + 4, 2.5}, {x, 9}});
    if (current) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(Qt::NoBrush);
        // Drawn after the bands and one unit outside the chosen one, so that the frame lies over
        // its neighbours' edges.
        p.drawRect(bands[position].adjusted(-1, -1, 1, 1));
    }
}

// The icons of the window, its tool bar and its pages' buttons.
bool drawToolIcons(const QDir& out)
{
    bool ok = true;
    // draw stands before "&& ok", so a failed icon does not keep the later ones from being made;
    // the failure still stays in ok.
    auto icon = [&](const char* name, int w, int h, const Drawing& d) { ok = draw(out.filePath(name), w, h, d) && ok; };
    // A board with a check mark: the window's icon.
    icon("adm_16.png", 16, 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(kBoard);
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        p.setPen(QPen(kCopper, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawPolyline(QPolygonF{{4, 8}, {7, 11}, {12, 5}});
    });
    icon("New.png", 16, 16, [](QPainter& p) {
        page(p, QRectF(2.5, 1.5, 10, 13));
        p.setPen(QPen(kBoard, 2));
        p.drawLine(QPointF(11, 9), QPointF(11, 15));
        p.drawLine(QPointF(8, 12), QPointF(14, 12));
    });
    icon("Save.png", 16, 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(kBlue);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(kPaper);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.drawRect(QRectF(3.5, 9.5, 9, 5));
    });
    // A page with an arrow turning back: the set as it was last saved.
    icon("revert.png", 16, 16, [](QPainter& p) {
        page(p, QRectF(4.5, 1.5, 10, 13));
        p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree: the arc starts at 30 degrees and runs 240
        // counterclockwise to the lowest point at 270.
        p.drawArc(QRectF(2, 5, 9, 8), 30 * 16, 240 * 16);
        p.setBrush(kBlue);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF{{0.5, 6}, {5, 5}, {3, 10}});
    });
    // The arrow points down into the tray; its tip at y 11 stays above the floor at 14.
    icon("import.png", 16, 16, [](QPainter& p) {
        tray(p);
        arrow(p, QPointF(8, 1), QPointF(8, 9), kBoard);
    });
    // The arrow starts inside the tray and points up out of it, with its tip at y 1.
    icon("export.png", 16, 16, [](QPainter& p) {
        tray(p);
        arrow(p, QPointF(8, 11), QPointF(8, 3), kBlue);
    });
    icon("copy.png", 16, 16, [](QPainter& p) {
        page(p, QRectF(1.5, 1.5, 9, 11));
        // The second page is filled, so it hides the part of the first that lies behind it.
        page(p, QRectF(5.5, 4.5, 9, 11));
    });
    icon("Delete.png", 16, 16, [](QPainter& p) {
        p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    });
    icon("Edit12x12.png", 12, 12, [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(240, 190, 60));
        p.drawPolygon(QPolygonF{{2, 10}, {2, 8}, {8.5, 1.5}, {10.5, 3.5}, {4, 10}});
    });
    // Two arrows that swap: inch and millimetre.
    icon("unit conversion.png", 16, 16, [](QPainter& p) {
        arrow(p, QPointF(2, 5), QPointF(12, 5), kBlue);
        arrow(p, QPointF(14, 11), QPointF(4, 11), kCopper);
    });
    // A small table with a marked cell: a table the host pointed at.
    icon("editTable.png", 16, 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(kPaper);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        for (double y : {6.5, 10.0})
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
        p.drawLine(QPointF(6.5, 2.5), QPointF(6.5, 13.5));
        p.fillRect(QRectF(7, 7, 7, 3), kRed);
    });
    // A funnel with a cross: the filter is cleared.
    icon("Clear Filter.png", 16, 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF{{1.5, 2.5}, {11.5, 2.5}, {7.5, 7.5}, {7.5, 13.5}, {5.5, 12.5}, {5.5, 7.5}});
        p.setPen(QPen(kRed, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 9), QPointF(14.5, 13.5));
        p.drawLine(QPointF(14.5, 9), QPointF(10, 13.5));
    });
    // Three sliders: settings of the shown constraint.
    icon("Customization.png", 16, 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        for (double y : {3.5, 8.0, 12.5})
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
        p.setBrush(kCopper);
        p.drawRect(QRectF(3.5, 1.5, 3, 4));
        p.drawRect(QRectF(9.5, 6, 3, 4));
        p.drawRect(QRectF(5.5, 10.5, 3, 4));
    });
    // A ring around a drill with a check mark: a test run of the constraint.
    icon("test_constraint.png", 16, 16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kCopper);
        p.drawEllipse(QRectF(1, 1, 11, 11));
        p.setBrush(kInk);
        p.drawEllipse(QRectF(4, 4, 5, 5));
        p.setPen(QPen(kBoard, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawPolyline(QPolygonF{{8, 12}, {10.5, 14.5}, {15, 8}});
    });
    icon("paste.png", 16, 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(kCopper);
        p.drawRect(QRectF(1.5, 2.5, 10, 12));
        page(p, QRectF(5.5, 5.5, 9, 10));
    });
    return ok;
}

// The tree's branches, the tolerance preview's buttons, the table and list buttons.
bool drawTreeAndTableIcons(const QDir& out)
{
    bool ok = true;
    auto icon = [&](const char* name, int w, int h, const Drawing& d) { ok = draw(out.filePath(name), w, h, d) && ok; };
    // Branches opened and closed.
    icon("Expand.png", 16, 16, [](QPainter& p) {
        arrow(p, QPointF(8, 1), QPointF(8, 7), kBlue);
        arrow(p, QPointF(8, 15), QPointF(8, 9), kBlue);
    });
    icon("Collapse_all.png", 16, 16, [](QPainter& p) {
        arrow(p, QPointF(8, 7), QPointF(8, 1), kBlue);
        arrow(p, QPointF(8, 9), QPointF(8, 15), kBlue);
    });

    // The tolerances dialog's preview buttons: lower edge, stored value, upper edge.
    for (const bool current : {false, true}) {
        const char* prefix = current ? "p" : "";
        // Makes one button picture in its normal or its "p" form. The name gives the prefix before
        // the band, so "leftRed" becomes leftRed.png and pleftRed.png, and the two passes give ten
        // files.
        const auto preview = [&](const char* name, int position, const QColor& colour) {
            // The name's buffer lives just until this statement ends, which is enough because icon
            // saves the file before it returns.
            icon(qPrintable(QStringLiteral("%1%2.png").arg(prefix, name)), 64, 24,
                 [=](QPainter& p) { tolerancePreview(p, position, colour, current); });
        };
        preview("leftRed", 0, kRed);
        preview("leftGreen", 0, kBoard);
        preview("midYellow", 1, QColor(240, 200, 40));
        preview("rightGreen", 2, kBoard);
        preview("rightRed", 2, kRed);
    }

    // Tables that gain or lose a column or a row: the part concerned is marked, with a plus or
    // a cross beside it.
    auto tableChange = [&](const char* name, bool column, bool add) {
        // Draws the grid to one side, so that the sign fits beside it: for a column the grid ends
        // at 9.5 and the sign is centred at 13 on the right; for a row the sign goes below.
        icon(name, 16, 16, [column, add](QPainter& p) {
            const QColor colour = add ? kBoard : kRed;
            tableGrid(p, column ? QRectF(1.5, 2.5, 8, 11) : QRectF(1.5, 1.5, 13, 8));
            // Marks the last column or the last row, in the same colour as the sign.
            p.fillRect(column ? QRectF(7, 3, 2.5, 10) : QRectF(2, 7, 12, 2.5), colour);
            const QPointF mark = column ? QPointF(13, 8) : QPointF(8, 13);
            if (add)
                plus(p, mark, colour);
            else
                cross(p, mark, colour);
        });
    };
    tableChange("Add Table Column.png", true, true);
    tableChange("Remove Table Column.png", true, false);
    tableChange("Add Table Row.png", false, true);
    tableChange("Remove Table Row.png", false, false);
    // Moving an entry between two lists.
    icon("Up.png", 16, 16, [](QPainter& p) { arrow(p, QPointF(8, 14), QPointF(8, 3), kBlue); });
    icon("Down.png", 16, 16, [](QPainter& p) { arrow(p, QPointF(8, 2), QPointF(8, 13), kBlue); });
    // Two disks: everything is saved.
    icon("SaveAll.png", 16, 16, [](QPainter& p) {
        // The second disk lies 4 units further right and down and covers part of the first.
        for (const QPointF& corner : {QPointF(0.5, 0.5), QPointF(4.5, 4.5)}) {
            p.setPen(QPen(kInk, 1));
            p.setBrush(kBlue);
            p.drawRect(QRectF(corner, QSizeF(11, 11)));
            p.setBrush(kPaper);
            p.drawRect(QRectF(corner + QPointF(3, 0), QSizeF(5, 4)));
        }
    });
    return ok;
}

// The illustrations of the run-time file and the pictures of the filter strips.
bool drawIllustrations(const QDir& out)
{
    bool ok = true;
    auto icon = [&](const char* name, int w, int h, const Drawing& d) { ok = draw(out.filePath(name), w, h, d) && ok; };
    // Illustrations of the run-time file: a ring around a drill, two pads and their gap.
    icon("annular_ring.png", 120, 90, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 120, 90), kBoard);
        p.setPen(Qt::NoPen);
        p.setBrush(kCopper);
        p.drawEllipse(QPointF(60, 45), 32, 32);
        p.setBrush(QColor(30, 30, 30));
        p.drawEllipse(QPointF(60, 45), 18, 18);
        // The drill's edge is at 60 + 18 = 78 and the copper's at 60 + 32 = 92. The arrow ends at
        // 90, as its tip adds 2.
        arrow(p, QPointF(79, 45), QPointF(90, 45), kPaper);
    });
    icon("spacing.png", 120, 90, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 120, 90), kBoard);
        p.setPen(Qt::NoPen);
        p.setBrush(kCopper);
        p.drawRect(QRectF(10, 25, 40, 40));
        p.drawRect(QRectF(70, 25, 40, 40));
        // Two opposed arrows make one with a head at each end: their tips fall at 68 and 52, just
        // inside the gap from 50 to 70.
        arrow(p, QPointF(52, 45), QPointF(66, 45), kPaper);
        arrow(p, QPointF(68, 45), QPointF(54, 45), kPaper);
    });

    // The pictures of the package-type and lead-type filter strips.
    QDir().mkpath(out.filePath("ctypes"));
    // The result is not tested here; a folder that could not be made shows up as failed saves in
    // draw.
    QDir().mkpath(out.filePath("ltypes"));
    // The keys whose file name says "non-leaded": "ga" gives ctypes/ga_body_non-leaded.jpg, while
    // "cc" gives ctypes/cc_body_leaded.jpg.
    const QStringList nonLeaded = {"at", "cy", "db", "ga", "ma", "xh", "xx"};
    // "at" and "so" are drawn with the constraint pictures (resources/constraints), whose package
    // pictures carry the marker the cell pictures need: one picture per resource name.
    for (const char* key : {"cc", "cy", "db", "fm", "fp", "ga", "ip", "lf", "ma", "pm", "xc", "xd", "xh", "xs", "xx"}) {
        const QString name =
            QStringLiteral("ctypes/%1_body_%2.jpg")
                .arg(key, nonLeaded.contains(key) ? QStringLiteral("non-leaded") : QStringLiteral("leaded"));
        // The size must stay 80 by 80, because packageFamily and leadForm use fixed coordinates
        // for it.
        ok = draw(out.filePath(name), 80, 80, [key](QPainter& p) { packageFamily(p, key); }) && ok;
    }
    for (const char* key : {"A", "B", "C", "F", "G", "J", "L", "M", "N", "R", "S", "U"})
        ok = draw(out.filePath(QStringLiteral("ltypes/%1.jpg").arg(key)), 80, 80,
                  [key](QPainter& p) { leadForm(p, key); }) &&
             ok;
    return ok;
}

int main(int argc, char** argv)
{
    // Must be set before the application object, which picks its platform when it is made. With
    // offscreen the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A GUI application is needed for fonts, as the "?" picture draws text.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelk_make_icons <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.absolutePath());
    bool ok = drawToolIcons(out);
    // Each group is drawn even after an earlier one failed; any failure makes the exit code 1.
    ok = drawTreeAndTableIcons(out) && ok;
    ok = drawIllustrations(out) && ok;
    return ok ? 0 : 1;
}
