// Draws the application icon, a control knob over a waveform, and writes it
// as korvex-updater-16.png, -32.png and -48.png into the folder given.
// Run once when the artwork changes; the PNGs are committed.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QLinearGradient>

#include <cmath>
#include <cstdio>

namespace {

// The artwork on a 48 x 48 grid, scaled to nSize.
QImage DrawIcon(int nSize) {
  QImage image(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(nSize / 48.0, nSize / 48.0);

  // Body: a dark rounded tile.
  QLinearGradient body(0, 0, 0, 48);
  body.setColorAt(0, QColor(0x3a, 0x44, 0x52));
  body.setColorAt(1, QColor(0x1a, 0x1f, 0x27));
  painter.setPen(QPen(QColor(0x0e, 0x11, 0x16), 1.5));
  painter.setBrush(body);
  painter.drawRoundedRect(QRectF(1.5, 1.5, 45, 45), 9, 9);

  // A waveform running behind the knob.
  QPainterPath wave;
  for (int i = 0; i <= 40; ++i) {
    const double x = 4 + i;
    const double y = 24 - 9 * std::sin(i * 2 * M_PI / 20.0);
    if (i == 0)
      wave.moveTo(x, y);
    else
      wave.lineTo(x, y);
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0x4f, 0xd1, 0xc5), nSize < 24 ? 3.5 : 2.5, Qt::SolidLine,
                      Qt::RoundCap));
  painter.drawPath(wave);

  // The knob: an amber disc, its pointer turned up to the right.
  QRadialGradient knob(20, 19, 18);
  knob.setColorAt(0, QColor(0xff, 0xd2, 0x7a));
  knob.setColorAt(1, QColor(0xd9, 0x7a, 0x12));
  painter.setPen(QPen(QColor(0x5a, 0x30, 0x05), 1.5));
  painter.setBrush(knob);
  painter.drawEllipse(QPointF(24, 24), 12.5, 12.5);
  const double dAngle = 45 * M_PI / 180.0;
  painter.setPen(QPen(QColor(0x26, 0x14, 0x02), nSize < 24 ? 4 : 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(24 + 4 * std::cos(dAngle), 24 - 4 * std::sin(dAngle)),
                   QPointF(24 + 10 * std::cos(dAngle), 24 - 10 * std::sin(dAngle)));
  painter.end();
  return image;
}

} // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons <output folder>\n");
    return 2;
  }
  for (int nSize : {16, 32, 48}) {
    const QString strPath =
        QStringLiteral("%1/korvex-updater-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(nSize);
    if (!DrawIcon(nSize).save(strPath, "PNG")) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(strPath));
      return 1;
    }
  }
  return 0;
}
