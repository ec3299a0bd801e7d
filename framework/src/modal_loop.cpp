#include "modal_loop.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "frame_idle.h"
#include "framework/win_app.h"
#include "gui_thread.h"

namespace wf::fw {
namespace {

std::atomic<bool> gEnded{false};      // boxes answer at once from here on
std::atomic<bool> gUnwinding{false};  // modal loops end as a cancel meanwhile
std::atomic<bool> gLoopReturned{false};

// The cancels of this thread's running modal loops, innermost last.
thread_local std::vector<const std::function<void()>*> gRunningLoops;

constexpr int kUnwindPollMs = 20;
constexpr int kBusyPollMs = 10;

// Message boxes and the shell's other dialogs are Qt's own.
bool anyQtDialogShown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog && dialog->isVisible()) return true;
  }
  return false;
}

void rejectQtDialogs() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog && dialog->isVisible()) dialog->done(QDialog::Rejected);
  }
}

// The frames are asked only once every loop has returned to its caller
// (closing a frame under a dialog's loop would leave the dialog's caller
// running against a destroyed window) and the application's loop runs (a
// start still under way makes its frames after a cancelled box).
void endFramesWhenUnwound() {
  if (!gUnwinding) return;
  if (!gRunningLoops.empty() || anyQtDialogShown() || !guiLoopRunning()) {
    QTimer::singleShot(kUnwindPollMs, &endFramesWhenUnwound);
    return;
  }
  queryEndSessionFrames();
}

}  // namespace

void runUntilEnded(const bool& ended, QEventLoop*& loop, const std::function<void()>& cancel) {
  if (gUnwinding && !ended) cancel();
  QEventLoop nested;
  loop = &nested;
  gRunningLoops.push_back(&cancel);
  // What shows changed: idle work runs once the loop waits. A loop before
  // or after the application's has no idle work: the snapshot is written
  // here, and again whenever the loop waits (a shutdown's steps change it).
  noteGuiActivity();
  QTimer::singleShot(0, &nested, [] { writeUiSnapshot(); });
  if (!guiLoopRunning())
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &nested,
                     [] { writeUiSnapshot(); });
  if (!ended) nested.exec();
  gRunningLoops.pop_back();
  loop = nullptr;
}

bool sessionEnded() {
  return gEnded;
}

EventsEnd runEventsWhile(const std::function<bool()>& busy, std::chrono::steady_clock::time_point until) {
  auto end = [&]() -> std::optional<EventsEnd> {
    if (!busy()) return EventsEnd::Done;
    if (gEnded) return EventsEnd::SessionEnded;
    if (std::chrono::steady_clock::now() >= until) return EventsEnd::TimedOut;
    return std::nullopt;
  };
  std::optional<EventsEnd> ended = end();
  if (ended) return *ended;
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if ((ended = end())) loop.quit();
  });
  look.start(kBusyPollMs);
  // Before the application's loop nothing else writes what shows.
  QTimer::singleShot(0, &loop, [] { writeUiSnapshot(); });
  loop.exec();
  return ended.value_or(EventsEnd::SessionEnded);
}

void sessionEndDone() {
  gLoopReturned = true;
  gUnwinding = false;
}

void sessionOver() {
  gEnded = false;
  gUnwinding = false;
  gLoopReturned = false;
}

void endSession() {
  if (gEnded.exchange(true)) return;
  rejectQtDialogs();
  // The shutdown runs already: its own dialog stays, only boxes end.
  if (gLoopReturned) return;
  gUnwinding = true;
  const bool modal = !gRunningLoops.empty() || anyQtDialogShown() || !guiLoopRunning();
  // Innermost first; a cancel only marks its loop, which returns later.
  for (auto it = gRunningLoops.rbegin(); it != gRunningLoops.rend(); ++it) (**it)();
  if (modal)
    QTimer::singleShot(0, &endFramesWhenUnwound);
  else
    queryEndSessionFrames();
}

}  // namespace wf::fw
