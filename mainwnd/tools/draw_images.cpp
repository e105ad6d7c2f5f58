// Draws the main window's icons and bitmaps into res/: the program icon, the five transport
// icons, the toolbar strip and the caution pictures. Run by hand when a picture changes:
//   ksw_draw_images <res folder>
#include "app/MsgBoxDlg.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor kMagenta(255, 0, 255);

// The program icon: a telephone handset over a red recording dot.
QImage ProgramIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 32-unit square and scaled: size 16 draws at 0.5, size 48 at 1.5.
    // The fill above is needed because a new QImage holds undefined pixels.
    p.scale(size / 32.0, size / 32.0);
    QLinearGradient g(0, 0, 32, 32);
    g.setColorAt(0, QColor(70, 120, 200));
    g.setColorAt(1, QColor(25, 55, 120));
    p.setPen(QPen(QColor(15, 30, 70), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    // Handset.
    QPainterPath h;
    h.moveTo(7, 10);
    h.cubicTo(7, 6, 10, 5, 12, 7);
    h.lineTo(13, 10);
    h.lineTo(11, 12);
    h.cubicTo(12, 15, 14, 17, 17, 18);
    h.lineTo(19, 16);
    h.lineTo(22, 17);
    h.cubicTo(24, 19, 23, 22, 19, 22);
    h.cubicTo(12, 21, 8, 17, 7, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(h);
    // Recording dot.
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(QColor(220, 30, 30));
    // Drawn last to lie over the handset. Radius 5 plus half the pen reaches 29.6, inside the
    // plate's edge.
    p.drawEllipse(QPointF(24, 24), 5, 5);
    return img;
}

// Transport icons, 32 x 32 on transparent ground.
QImage TransportIcon(const QString& kind) {
    // An unknown kind draws nothing and comes back as a fully transparent image, with no error for
    // main to see.
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen edge(QColor(40, 40, 40), 1.2);
    if (kind == "rec") {
        QRadialGradient g(13, 12, 14);
        g.setColorAt(0, QColor(255, 120, 120));
        g.setColorAt(1, QColor(190, 0, 0));
        p.setPen(QPen(QColor(110, 0, 0), 1.2));
        p.setBrush(g);
        p.drawEllipse(QRectF(5, 5, 22, 22));
    } else if (kind == "stop") {
        p.setPen(edge);
        p.setBrush(QColor(60, 60, 70));
        p.drawRoundedRect(QRectF(7, 7, 18, 18), 2, 2);
    } else if (kind == "play") {
        QPainterPath tri;
        tri.moveTo(9, 5);
        tri.lineTo(27, 16);
        tri.lineTo(9, 27);
        tri.closeSubpath();
        p.setPen(QPen(QColor(0, 90, 0), 1.2));
        p.setBrush(QColor(40, 170, 60));
        p.drawPath(tri);
    } else if (kind == "hold") {
        p.setPen(edge);
        p.setBrush(QColor(230, 160, 20));
        p.drawRoundedRect(QRectF(8, 6, 6, 20), 1.5, 1.5);
        p.drawRoundedRect(QRectF(18, 6, 6, 20), 1.5, 1.5);
    } else if (kind == "continue") {
        p.setPen(edge);
        p.setBrush(QColor(230, 160, 20));
        p.drawRoundedRect(QRectF(5, 6, 5, 20), 1.5, 1.5);
        QPainterPath tri;
        tri.moveTo(13, 6);
        tri.lineTo(28, 16);
        tri.lineTo(13, 26);
        tri.closeSubpath();
        p.setPen(QPen(QColor(0, 90, 0), 1.2));
        p.setBrush(QColor(40, 170, 60));
        p.drawPath(tri);
    }
    return img;
}

// The toolbar strip: eight 28 x 28 images on magenta (the mask colour).
QImage ToolbarStrip() {
    QImage img(224, 28, QImage::Format_RGB32);
    img.fill(kMagenta);
    QPainter p(&img);
    // With anti-aliasing off, edges are pure ink or pure magenta. The search and cog cells switch
    // it on for round shapes and off again, as cell() resets only the transform.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPen ink(QColor(30, 30, 30), 1);
    // Moves the origin to cell i. Without the reset the shifts would add up, and cell 2 would
    // start at 84 instead of 56. Nothing clips a cell, so its shapes must stay within 0 to 27 or
    // they spill into the next one.
    auto cell = [&](int i) {
        p.resetTransform();
        p.translate(i * 28, 0);
    };
    // 0 Backup: a drum of disks with a green arrow.
    cell(0);
    p.setPen(ink);
    p.setBrush(QColor(120, 140, 200));
    p.drawRect(4, 9, 16, 14);
    p.setBrush(QColor(160, 180, 235));
    p.drawEllipse(4, 5, 16, 7);
    p.setBrush(QColor(40, 160, 60));
    p.drawPolygon(QPolygon({QPoint(17, 14), QPoint(25, 14), QPoint(21, 9)}));
    p.drawRect(19, 14, 4, 9);
    // 1 E-Mail: an envelope.
    cell(1);
    p.setPen(ink);
    p.setBrush(QColor(250, 245, 220));
    p.drawRect(3, 7, 22, 15);
    p.drawLine(3, 7, 14, 16);
    p.drawLine(25, 7, 14, 16);
    // 2 Search: a magnifier.
    cell(2);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(30, 30, 30), 2));
    p.setBrush(QColor(190, 225, 250));
    p.drawEllipse(4, 4, 14, 14);
    p.setPen(QPen(QColor(120, 70, 20), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(17, 17, 24, 24);
    p.setRenderHint(QPainter::Antialiasing, false);
    // 3 List: lines of a list.
    cell(3);
    p.setPen(ink);
    p.setBrush(Qt::white);
    p.drawRect(4, 3, 20, 22);
    for (int y = 7; y <= 21; y += 4) {
        p.fillRect(7, y, 3, 2, QColor(40, 90, 200));
        p.fillRect(12, y, 10, 2, QColor(60, 60, 60));
    }
    // 4 Option: a cog.
    cell(4);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(ink);
    p.setBrush(QColor(150, 150, 160));
    for (int i = 0; i < 8; ++i) {
        // Each tooth is turned by a further 45 degrees about (14, 14); save and restore keep the
        // cell's own shift. The hub of radius 8 then covers the inner ends, which reach in to 6.
        p.save();
        p.translate(14, 14);
        p.rotate(i * 45);
        p.drawRect(-2, -12, 4, 6);
        p.restore();
    }
    p.drawEllipse(QPointF(14, 14), 8, 8);
    // The hole is painted in the mask colour, so it shows as transparent wherever the strip is
    // masked.
    p.setBrush(kMagenta);
    p.drawEllipse(QPointF(14, 14), 3, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
    // 5 Print: a printer.
    cell(5);
    p.setPen(ink);
    p.setBrush(Qt::white);
    p.drawRect(8, 3, 12, 8);
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(3, 10, 22, 10);
    p.setBrush(Qt::white);
    p.drawRect(8, 17, 12, 8);
    // 6 Excel sheet: a green grid.
    cell(6);
    p.setPen(ink);
    p.setBrush(Qt::white);
    p.drawRect(4, 4, 20, 20);
    p.setPen(QColor(30, 130, 60));
    // Lines at 9, 14 and 19 split the sheet into four columns of 5; the frame already stands at 4
    // and 24.
    for (int x = 9; x < 24; x += 5)
        p.drawLine(x, 4, x, 24);
    for (int y = 9; y < 24; y += 5)
        p.drawLine(4, y, 24, y);
    // 7 Disk info: a pie.
    cell(7);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(ink);
    p.setBrush(QColor(60, 110, 210));
    p.drawEllipse(4, 4, 20, 20);
    p.setBrush(QColor(220, 60, 200));
    // Angles count in sixteenths of a degree, anticlockwise from three o'clock: the slice starts
    // at twelve and runs 100 degrees clockwise.
    p.drawPie(4, 4, 20, 20, 90 * 16, -100 * 16);
    p.end();
    // Anti-aliased edges must not blend into the mask colour.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Near-magenta blends snap to the mask. One tenth ink over magenta gives about (232,
            // 3, 232) and is replaced. The pie slice (220, 60, 200) just misses both the blue and
            // the green limit and stays; a new colour inside the limits would vanish.
            if (c != kMagenta && c.red() > 200 && c.blue() > 200 && c.green() < 60)
                img.setPixelColor(x, y, kMagenta);
        }
    return img;
}

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen while QGuiApplication is constructed, so this must come first;
    // the tool then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The && chain stops at the first save that fails, so later pictures are not written, while
    // those already saved stay. save does not create the folder.
    bool ok = ProgramIcon(16).save(dir + "/zqksw16.png") && ProgramIcon(32).save(dir + "/zqksw32.png") &&
              ProgramIcon(48).save(dir + "/zqksw48.png");
    for (const char* k : {"rec", "stop", "play", "hold", "continue"})
        ok = ok && TransportIcon(k).save(dir + "/" + k + ".png");
    ok = ok && ToolbarStrip().save(dir + "/toolbar.png");
    for (int id : {216, 217, 219})
        ok = ok && MsgBoxBitmap(id).save(dir + QString("/caution%1.png").arg(id));
    return ok ? 0 : 1;
}
