// Draws the program's artwork (window icon, logo, background) into resources/.
// Build and run by hand when the artwork changes:
//   g++ -std=c++20 -fPIC tools/make_artwork.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/art
//   QT_QPA_PLATFORM=offscreen /tmp/art resources
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

static void draw_mark(QPainter& p, const QRectF& r) {
    // A rounded square with a "play fast" double chevron.
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor("#1565c0"));
    g.setColorAt(1, QColor("#0b3d91"));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, r.width() * 0.22, r.height() * 0.22);
    p.setBrush(QColor("#ffffff"));
    const double w = r.width(), h = r.height(), x = r.x(), y = r.y();
    for (int k = 0; k < 2; ++k) {
        QPainterPath tri;
        const double ox = x + w * (0.22 + 0.27 * k);
        tri.moveTo(ox, y + h * 0.25);
        tri.lineTo(ox + w * 0.3, y + h * 0.5);
        tri.lineTo(ox, y + h * 0.75);
        tri.closeSubpath();
        p.drawPath(tri);
    }
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? argv[1] : "resources";

    QImage icon(256, 256, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        draw_mark(p, QRectF(8, 8, 240, 240));
    }
    icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(dir + "/app.ico");

    QImage logo(680, 110, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    {
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        draw_mark(p, QRectF(6, 9, 92, 92));
        QFont f("DejaVu Sans", 40, QFont::Bold);
        p.setFont(f);
        p.setPen(QColor("#0b3d91"));
        p.drawText(QRectF(120, 0, 560, 76), Qt::AlignVCenter | Qt::AlignLeft, "Brelvik");
        // The line under the name is the window's own, in the language shown.
    }
    logo.save(dir + "/logo.png");

    QImage bg(1160, 940, QImage::Format_ARGB32);
    {
        QPainter p(&bg);
        QLinearGradient g(0, 0, 0, 940);
        g.setColorAt(0, QColor("#f2f9ff"));
        g.setColorAt(1, QColor("#d6ecff"));
        p.fillRect(bg.rect(), g);
    }
    bg.save(dir + "/bg.png");
    return 0;
}
