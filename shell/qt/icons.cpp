// shell/qt/icons.cpp
#include "shell/qt/icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resource file is compiled into a static library: its registration must be referenced, or
// the linker drops it. Q_INIT_RESOURCE may not stand inside a namespace.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace {

// Rendered here rather than through the SVG icon plugin, so that a missing plugin is a build
// error instead of an empty tray icon.
QIcon RenderIcon(const QString& resourcePath) {
  InitIconResources();
  QSvgRenderer renderer(resourcePath);
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon IdleIcon() { return RenderIcon(QStringLiteral(":/icons/idle.svg")); }
QIcon BusyIcon() { return RenderIcon(QStringLiteral(":/icons/busy.svg")); }
