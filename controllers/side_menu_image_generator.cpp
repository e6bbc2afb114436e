// Draws the maker's logo and the window icon at build time with Qt's image writers:
//   side_menu_image_generator <logo.png> <icon.ico>
#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cstdio>

namespace {

const QColor purple(0x78, 0x3D, 0xBC);

// A rounded purple badge with a white "M" of strokes; a light bar runs to the right of it.
QImage makerLogo()
{
    QImage image(456, 105, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(purple);
    painter.drawRoundedRect(QRectF(4, 4, 97, 97), 18, 18);
    QPainterPath letter;
    letter.moveTo(24, 82);
    letter.lineTo(24, 24);
    letter.lineTo(52, 58);
    letter.lineTo(80, 24);
    letter.lineTo(80, 82);
    painter.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(letter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 230, 230));
    for (int bar = 0; bar < 3; ++bar)
        painter.drawRoundedRect(QRectF(120, 22 + bar * 24, 320 - bar * 70, 12), 6, 6);
    return image;
}

QImage icon()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(purple);
    painter.drawEllipse(QRectF(2, 2, 60, 60));
    painter.setBrush(Qt::white);
    // Two eyes: the program shows stereo pairs.
    painter.drawEllipse(QRectF(14, 24, 16, 16));
    painter.drawEllipse(QRectF(34, 24, 16, 16));
    return image;
}

bool write(const QImage &image, const char *path, const char *format)
{
    QImageWriter writer(QString::fromLocal8Bit(path), format);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "Cannot write %s: %s\n", path, qPrintable(writer.errorString()));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The application object finds the image format plugins (the ICO writer is one).
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <logo.png> <icon.ico>\n", argv[0]);
        return 2;
    }
    return write(makerLogo(), argv[1], "png") && write(icon(), argv[2], "ico") ? 0 : 1;
}
