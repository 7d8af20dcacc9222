// Draws the application icon, a control knob over a waveform, and writes it
// as korvex-updater-16.png, -32.png and -48.png and, for every other size,
// korvex-updater.svg into the folder given. One description of the artwork
// serves both. Run once when the artwork changes; the files are committed.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QLinearGradient>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The artwork on a 48 x 48 grid.
constexpr double TILE_XY = 1.5, TILE_SIZE = 45, TILE_RADIUS = 9, TILE_PEN = 1.5;
// Both DrawIcon and SvgIcon read these colours, so a change here reaches the PNGs and the SVG
// alike.
const QColor TILE_TOP(0x3a, 0x44, 0x52), TILE_BOTTOM(0x1a, 0x1f, 0x27), TILE_EDGE(0x0e, 0x11, 0x16);
const QColor WAVE(0x4f, 0xd1, 0xc5);
// The light's centre lies up and left of the knob's centre (24, 24), so the knob looks lit from
// there. Its far edge is about 18.9 from the light, just past LIGHT_RADIUS, where the gradient
// stays at KNOB_DARK.
constexpr double KNOB_RADIUS = 12.5, KNOB_PEN = 1.5, LIGHT_X = 20, LIGHT_Y = 19, LIGHT_RADIUS = 18;
const QColor KNOB_LIGHT(0xff, 0xd2, 0x7a), KNOB_DARK(0xd9, 0x7a, 0x12), KNOB_EDGE(0x5a, 0x30, 0x05);
const QColor POINTER(0x26, 0x14, 0x02);
// Distances from the knob's centre. With the round cap of the widest pen, 4, the outer end reaches
// 10 + 2 = 12, still within KNOB_RADIUS.
constexpr double POINTER_FROM = 4, POINTER_TO = 10;
// Small sizes draw the lines wider, so that they still show.
double WavePen(bool bSmall) { return bSmall ? 3.5 : 2.5; }
// Widths are grid units: at 16 pixels one unit is a third of a pixel, so 4 gives about 1.3 pixels
// where 3 would give 1.
double PointerPen(bool bSmall) { return bSmall ? 4 : 3; }

// A waveform running behind the knob.
std::vector<QPointF> WavePoints() {
  // 41 points from x 4 to 44 with a period of 20 units make two full waves. The sine is subtracted
  // because y grows downwards: i = 5 gives the crest (9, 15).
  std::vector<QPointF> points;
  for (int i = 0; i <= 40; ++i)
    points.emplace_back(4 + i, 24 - 9 * std::sin(i * 2 * M_PI / 20.0));
  return points;
}

// The knob's pointer, turned up to the right.
QLineF Pointer() {
  // At 45 degrees the line runs from about (26.83, 21.17) to (31.07, 16.93); subtracting the sine
  // turns it up.
  const double dAngle = 45 * M_PI / 180.0;
  return QLineF(24 + POINTER_FROM * std::cos(dAngle), 24 - POINTER_FROM * std::sin(dAngle),
                24 + POINTER_TO * std::cos(dAngle), 24 - POINTER_TO * std::sin(dAngle));
}

// Paints from back to front: tile, wave, knob, pointer. Each layer covers part of the one before,
// so the order matters.
QImage DrawIcon(int nSize) {
  const bool bSmall = nSize < 24;
  QImage image(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage's pixels are uninitialised; without this the corners outside the rounded tile
  // would show garbage.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // From here on coordinates, gradients and pen widths are in grid units; for 16 pixels the factor
  // is 1/3.
  painter.scale(nSize / 48.0, nSize / 48.0);

  QLinearGradient body(0, 0, 0, 48);
  body.setColorAt(0, TILE_TOP);
  body.setColorAt(1, TILE_BOTTOM);
  painter.setPen(QPen(TILE_EDGE, TILE_PEN));
  painter.setBrush(body);
  // The pen straddles the outline, so the edge runs from 0.75 to 47.25 and is not cut off by the
  // image's border.
  painter.drawRoundedRect(QRectF(TILE_XY, TILE_XY, TILE_SIZE, TILE_SIZE), TILE_RADIUS, TILE_RADIUS);

  QPainterPath wave;
  const std::vector<QPointF> points = WavePoints();
  wave.moveTo(points.front());
  for (size_t i = 1; i < points.size(); ++i)
    wave.lineTo(points[i]);
  // Without this the path would be filled with the tile's gradient, which is still the current
  // brush.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(WAVE, WavePen(bSmall), Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(wave);

  QRadialGradient knob(LIGHT_X, LIGHT_Y, LIGHT_RADIUS);
  knob.setColorAt(0, KNOB_LIGHT);
  knob.setColorAt(1, KNOB_DARK);
  painter.setPen(QPen(KNOB_EDGE, KNOB_PEN));
  painter.setBrush(knob);
  painter.drawEllipse(QPointF(24, 24), KNOB_RADIUS, KNOB_RADIUS);
  painter.setPen(QPen(POINTER, PointerPen(bSmall), Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(Pointer());
  // Painting has to end before the image is handed back, as the painter is still active on it.
  painter.end();
  return image;
}

// The same artwork as SVG, at the large sizes' line widths.
QByteArray SvgIcon() {
  // QColor::name gives the #rrggbb form that SVG takes, such as #3a4452 for TILE_TOP.
  const auto Color = [](const QColor& color) { return color.name().toLatin1(); };
  // Six significant digits without trailing zeros, and a decimal point whatever the locale, since
  // a comma would break the attributes and the point list.
  const auto Number = [](double d) { return QByteArray::number(d, 'g', 6); };
  QByteArray wave;
  // Builds "4,24 5,21.2188 ..."; the empty string marks the first point, which gets no space
  // before it.
  for (const QPointF& point : WavePoints())
    wave += (wave.isEmpty() ? "" : " ") + Number(point.x()) + "," + Number(point.y());
  const QLineF pointer = Pointer();
  // SVG paints in document order, so the elements keep DrawIcon's order; userSpaceOnUse makes the
  // gradients use grid coordinates, as the painter's do.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">\n"
         "  <defs>\n"
         "    <linearGradient id=\"body\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"48\" gradientUnits=\"userSpaceOnUse\">\n"
         "      <stop offset=\"0\" stop-color=\"" + Color(TILE_TOP) + "\"/>\n"
         "      <stop offset=\"1\" stop-color=\"" + Color(TILE_BOTTOM) + "\"/>\n"
         "    </linearGradient>\n"
         "    <radialGradient id=\"knob\" cx=\"" + Number(LIGHT_X) + "\" cy=\"" + Number(LIGHT_Y) +
         "\" r=\"" + Number(LIGHT_RADIUS) + "\" gradientUnits=\"userSpaceOnUse\">\n"
         "      <stop offset=\"0\" stop-color=\"" + Color(KNOB_LIGHT) + "\"/>\n"
         "      <stop offset=\"1\" stop-color=\"" + Color(KNOB_DARK) + "\"/>\n"
         "    </radialGradient>\n"
         "  </defs>\n"
         "  <rect x=\"" + Number(TILE_XY) + "\" y=\"" + Number(TILE_XY) + "\" width=\"" +
         Number(TILE_SIZE) + "\" height=\"" + Number(TILE_SIZE) + "\" rx=\"" + Number(TILE_RADIUS) +
         "\" fill=\"url(#body)\" stroke=\"" + Color(TILE_EDGE) + "\" stroke-width=\"" +
         Number(TILE_PEN) + "\"/>\n"
         "  <polyline points=\"" + wave + "\" fill=\"none\" stroke=\"" + Color(WAVE) +
         "\" stroke-width=\"" + Number(WavePen(false)) + "\" stroke-linecap=\"round\"/>\n"
         "  <circle cx=\"24\" cy=\"24\" r=\"" + Number(KNOB_RADIUS) + "\" fill=\"url(#knob)\" stroke=\"" +
         Color(KNOB_EDGE) + "\" stroke-width=\"" + Number(KNOB_PEN) + "\"/>\n"
         "  <line x1=\"" + Number(pointer.x1()) + "\" y1=\"" + Number(pointer.y1()) + "\" x2=\"" +
         Number(pointer.x2()) + "\" y2=\"" + Number(pointer.y2()) + "\" stroke=\"" + Color(POINTER) +
         "\" stroke-width=\"" + Number(PointerPen(false)) + "\" stroke-linecap=\"round\"/>\n"
         "</svg>\n";
}

} // namespace

int main(int argc, char** argv) {
  // Qt takes its own options, such as -platform, out of argc and argv here, so the count is
  // checked afterwards.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons <output folder>\n");
    return 2;
  }
  const QString strFolder = QString::fromLocal8Bit(argv[1]);
  for (int nSize : {16, 32, 48}) {
    // Neither the PNGs' save nor the SVG's open creates the folder; it has to exist.
    const QString strPath = QStringLiteral("%1/korvex-updater-%2.png").arg(strFolder).arg(nSize);
    // The first failure ends the run with 1; icons already written stay.
    if (!DrawIcon(nSize).save(strPath, "PNG")) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(strPath));
      return 1;
    }
  }
  QFile svg(strFolder + QStringLiteral("/korvex-updater.svg"));
  // Opened without the Text flag, so the line ends are the same on each platform.
  if (!svg.open(QIODevice::WriteOnly) || svg.write(SvgIcon()) < 0) {
    std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(svg.fileName()));
    return 1;
  }
  return 0;
}
