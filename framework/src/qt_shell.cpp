/*
 * Provides Qt versions of the shell services: message boxes, file dialogs, help notices, program
 * launching and the wait cursor. QtShell installs them, together with a sound player, for its
 * lifetime and restores the previous set when it is destroyed. Dialog services move their work to
 * the GUI thread through onGuiThread, and a caller on another thread waits there for the answer.
 * Message boxes take a scripted answer first. Both message boxes and file dialogs answer without
 * showing once the session has ended or when nobody can answer.
 */
#include "framework/qt_shell.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <string>
#include <utility>

#include "file_filter.h"
#include "frame_idle.h"
#include "framework/shell_services.h"
#include "message_box.h"
#include "modal_loop.h"
#include "platform/trace.h"
#include "sound_player.h"
#include "ui_answers.h"
#include "ui_font.h"
#include "wnd_widget.h"

namespace wf::fw {
namespace {

// buttons is the set shown; order gives the buttons by default position; escape is the answer to
// Esc or closing, or NoButton when there is none.
struct BoxChoice {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton order[3];
  QMessageBox::StandardButton escape;
};

const BoxChoice& boxChoice(UINT style) {
  using B = QMessageBox::StandardButton;
  // Indexed by the style's type field; unset order slots are NoButton.
  static const BoxChoice kChoices[] = {
      {B::Ok, {B::Ok}, B::Ok},
      {B::Ok | B::Cancel, {B::Ok, B::Cancel}, B::Cancel},
      {B::Abort | B::Retry | B::Ignore, {B::Abort, B::Retry, B::Ignore}, B::NoButton},
      {B::Yes | B::No | B::Cancel, {B::Yes, B::No, B::Cancel}, B::Cancel},
      {B::Yes | B::No, {B::Yes, B::No}, B::NoButton},
      {B::Retry | B::Cancel, {B::Retry, B::Cancel}, B::Cancel},
  };
  const UINT type = style & MB_TYPEMASK;
  // A type past the end of the table shows an OK box.
  return kChoices[type < std::size(kChoices) ? type : 0];
}

QString shellQs(const std::string& s) {
  return QString::fromStdString(s);
}

// Widgets live on the GUI thread: a call from another thread waits there.
template <class Result, class F>
Result onGuiThread(Result failed, F f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    platformTrace("shell: no application object for a dialog");
    // Without an application object no dialog can run, so the failure value is returned.
    return failed;
  }
  // On the GUI thread the work runs directly. From any other thread it is queued to the
  // application object, and the caller blocks until it has run.
  if (QThread::currentThread() == app->thread()) return f();
  Result result = failed;
  QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection, &result);
  return result;
}

// The id a button answers; no button (the box closed) answers as its escape.
int idOf(QMessageBox::StandardButton button, const BoxChoice& choice) {
  using B = QMessageBox::StandardButton;
  switch (button) {
    case B::Ok:
      return IDOK;
    case B::Cancel:
      return IDCANCEL;
    case B::Abort:
      return IDABORT;
    case B::Retry:
      return IDRETRY;
    case B::Ignore:
      return IDIGNORE;
    case B::Yes:
      return IDYES;
    case B::No:
      return IDNO;
    default:
      // Example: an Abort, Retry, Ignore box closed without a click has escape NoButton and
      // answers IDCANCEL; an OK box answers IDOK.
      return choice.escape == B::Ok ? IDOK : IDCANCEL;
  }
}

class QtMessageBox : public MessageBoxService {
 public:
  int show(const MessageBoxRequest& r) override {
    return onGuiThread(0, [&r] {
      // A run driven from an answers file is answered without showing the box.
      const std::optional<int> scripted = scriptedBoxAnswer();
      // A scripted answer comes first, then the no-user answer, then a real box. Every answer is
      // recorded with the box's caption and text.
      const int answer = scripted ? *scripted : nobodyCanAnswer() ? unanswered(r) : run(r);
      recordShownBox(r.caption, r.text, answer);
      return answer;
    });
  }

 private:
  static int run(const MessageBoxRequest& r) {
    const BoxChoice& choice = boxChoice(r.style);
    // The session is ending: answered as its escape, as if shown and closed.
    if (sessionEnded()) return idOf(QMessageBox::NoButton, choice);
    const std::unique_ptr<QMessageBox> made = makeMessageBox(r);
    QMessageBox& box = *made;
    // Once shown: a program run end to end says what is on screen.
    QTimer::singleShot(0, &box, [] { writeUiSnapshot(); });
    box.exec();
    // A box closed without a click maps to its escape answer through idOf.
    return idOf(box.standardButton(box.clickedButton()), choice);
  }

  // Its default button, as Enter would choose it.
  static int unanswered(const MessageBoxRequest& r) {
    using B = QMessageBox::StandardButton;
    const BoxChoice& choice = boxChoice(r.style);
    // The style's default-button field, shifted down by 8, gives an index into order.
    const std::size_t def = (r.style & MB_DEFMASK) >> 8;
    // A position beyond the box's buttons falls back to the first. Example: a second-button
    // default on an OK-only box finds NoButton and answers OK.
    const B button = def < 3 && choice.order[def] != B::NoButton ? choice.order[def] : choice.order[0];
    static const std::pair<B, const char*> kNames[] = {
        {B::Ok, "OK"},         {B::Cancel, "Cancel"}, {B::Abort, "Abort"}, {B::Retry, "Retry"},
        {B::Ignore, "Ignore"}, {B::Yes, "Yes"},       {B::No, "No"}};
    std::string name;
    for (const auto& [b, text] : kNames)
      if (b == button) name = text;
    // Reports the question and the answer given, e.g. "answered Yes".
    tellUnanswered("box \"" + r.caption + "\": " + r.text, "answered " + name);
    return idOf(button, choice);
  }
};

}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const MessageBoxRequest& r) {
  // The interface look is applied before the box is built.
  applyUiLook();
  using B = QMessageBox::StandardButton;
  const BoxChoice& choice = boxChoice(r.style);
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (r.style & MB_ICONMASK) {
    case MB_ICONHAND:
      icon = QMessageBox::Critical;
      break;
    case MB_ICONQUESTION:
      icon = QMessageBox::Question;
      break;
    case MB_ICONEXCLAMATION:
      icon = QMessageBox::Warning;
      break;
    case MB_ICONASTERISK:
      icon = QMessageBox::Information;
      break;
  }
  auto box = std::make_unique<QMessageBox>(icon, shellQs(r.caption), shellQs(r.text), choice.buttons,
                                           widgetOf(r.owner));
  const std::size_t def = (r.style & MB_DEFMASK) >> 8;
  // Uses the same default-position rule as unanswered; a position out of range leaves Qt's own
  // default.
  if (def < 3 && choice.order[def] != B::NoButton) box->setDefaultButton(choice.order[def]);
  // Abort, Retry, Ignore and Yes, No boxes have no escape in the table, so none is set.
  if (choice.escape != B::NoButton) box->setEscapeButton(choice.escape);
  return box;
}

namespace {

class QtFileDialog : public FileDialogService {
 public:
  FileDialogResult run(const FileDialogRequest& r) override {
    return onGuiThread(FileDialogResult{}, [&r] { return exec(r); });
  }

 private:
  static FileDialogResult exec(const FileDialogRequest& r) {
    // An empty FileDialogResult counts as a cancel.
    if (sessionEnded()) return {};
    if (nobodyCanAnswer()) {
      tellUnanswered("file dialog \"" + r.title + "\"", "cancelled");
      return {};
    }
    QFileDialog dialog(widgetOf(r.owner), shellQs(r.title));
    dialog.setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // An open dialog requires an existing file only when OFN_FILEMUSTEXIST is given.
    dialog.setFileMode(r.open && (r.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                               : QFileDialog::AnyFile);
    // A save dialog confirms overwriting only when OFN_OVERWRITEPROMPT asks for it.
    if (!r.open && !(r.flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!r.defaultExtension.empty()) dialog.setDefaultSuffix(shellQs(r.defaultExtension));
    QStringList filters;
    for (const std::string& f : nameFiltersFromFilter(r.filter)) filters << shellQs(f);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!r.fileName.empty()) dialog.selectFile(shellQs(r.fileName));
    if (QWidget* owner = widgetOf(r.owner); r.centred && owner) {
      dialog.resize(dialog.sizeHint());
      // The frame the window system adds is known once the window exists; the
      // middle of the dialog, inside it, goes over the owner's middle.
      dialog.winId();
      const QMargins frame = frameMargins(&dialog);
      const QPoint centre = owner->mapToGlobal(owner->rect().center());
      // Example: for a 400 by 300 dialog with frame margins left 8 and top 30, the frame's corner
      // goes to centre − (199+8, 149+30).
      dialog.move(centre -
                  QPoint((dialog.width() - 1) / 2 + frame.left(), (dialog.height() - 1) / 2 + frame.top()));
    }
    // A cancel or an empty selection gives an empty result; only the first selected file is
    // returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return {IDOK, dialog.selectedFiles().front().toStdString()};
  }
};

// The help files are not shipped: say so, with what was asked for.
class QtHelp : public HelpService {
 public:
  BOOL help(const HelpRequest& r) override {
    platformTrace("help: file \"" + r.helpFile + "\" command " + std::to_string(r.command) + " context " +
                  std::to_string(r.context));
    // The request is traced on the calling thread and shown on the GUI thread.
    return onGuiThread(FALSE, [this, &r] { return show(r); });
  }

 private:
  BOOL show(const HelpRequest& r) {
    // HELP_QUIT only closes the notice, if one is open.
    if (r.command == HELP_QUIT) {
      if (notice_) notice_->close();
      return TRUE;
    }
    QString text = QStringLiteral("Help is not installed.\n\nHelp file: %1").arg(shellQs(r.helpFile));
    if (r.context) text += QStringLiteral("\nTopic: %1").arg(r.context);
    // One notice is reused: a later request updates its text. A closed notice deletes itself and
    // the QPointer becomes null, so the next request makes a new one.
    if (!notice_) {
      notice_ = new QMessageBox(QMessageBox::Information, QStringLiteral("Help"), text, QMessageBox::Ok);
      notice_->setAttribute(Qt::WA_DeleteOnClose);
    }
    notice_->setText(text);
    notice_->show();
    return TRUE;
  }
  QPointer<QMessageBox> notice_;
};

class QtLauncher : public ProgramLauncher {
 public:
  BOOL start(const ProgramStart& r) override {
    // Started detached, so the program outlives this QProcess; the result only says whether it
    // started.
    QProcess process;
    process.setProgram(shellQs(r.program));
    QStringList args;
    for (const std::string& a : r.arguments) args << shellQs(a);
    process.setArguments(args);
    // Input always comes from the null device; output is discarded only for hidden starts.
    process.setStandardInputFile(QProcess::nullDevice());
    if (r.show == SW_HIDE) {
      process.setStandardOutputFile(QProcess::nullDevice());
      process.setStandardErrorFile(QProcess::nullDevice());
    }
    return process.startDetached() ? TRUE : FALSE;
  }
};

class QtWaitCursor : public WaitCursorService {
 public:
  void begin() override {
    // Qt stacks override cursors, so each begin needs a matching end.
    post([] { QGuiApplication::setOverrideCursor(Qt::WaitCursor); });
  }
  void end() override {
    post([] { QGuiApplication::restoreOverrideCursor(); });
  }

 private:
  template <class F>
  static void post(F f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // A call from another thread queues the change and returns without waiting.
    if (QThread::currentThread() == app->thread())
      f();
    else
      QMetaObject::invokeMethod(app, f, Qt::QueuedConnection);
  }
};

}  // namespace

struct QtShell::Impl {
  QtMessageBox messageBox;
  QtFileDialog fileDialog;
  QtHelp help;
  PlayerSound sound;
  QtLauncher programs;
  QtWaitCursor waitCursor;
  // The services that were installed before, restored by the destructor.
  ShellServices previous;
};

QtShell::QtShell() : impl_(std::make_unique<Impl>()) {
  Impl& i = *impl_;
  i.previous =
      installShellServices({&i.messageBox, &i.fileDialog, &i.help, &i.sound, &i.programs, &i.waitCursor});
}

QtShell::~QtShell() {
  installShellServices(impl_->previous);
}

}  // namespace wf::fw
