// Draws the module's icons and illustrations into a folder, so that the pictures are ours and
// the sources hold no binary files. Usage: zelk_make_icons <folder>
#include <QDir>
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
const QColor kBoard(40, 120, 70);
const QColor kRed(200, 40, 40);
const QColor kBlue(50, 110, 200);

bool draw(const QString& path, int width, int height, const Drawing& drawing)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing(painter);
    painter.end();
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "zelk_make_icons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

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

void arrow(QPainter& p, QPointF from, QPointF to, const QColor& color)
{
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
    const QPointF n(-d.y(), d.x());
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF{to + d * 2, to - d * 3 + n * 3, to - d * 3 - n * 3});
}

void tray(QPainter& p)
{
    p.setPen(QPen(kInk, 1.5));
    p.drawPolyline(QPolygonF{{2, 10}, {2, 14}, {14, 14}, {14, 10}});
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelk_make_icons <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.absolutePath());
    bool ok = true;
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
    icon("import.png", 16, 16, [](QPainter& p) {
        tray(p);
        arrow(p, QPointF(8, 1), QPointF(8, 9), kBoard);
    });
    icon("export.png", 16, 16, [](QPainter& p) {
        tray(p);
        arrow(p, QPointF(8, 11), QPointF(8, 3), kBlue);
    });
    icon("copy.png", 16, 16, [](QPainter& p) {
        page(p, QRectF(1.5, 1.5, 9, 11));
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
    // Branches opened and closed.
    icon("Expand.png", 16, 16, [](QPainter& p) {
        arrow(p, QPointF(8, 1), QPointF(8, 7), kBlue);
        arrow(p, QPointF(8, 15), QPointF(8, 9), kBlue);
    });
    icon("Collapse_all.png", 16, 16, [](QPainter& p) {
        arrow(p, QPointF(8, 7), QPointF(8, 1), kBlue);
        arrow(p, QPointF(8, 9), QPointF(8, 15), kBlue);
    });

    // Illustrations of the run-time file: a ring around a drill, two pads and their gap.
    icon("annular_ring.png", 120, 90, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 120, 90), kBoard);
        p.setPen(Qt::NoPen);
        p.setBrush(kCopper);
        p.drawEllipse(QPointF(60, 45), 32, 32);
        p.setBrush(QColor(30, 30, 30));
        p.drawEllipse(QPointF(60, 45), 18, 18);
        arrow(p, QPointF(79, 45), QPointF(90, 45), kPaper);
    });
    icon("spacing.png", 120, 90, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 120, 90), kBoard);
        p.setPen(Qt::NoPen);
        p.setBrush(kCopper);
        p.drawRect(QRectF(10, 25, 40, 40));
        p.drawRect(QRectF(70, 25, 40, 40));
        arrow(p, QPointF(52, 45), QPointF(66, 45), kPaper);
        arrow(p, QPointF(68, 45), QPointF(54, 45), kPaper);
    });
    return ok ? 0 : 1;
}
