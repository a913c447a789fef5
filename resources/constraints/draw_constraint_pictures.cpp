// Draws the constraints page's pictures into a folder, with the resource list naming them under
// "Resources/": one illustration per constraint and group (a ring around a drill for an annular
// ring, two pads and a gap for a spacing...), and in "ctypes/" the package-type pictures of a
// two-dimensional cell, in which a yellow marker shows where the distance is measured.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

const QColor kBoard(34, 110, 62);
const QColor kCopper(212, 160, 60);
const QColor kDrill(30, 30, 30);
const QColor kMask(60, 150, 90);
const QColor kBody(70, 70, 80);
const QColor kLead(190, 190, 200);
const QColor kArrow(200, 20, 20);
// Red and green above 250, blue below 5, even after the picture is compressed.
const QColor kMarker(255, 255, 0);

// Draws a level measuring arrow with a head at both ends. x1 must be the left end, as the heads
// reach 6 pixels inwards from each side. The red pen stays set afterwards and would outline later
// shapes, so the callers draw the arrow last.
void arrow(QPainter& p, int x1, int x2, int y)
{
    p.setPen(QPen(kArrow, 2));
    p.drawLine(x1, y, x2, y);
    p.drawLine(x1, y, x1 + 6, y - 4);
    p.drawLine(x1, y, x1 + 6, y + 4);
    p.drawLine(x2, y, x2 - 6, y - 4);
    p.drawLine(x2, y, x2 - 6, y + 4);
}

// One value per drawing: kindOf picks it from a constraint's name and illustration paints it. A
// value without a case there would give a bare board.
enum class Kind { Ring, Spacing, Width, Sliver, Hole, HoleToHole, DrillToCopper, Mask, Component, Solder, Flag, Group };

// Sorts a constraint by the start of its name; a name that fits no test gets the general Group
// picture. sm_sliver_min is a Mask and not a Sliver, as it starts with "sm_".
Kind kindOf(const QString& name)
{
    // Tested first, because ".red_ulmar_assembly_component_c2c_dfa" also contains "component" and
    // would otherwise become a Component.
    if (name.startsWith('.'))
        return Kind::Flag;
    if (name.startsWith("ar_"))
        return Kind::Ring;
    if (name.startsWith("hole_to_hole"))
        return Kind::HoleToHole;
    if (name.startsWith("hole_size") || name.startsWith("aspect_ratio"))
        return Kind::Hole;
    if (name.startsWith("drill_to_copper"))
        return Kind::DrillToCopper;
    if (name.startsWith("spacing") || name.startsWith("stub"))
        return Kind::Spacing;
    if (name.startsWith("width"))
        return Kind::Width;
    if (name.startsWith("sliver"))
        return Kind::Sliver;
    if (name.startsWith("sm_"))
        return Kind::Mask;
    if (name.startsWith("solder_"))
        return Kind::Solder;
    // Searches the whole name, since the word may follow a prefix, as in
    // ulmar_assembly_padstack_toep2toep. It comes last so that the stricter tests on the start of
    // the name win.
    if (name.contains("component") || name.contains("comp_") || name.contains("padstack"))
        return Kind::Component;
    return Kind::Group;
}

QImage illustration(Kind kind)
{
    QImage image(240, 180, QImage::Format_RGB32);
    image.fill(kBoard);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are filled without an outline, so their edges lie exactly where the arrows begin and
    // end.
    p.setPen(Qt::NoPen);
    switch (kind) {
    // The drill of radius 35 covers the middle of the copper of radius 60 and leaves a ring 25
    // wide. The arrow spans it from 120 + 35 = 155 to 120 + 60 = 180.
    case Kind::Ring:
        p.setBrush(kCopper);
        p.drawEllipse(QPoint(120, 90), 60, 60);
        p.setBrush(kDrill);
        p.drawEllipse(QPoint(120, 90), 35, 35);
        arrow(p, 155, 180, 90);
        break;
    // The left pad ends at 30 + 60 = 90 and the right one starts at 150, which are the arrow's
    // ends.
    case Kind::Spacing:
        p.setBrush(kCopper);
        p.drawRect(30, 50, 60, 80);
        p.drawRect(150, 50, 60, 80);
        arrow(p, 90, 150, 90);
        break;
    // The strip runs from y 75 to 105. Its width is measured upright, which arrow() cannot draw,
    // so a plain line crosses it.
    case Kind::Width:
        p.setBrush(kCopper);
        p.drawRect(20, 75, 200, 30);
        p.setPen(QPen(kArrow, 2));
        p.drawLine(120, 75, 120, 105);
        break;
    // The copper tapers from 60 pixels high on the left to 10 on the right; the arrow below points
    // out the thin end.
    case Kind::Sliver:
        p.setBrush(kCopper);
        p.drawPolygon(QPolygon({QPoint(20, 60), QPoint(220, 85), QPoint(220, 95), QPoint(20, 120)}));
        arrow(p, 180, 220, 140);
        break;
    case Kind::Hole:
        p.setBrush(kDrill);
        p.drawEllipse(QPoint(120, 90), 50, 50);
        arrow(p, 70, 170, 90);
        break;
    // The holes' facing edges are at 65 + 35 = 100 and 175 - 35 = 140.
    case Kind::HoleToHole:
        p.setBrush(kDrill);
        p.drawEllipse(QPoint(65, 90), 35, 35);
        p.drawEllipse(QPoint(175, 90), 35, 35);
        arrow(p, 100, 140, 90);
        break;
    case Kind::DrillToCopper:
        p.setBrush(kDrill);
        p.drawEllipse(QPoint(70, 90), 40, 40);
        p.setBrush(kCopper);
        p.drawRect(150, 40, 60, 100);
        arrow(p, 110, 150, 90);
        break;
    // The lighter area reaches to 50 + 140 = 190 and the copper in it to 80 + 80 = 160, so the
    // arrow shows the 30 pixels between the two edges.
    case Kind::Mask:
        p.setBrush(kMask.lighter(130));
        p.drawRect(50, 40, 140, 100);
        p.setBrush(kCopper);
        p.drawRect(80, 60, 80, 60);
        arrow(p, 160, 190, 90);
        break;
    case Kind::Component:
        p.setBrush(kBody);
        p.drawRect(30, 60, 70, 60);
        p.drawRect(140, 60, 70, 60);
        arrow(p, 100, 140, 90);
        break;
    // The lead stands on the copper, as 80 + 20 = 100 is the copper's top. The arrow runs from the
    // lead's end at 140 to the copper's end at 200.
    case Kind::Solder:
        p.setBrush(kCopper);
        p.drawRect(40, 100, 160, 30);
        p.setBrush(kLead);
        p.drawRect(60, 80, 80, 20);
        arrow(p, 140, 200, 115);
        break;
    // A white exclamation mark on a red disc; there is no distance to show, so no arrow.
    case Kind::Flag:
        p.setBrush(QColor(220, 40, 40));
        p.drawEllipse(QPoint(120, 90), 50, 50);
        p.setBrush(Qt::white);
        p.drawRect(110, 55, 20, 45);
        p.drawRect(110, 110, 20, 20);
        break;
    case Kind::Group:
        p.setBrush(kCopper);
        p.drawRect(40, 40, 50, 40);
        p.drawEllipse(QPoint(170, 60), 25, 25);
        p.drawRect(40, 110, 160, 20);
        break;
    }
    return image;
}

// A package seen from the side, facing right (the measured side); 200 x 200 so that two fit the
// cell picture side by side. The marker sits where the distance starts: the body's edge, the
// lead's end, or the outline drawn around them.
QImage packagePicture(int bodyHeight, bool leaded, int outline)
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(kBoard);
    p.drawRect(0, 170, 200, 30);
    // The board's surface is at y 170 and y grows downwards, so a body 30 high starts at 140.
    const int top = 170 - bodyHeight;
    p.setBrush(kBody);
    p.drawRect(40, top, 100, bodyHeight);
    // The right edge of what is measured: the body ends at 40 + 100 = 140, and a lead moves it to
    // 140 + 30 = 170.
    int edge = 140;
    if (leaded) {
        p.setBrush(kLead);
        p.drawRect(140, 150, 30, 8);
        // The lead's foot goes down from 150 to the board at 170.
        p.drawRect(162, 150, 8, 20);
        edge = 170;
    }
    int markerY = top + bodyHeight / 2;
    if (outline > 0) {
        p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        const int grow = outline == 1 ? 10 : 5;
        // Grows to the left, right and top but not downwards: top - grow plus the height 170 - top
        // + grow is again 170, the board. With a lead and a grow of 10 the outline runs from 30 to
        // 180.
        p.drawRect(40 - grow, top - grow, edge - 40 + 2 * grow, 170 - top + grow);
        edge += grow;
        // The first outline keeps the marker at half the body's height; the second puts it level
        // with the body's top.
        markerY = outline == 1 ? markerY : top;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kMarker);
    // Seven pixels square and centred on the edge, drawn last so that nothing covers it. Without
    // antialiasing its border pixels keep the full colour too.
    p.drawRect(edge - 3, markerY - 3, 7, 7);
    return image;
}

// A finished picture and its file name below "Resources/", which may hold a subfolder such as
// "ctypes/".
struct Picture {
    QString name;
    QImage image;
};

} // namespace

// Paints the pictures in memory first, then makes the folders and writes the list and the files.
// Returns 2 for a wrong call and 1 when a folder, the list or a picture cannot be written.
int main(int argc, char** argv)
{
    // A core application is enough, as the pictures are painted on images and hold no text.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QList<Picture> pictures;
    const QStringList constraints = {"ar_min",
                                     "ar_min_pth",
                                     "ar_min_via",
                                     "ar_min_blind_via",
                                     "ar_min_buried_via",
                                     "ar_min_pressfit",
                                     "ar_npth_pad_min",
                                     "spacing_line_line_min",
                                     "spacing_line_pad_min",
                                     "spacing_pad_pad_min",
                                     "spacing_smd_smd_min",
                                     "spacing_copper_edge_min",
                                     "width_line_min",
                                     "width_neckdown_min",
                                     "sliver_copper_min",
                                     "sliver_gap_min",
                                     "spacing_smd_line_min",
                                     "stub_length_max",
                                     "drill_to_copper_pth_min",
                                     "drill_to_copper_npth_min",
                                     "drill_to_copper_via_min",
                                     "drill_to_copper_blind_via_min",
                                     "hole_size_pth_min",
                                     "hole_size_pth_max",
                                     "hole_size_via_min",
                                     "hole_size_npth_min",
                                     "hole_size_npth_max",
                                     "hole_to_hole_min",
                                     "hole_to_hole_same_net_min",
                                     "aspect_ratio_pth_max",
                                     "aspect_ratio_blind_via_max",
                                     ".red_drill_extra_hole",
                                     ".red_drill_missing_hole",
                                     "sm_clearance_smd_min",
                                     "sm_clearance_pth_min",
                                     "sm_clearance_npth_min",
                                     "sm_clearance_bga_min",
                                     "sm_web_min",
                                     "sm_coverage_line_min",
                                     "sm_sliver_min",
                                     ".red_sm_pad_covered",
                                     ".green_sm_via_tented",
                                     "ulmar_assembly_component_c2c",
                                     "ulmar_assembly_component_c2c_eda",
                                     "ulmar_assembly_component_c2c_by_height",
                                     "ulmar_assembly_component_c2toep",
                                     "ulmar_assembly_padstack_toep2toep",
                                     "ulmar_assembly_padstack_toep2toep_x",
                                     "ulmar_assembly_padstack_toep2toep_skiing",
                                     "ulmar_assembly_padstack_toep2toep_combing",
                                     ".red_ulmar_assembly_component_c2c_dfa",
                                     "comp_to_board_edge_min",
                                     "comp_height_max",
                                     "solder_toe_fillet_min",
                                     "solder_heel_fillet_min",
                                     "solder_side_fillet_min",
                                     ".red_solder_missing_rule"};
    for (const QString& name : constraints)
        pictures.append({name + ".jpg", illustration(kindOf(name))});
    const QStringList groups = {
        "Annular Ring", "Conductor", "Drill to Copper", "Holes",   "Solder Mask",  "Assembly",
        "Etch",         "Solder",    "Mechanical",      "Quality", "ProcessSetup", "ComponentPlacement"};
    // The groups share one drawing and differ just in the file name.
    for (const QString& group : groups)
        pictures.append({group + ".jpg", illustration(Kind::Group)});

    // Package families and the height of their body.
    const QList<QPair<QString, int>> families = {{"chip", 30}, {"sot", 40},  {"so", 50},  {"qf", 45},
                                                 {"at", 60},   {"conn", 90}, {"th", 100}, {"other", 70}};
    // The position here is the outline argument of packagePicture, so the order must match its
    // cases. For "chip", leaded, 1 the name is ctypes/chip_body_leaded_envelope.jpg. Eight
    // families, with and without leads, with three outlines each make 48 pictures.
    const QStringList outlines = {"", "_envelope", "_t_envelope"};
    for (const auto& family : families)
        for (int leaded = 0; leaded < 2; ++leaded)
            for (int outline = 0; outline < 3; ++outline)
                pictures.append({QStringLiteral("ctypes/%1_body_%2%3.jpg")
                                     .arg(family.first, leaded ? "leaded" : "non-leaded", outlines.at(outline)),
                                 packagePicture(family.second, leaded != 0, outline)});

    // Makes the parent folders as well, so the list and the pictures have a place to go.
    if (!QDir().mkpath(folder + "/Resources/ctypes"))
        return 1;
    QFile list(folder + "/constraint_pictures.qrc");
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream out(&list);
    out << "<RCC>\n  <qresource prefix=\"/Resources\">\n";
    for (const Picture& picture : pictures) {
        // Relative to the list's own folder, which is how a resource list names its files.
        const QString relative = "Resources/" + picture.name;
        // The high quality limits how far compression shifts the marker's colour.
        if (!picture.image.save(folder + "/" + relative, "JPG", 95)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(relative));
            return 1;
        }
        // Escaping keeps a name with & or < from breaking the XML.
        out << "    <file>" << relative.toHtmlEscaped() << "</file>\n";
    }
    out << "  </qresource>\n</RCC>\n";
    return 0;
}
