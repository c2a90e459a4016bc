#include "app/qt/shared_app_viewers.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <system_error>

#include "app/qt/app_icon.h"
#include "app/qt/texts/apps_texts.h"
#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

namespace {

constexpr const char* kViewerProgram = "quandrel-viewer";
constexpr int kBadgedSide = 128;
constexpr int kBadgeSide = 50;

std::optional<Bytes> pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return Bytes(bytes.begin(), bytes.end());
}

// The remote icon on a 128 by 128 square, this program's icon 50 by 50 in
// its bottom right corner.
std::optional<Bytes> badged(const Bytes& png) {
  QImage remote;
  if (!remote.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return std::nullopt;
  QImage shown(kBadgedSide, kBadgedSide, QImage::Format_ARGB32_Premultiplied);
  shown.fill(Qt::transparent);
  QPainter painter(&shown);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(0, 0, kBadgedSide, kBadgedSide), remote);
  painter.drawPixmap(QRect(kBadgedSide - kBadgeSide, kBadgedSide - kBadgeSide, kBadgeSide, kBadgeSide),
                     appIconImage(kBadgeSide));
  painter.end();
  return pngOf(shown);
}

}  // namespace

SharedAppViewers sharedAppViewers(const std::filesystem::path& menuFolder,
                                  std::shared_ptr<const platform::LauncherEntries> entries) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  SharedAppViewers viewers;
  if (!error) viewers.program = executable.parent_path() / kViewerProgram;
  if (entries) {
    viewers.desktopEntry = [entries](const ViewerDesktopEntry& viewer) { return entries->viewerEntry(viewer); };
  }
  viewers.noWindowText = [] { return text(UserText<AppsStatus>(AppsStatus::openWindowThere)).toStdString(); };
  viewers.badge = badged;
  viewers.programIcon = [] { return pngOf(appIconImage(kBadgedSide).toImage()); };
  viewers.menuFolder = menuFolder;
  return viewers;
}

}  // namespace quandrel
