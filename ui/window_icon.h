// The program's icon for the window: the six PNG sizes of resources/ as one
// QIcon. Qt's own QIcon::addFile decodes every size as it is added (and, to
// find the format, loads every image-format plugin with its libraries), and the
// window would hold the six decoded images, 350 KiB, for its whole life. This
// icon knows its sizes from the start but reads a PNG only when a size is asked
// for (on X11, once, when the window is first shown) and keeps none of them.
// What it gives for any size, mode and state is what a QIcon made with addFile
// of the same files gives.
#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QSize>
#include <QString>

// One PNG of the icon: its file (a resource path such as ":/icons/zandrel-16.png")
// and its size in pixels, which must be the size the file holds.
struct TIconFile {
  QString Path;
  QSize Size;
};

// The icon engine behind WindowIcon(): the files of the icon, read on demand.
class TLazyIconEngine : public QIconEngine {
 public:
  explicit TLazyIconEngine(QList<TIconFile> files);

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QString key() const override;
  QIconEngine* clone() const override;
  bool isNull() override;

 private:
  // The file Qt's pixmap icon would draw a pixmap of size pixels from: the
  // smallest that is at least as large, else the largest (nullptr if none).
  const TIconFile* BestFile(const QSize& size) const;

  QList<TIconFile> FFiles;
};

// The window's icon: :/icons/zandrel-<size>.png for sizes 16, 32, 48, 64, 128
// and 256, each read when it is first drawn.
QIcon WindowIcon();
