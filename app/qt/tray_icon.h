#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

namespace quandrel {

// The program's icon in the desktop's tray (the status item): a left click
// asks for the workspace window, a right click offers only "Quit Quandrel".
// On a desktop without a tray it stays hidden and says so once in the log;
// the workspace window then stays reachable by starting the program again.
// GUI thread only.
class TrayIcon : public QObject {
  Q_OBJECT

public:
  explicit TrayIcon(QObject* parent = nullptr);
  ~TrayIcon() override;

  // Shows or hides the icon (the "show menu bar icon" preference).
  void setWanted(bool wanted);
  void retranslate();

  bool isAvailable() const;
  bool isShown() const { return icon_.isVisible(); }

signals:
  void showWorkspaceRequested();
  void quitRequested();

private:
  // Before the icon, which refers to it until destroyed.
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon icon_;
  QAction* quit_;
  bool reportedMissing_ = false;
};

}  // namespace quandrel
