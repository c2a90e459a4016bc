// The viewer program `quandrel-viewer`: one process per remote application
// opened on this computer. Started by the program with "--parent-pipes" it
// shows that application's windows and talks to the program over its
// standard input and output; started from its desktop entry (without pipes)
// it hands the application's link to the running program and ends.

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/video/codec_frame_decoder.h"
#include "engine/video/video_telemetry.h"
#include "platform/linux/platform_linux.h"
#include "platform/qt/qt_standard_texts.h"
#include "runtime/app_localization.h"
#include "runtime/user_defaults.h"
#include "viewer/ui/qt_main_queue.h"
#include "viewer/viewer_delegate.h"
#include "viewer/viewer_texts.h"

namespace {

using namespace quandrel;

constexpr std::string_view kParentPipes = "--parent-pipes";
constexpr std::string_view kBackground = "--background";
constexpr std::string_view kViewerFolder = "--viewer-folder";
constexpr const char* kProgram = "quandrel";
constexpr const char* kScheme = "quandrel";
constexpr const char* kHost = "remote-app";

struct Arguments {
  bool parentPipes = false;
  bool background = false;
  std::filesystem::path folder;
};

Arguments parse(int argc, char** argv) {
  Arguments parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == kParentPipes) parsed.parentPipes = true;
    if (argument == kBackground) parsed.background = true;
    if (argument == kViewerFolder && i + 1 < argc) parsed.folder = argv[++i];
  }
  return parsed;
}

// Stub mode: the running program gets the application's link through its
// own later start (its single-instance client), started from beside this
// executable with an argument vector.
int handOver(const ViewerMetadata& metadata) {
  if (!metadata.peer || !metadata.bundle) return 0;
  QUrl link;
  link.setScheme(kScheme);
  link.setHost(kHost);
  QUrlQuery query;
  query.addQueryItem("peer", QString::fromStdString(metadata.peer->toString()));
  query.addQueryItem("bundle", QString::fromStdString(*metadata.bundle));
  link.setQuery(query);
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return 0;
  QProcess::startDetached(QString::fromStdString((self.parent_path() / kProgram).string()),
                          {link.toString(QUrl::FullyEncoded)});
  return 0;
}

// The pipe ends become the viewer's own; standard input and output then
// point at the null device, so nothing else can read or write the pipe.
std::pair<FileDescriptor, FileDescriptor> takeStandardPipes() {
  FileDescriptor reader(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
  FileDescriptor writer(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return {std::move(reader), std::move(writer)};
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = parse(argc, argv);
  const ViewerMetadata metadata = ViewerMetadata::read(arguments.folder);
  auto pipes = arguments.parentPipes ? takeStandardPipes() : std::pair<FileDescriptor, FileDescriptor>{};
  QApplication application(argc, argv);
  if (!metadata.windowClass.empty()) {
    QCoreApplication::setApplicationName(QString::fromStdString(metadata.windowClass));
    QGuiApplication::setDesktopFileName(QString::fromStdString(metadata.windowClass));
  }
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(metadata.name));
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The interface language the person chose in the program, read once: a
  // viewer started after a change speaks the new one.
  AppLocalization::shared().apply(savedInterfaceLanguage(UserDefaults::standard()));
  platform::QtStandardTexts qtTexts;
  qtTexts.follow(AppLocalization::shared().locale());
  if (!arguments.parentPipes) return handOver(metadata);

  QtMainQueue mainQueue;
  VideoTelemetry telemetry;
  std::unique_ptr<platform::Platform> platform = platform::makePlatform();
  ViewerDelegate delegate(
      metadata, arguments.background,
      {
          .mainQueue = mainQueue,
          .telemetry = telemetry,
          .makeDecoder = [&platform]() -> std::unique_ptr<RemoteFrameDecoder> {
            std::shared_ptr<platform::JpegCodec> jpeg;
            if (auto made = platform->createJpegCodec()) jpeg = std::move(*made);
            return std::make_unique<CodecFrameDecoder>(
                [&platform](platform::VideoCodecKind codec) { return platform->createVideoDecoder(codec); },
                std::move(jpeg));
          },
          .quit = [] { QCoreApplication::exit(0); },
          .resizeTimeoutText = [] { return viewerText("Update Quandrel on both computers, then try again."); },
      });
  // Ctrl+Q asks to stop sharing the application, from any of its windows.
  QAction quit(viewerText("Quit %@", {metadata.name}));
  quit.setShortcut(QKeySequence::Quit);
  quit.setShortcutContext(Qt::ApplicationShortcut);
  QObject::connect(&quit, &QAction::triggered, [&delegate] { delegate.quitRequested(); });
  delegate.setQuitAction(&quit);
  delegate.start(std::move(pipes.first), std::move(pipes.second));
  return QApplication::exec();
}
