#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace quandrel {

// Turns SIGTERM, SIGINT and SIGHUP into `terminationRequested` on the GUI
// thread, so a signal ends the program through its quit path (the engines
// stopped in order) instead of killing it.
//
// `catchSignals()` is called first thing in main: from then on the handler
// only writes a byte to a pipe. A TerminationSignals object, made on the GUI
// thread after the application object, reads the pipe in the event loop, so
// a signal that came during start-up is acted on once the loop runs.
class TerminationSignals : public QObject {
  Q_OBJECT

public:
  // Installs the handlers; once per process, before other threads start.
  static void catchSignals();

  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

signals:
  void terminationRequested();

private:
  void drain();

  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quandrel
