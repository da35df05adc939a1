#include "ui/window_icon.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <utility>

namespace {

int Area(const QSize& size) {
  return size.width() * size.height();
}

// The image of one PNG file, read with Qt's built-in PNG reader only (null if
// the file is missing or no PNG).
QImage ReadPng(const QString& path) {
  // Named format, no guessing: otherwise the reader first asks every
  // image-format plugin (GIF, ICO, JPEG...) whether it reads the file, which
  // loads them all and their libraries.
  QImageReader reader(path, QByteArrayLiteral("png"));
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

}  // namespace

TLazyIconEngine::TLazyIconEngine(QList<TIconFile> files) : FFiles(std::move(files)) {}

const TIconFile* TLazyIconEngine::BestFile(const QSize& size) const {
  const int wanted = Area(size);
  const TIconFile* best = nullptr;
  for (const TIconFile& file : FFiles) {
    if (best == nullptr) {
      best = &file;
      continue;
    }
    const int a = Area(file.Size);
    const int b = Area(best->Size);
    // As Qt's pixmap icon compares two of its images: the smaller of the two
    // if both are large enough, else the larger.
    const int chosen = std::min(a, b) >= wanted ? std::min(a, b) : std::max(a, b);
    if (chosen == a) best = &file;
  }
  return best;
}

void TLazyIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                            QIcon::State state) {
  const QPaintDevice* device = painter->device();
  const qreal ratio = device != nullptr ? device->devicePixelRatio() : qApp->devicePixelRatio();
  painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
}

QSize TLazyIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) {
  Q_UNUSED(mode);
  Q_UNUSED(state);
  const TIconFile* file = BestFile(size);
  if (file == nullptr) return {};
  QSize actual = file->Size;
  if (actual.width() > size.width() || actual.height() > size.height())
    actual.scale(size, Qt::KeepAspectRatio);
  return actual;
}

QPixmap TLazyIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
  return scaledPixmap(size, mode, state, 1.0);
}

QPixmap TLazyIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                                      qreal scale) {
  Q_UNUSED(scale);
  const TIconFile* file = BestFile(size);
  if (file == nullptr) return {};
  QPixmap image = QPixmap::fromImage(ReadPng(file->Path));
  // The window system asks for the sizes there are, as they are: the file's
  // image is the answer.
  if (mode == QIcon::Normal && state == QIcon::Off && image.size() == size) return image;
  // Anything else (another size to scale to, the disabled look...) is left to
  // Qt's pixmap icon, given the one image it would have chosen itself.
  QIcon one;
  one.addPixmap(image);
  return one.pixmap(size, 1.0, mode, state);
}

QList<QSize> TLazyIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) {
  QList<QSize> sizes;
  if (mode != QIcon::Normal || state != QIcon::Off) return sizes;
  for (const TIconFile& file : FFiles) sizes.push_back(file.Size);
  return sizes;
}

QString TLazyIconEngine::key() const {
  return QStringLiteral("TLazyIconEngine");
}

QIconEngine* TLazyIconEngine::clone() const {
  return new TLazyIconEngine(FFiles);
}

bool TLazyIconEngine::isNull() {
  return FFiles.isEmpty();
}

QIcon WindowIcon() {
  QList<TIconFile> files;
  for (const int size : {16, 32, 48, 64, 128, 256})
    files.push_back({QStringLiteral(":/icons/zandrel-%1.png").arg(size), QSize(size, size)});
  return QIcon(new TLazyIconEngine(std::move(files)));
}
