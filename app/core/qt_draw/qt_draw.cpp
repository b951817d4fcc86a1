// The drawing module: Qt's text output and image readers behind the plain table of
// qt_draw_api.h. Links Qt and nothing of the project's libraries, so that it holds no second
// copy of their state.
#include <atomic>
#include <memory>

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRect>
#include <QString>

#include "app/core/qt_draw/qt_draw_api.h"
#include "app/core/qt_draw/watermark_qfont.h"

namespace {

// True only when the application object exists and is a QGuiApplication or derives from one; a
// plain QCoreApplication fails the cast, so RenderText and MeasureText refuse to draw under it.
bool HaveGuiApplication() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QColor ToQColor(TColor c, int alpha = 255) {
  return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c), alpha);
}

// An application object that already exists is only tested and never replaced; with none, only a
// caller on the main thread may create one, because the new object belongs to the creating thread.
bool EnsureGuiApplication(bool mainThread) {
  if (QCoreApplication::instance()) return HaveGuiApplication();
  // Qt binds its application object to the thread that creates it.
  if (!mainThread) return false;
  // Windowless on purpose: the programs that need this never show a window, and a display
  // named in the environment may be unreachable (a terminal over ssh).
  static int argc = 3;
  static char arg0[] = "dvdswf", arg1[] = "-platform", arg2[] = "offscreen";
  static char* argv[] = {arg0, arg1, arg2, nullptr};
  // The argument storage is static because Qt needs argc and argv to stay valid while the
  // application object lives; the function-local static creates the object only once even when
  // callers race, and it lives until exit.
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
  return app != nullptr;
}

std::atomic<void (*)(const char*)> gMessageSink{nullptr};

void RouteMessages(void (*sink)(const char* text)) {
  gMessageSink = sink;
  // The handler must be a plain function, so the lambda captures nothing and reads the sink
  // through the atomic gMessageSink; installing it replaces any earlier handler, and a null sink
  // drops critical messages as well.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtCriticalMsg && type != QtFatalMsg) return;
    if (auto* to = gMessageSink.load()) to(text.toStdString().c_str());
  });
}

bool RenderText(const TWmRec& mark, int width, int height, int boxLeft, int boxTop,
                uint32_t* pixels) {
  if (!HaveGuiApplication()) return false;
  // The QImage wraps the caller's buffer without copying, so painting writes straight into pixels,
  // which must hold width * height values and outlive the painter.
  QImage image(reinterpret_cast<uchar*>(pixels), width, height, qsizetype(width) * 4,
               QImage::Format_ARGB32_Premultiplied);
  image.fill(mark.HasBackColor ? ToQColor(mark.BackColor) : QColor(Qt::transparent));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(WatermarkQFont(mark.Font));
  painter.setPen(ToQColor(mark.Font.Color));
  // Moving the origin puts the text box's corner at (boxLeft, boxTop); TextDontClip lets glyphs
  // that overhang the TextWidth x TextHeight box still reach the image.
  painter.translate(double(boxLeft), double(boxTop));
  painter.drawText(QRectF(0, 0, mark.TextWidth, mark.TextHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                   QString::fromStdString(mark.Text));
  return true;
}

bool MeasureText(const TWmFont& font, const std::string& text, int* width, int* height) {
  if (!HaveGuiApplication()) return false;
  const QFontMetrics metrics(WatermarkQFont(font));
  const QRect box =
      metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, QString::fromStdString(text));
  *width = box.width();
  *height = box.height();
  return true;
}

bool ReadPicture(const std::string& path, bool (*fits)(int width, int height),
                 TQtPicture& picture) {
  QImageReader reader(QString::fromStdString(path));
  reader.setAutoTransform(false);
  const QByteArray format = reader.format().toLower();
  if (format != "png" && format != "jpeg" && format != "jpg") return false;
  const QSize size = reader.size();
  // The size comes from the file's header; when the reader cannot tell it, fits is not asked and
  // the pixels are decoded anyway.
  if (size.isValid() && !fits(size.width(), size.height())) return false;
  QImage image = reader.read();
  if (image.isNull()) return false;
  // Asked before the conversion, because every ARGB32 image reports an alpha channel and Coverage
  // would then be filled for opaque pictures too.
  const bool alpha = image.hasAlphaChannel();
  image = image.convertToFormat(QImage::Format_ARGB32);
  const size_t width = size_t(image.width()), height = size_t(image.height());
  picture.Width = image.width();
  picture.Height = image.height();
  picture.Bgr.resize(width * 3 * height);
  picture.Coverage.clear();
  if (alpha) picture.Coverage.resize(width * height);
  for (size_t y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(int(y)));
    uint8_t* dst = picture.Bgr.data() + y * width * 3;
    for (size_t x = 0; x < width; ++x) {
      dst[3 * x + 0] = uint8_t(qBlue(src[x]));
      dst[3 * x + 1] = uint8_t(qGreen(src[x]));
      dst[3 * x + 2] = uint8_t(qRed(src[x]));
      if (alpha) picture.Coverage[y * width + x] = uint8_t(qAlpha(src[x]));
    }
  }
  return true;
}

const TQtDrawApi kApi = {
    kQtDrawApiVersion, sizeof(TQtDrawApi), EnsureGuiApplication, RouteMessages,
    RenderText,        MeasureText,        ReadPicture,
};

}  // namespace

// extern "C" keeps the name unmangled so a lookup by kQtDrawEntry finds it; default visibility
// exports it even when the build hides other symbols.
extern "C" __attribute__((visibility("default"))) const TQtDrawApi* dvdswf_qt_draw_api() {
  return &kApi;
}
