// Draws the application icon (a page with lines of text and a pen nib writing on it) at the
// sizes an .ico carries. Build and run with make_icon.sh; the result is committed as
// data/penwick.ico, so the build itself never needs this.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QTransform>

static void draw(QPainter &p)
{
    // Everything is laid out on a 256 x 256 grid and scaled by the caller.
    p.setRenderHint(QPainter::Antialiasing);

    // Backdrop: a rounded square in a deep blue.
    QLinearGradient back(0, 0, 0, 256);
    back.setColorAt(0, QColor(0x2e, 0x86, 0xc1));
    back.setColorAt(1, QColor(0x1b, 0x4f, 0x72));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // The page, with its top-right corner folded over.
    QPainterPath page;
    page.moveTo(52, 34);
    page.lineTo(160, 34);
    page.lineTo(204, 78);
    page.lineTo(204, 222);
    page.lineTo(52, 222);
    page.closeSubpath();
    p.setBrush(QColor(0xfb, 0xfc, 0xfd));
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(160, 34);
    fold.lineTo(160, 78);
    fold.lineTo(204, 78);
    fold.closeSubpath();
    p.setBrush(QColor(0xc9, 0xd6, 0xdf));
    p.drawPath(fold);

    // Lines of text: a heading bar and a few shorter lines.
    p.setBrush(QColor(0x2c, 0x3e, 0x50));
    p.drawRoundedRect(QRectF(72, 58, 70, 14), 7, 7);
    p.setBrush(QColor(0x95, 0xa5, 0xa6));
    const qreal widths[] = {112, 96, 104, 60};
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(72, 96 + i * 26, widths[i], 10), 5, 5);

    // The nib, drawn pointing straight down and then turned so its tip rests at the end of the
    // last line of text.
    p.save();
    p.translate(140, 190);
    p.rotate(-40);
    QPainterPath nib;
    nib.moveTo(0, 0);                     // tip
    nib.cubicTo(-6, -22, -30, -52, -30, -86);
    nib.lineTo(30, -86);
    nib.cubicTo(30, -52, 6, -22, 0, 0);
    nib.closeSubpath();
    QLinearGradient metal(-30, 0, 30, 0);
    metal.setColorAt(0, QColor(0xf5, 0xb0, 0x41));
    metal.setColorAt(1, QColor(0xd6, 0x89, 0x10));
    p.setBrush(metal);
    p.setPen(QPen(QColor(0x7e, 0x51, 0x09), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(nib);
    // Holder above the nib.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2c, 0x3e, 0x50));
    p.drawRoundedRect(QRectF(-34, -128, 68, 46), 8, 8);
    // Slit and breather hole.
    p.setPen(QPen(QColor(0x7e, 0x51, 0x09), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -8), QPointF(0, -46));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7e, 0x51, 0x09));
    p.drawEllipse(QPointF(0, -52), 7, 7);
    p.restore();
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.scale(size / 256.0, size / 256.0);
        draw(p);
        p.end();
        if (!image.save(QStringLiteral("%1/penwick-%2.png").arg(out_dir).arg(size)))
            return 1;
    }
    return 0;
}
