/*
 * Reads scripted answers for dialogs and message boxes from the file named by WRENFIELD_UI_ANSWERS
 * and hands them out one at a time, and reports on standard error when an offscreen run has nobody
 * to answer. answers() parses the file lazily and both consumers hold gAnswersLock around it, so
 * parsing and popping happen under one lock. A dialog's answer becomes a DialogAction that replays
 * its steps on the live dialog.
 */
#include "ui_answers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "framework/controls.h"
#include "platform/regular_file.h"
#include "platform/trace.h"

namespace wf::fw {

namespace {

// A page of scripted answers; anything larger is not one.
constexpr std::size_t kAnswersBytes = 1024 * 1024;

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The answers not used yet: by template, and the boxes' in order; read
// once per file named, so a process that names another file gets its answers.
struct ScriptedAnswers {
  std::optional<std::string> from;
  std::map<UINT, std::deque<std::string>> byTemplate;
  std::deque<int> boxes;
};

std::mutex gAnswersLock;

// Rereads whenever the variable's value differs from the last one read, dropping unused answers;
// an unset variable or unreadable file leaves none. Callers must hold gAnswersLock.
ScriptedAnswers& answers() {
  static ScriptedAnswers all;
  const char* named = std::getenv("WRENFIELD_UI_ANSWERS");
  const std::string current = named ? named : "";
  if (all.from != current) {
    all = ScriptedAnswers{current, {}, {}};
    std::string why;
    const auto text = current.empty() ? std::nullopt : wf::readRegularFile(current, kAnswersBytes, &why);
    if (!current.empty() && !text) wf::platformTrace("ui answers not used: " + why);
    std::istringstream file(text.value_or(std::string()));
    std::string line;
    while (std::getline(file, line)) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      char* end = nullptr;
      if (trim(line.substr(0, colon)) == "box") {
        const std::string button = trim(line.substr(colon + 1));
        const long id = std::strtol(button.c_str(), &end, 10);
        // "box: 6" queues 6; an empty, partly numeric or non-positive button is skipped.
        if (!button.empty() && *end == '\0' && id > 0) all.boxes.push_back(static_cast<int>(id));
        continue;
      }
      // The template id is the line's leading decimal number, and the text after the colon is kept
      // untrimmed, since steps are trimmed later: "101: click 1" queues " click 1" for template
      // 101.
      const unsigned long id = std::strtoul(line.c_str(), &end, 10);
      if (end == line.c_str()) continue;
      all.byTemplate[static_cast<UINT>(id)].push_back(line.substr(colon + 1));
    }
  }
  return all;
}

void runStep(CDialog& dialog, const std::string& step) {
  std::istringstream in(step);
  std::string verb;
  int id = 0;
  in >> verb >> id;
  CWnd* control = dialog.GetDlgItem(id);
  // A step naming no control of the dialog is skipped, as is an unknown verb.
  if (!control) return;
  if (verb == "text") {
    std::string text;
    std::getline(in, text);
    text = trim(text);
    if (auto* edit = dynamic_cast<CEdit*>(control))
      edit->TypeText(text.c_str());
    else
      control->SetWindowText(text.c_str());
  } else if (verb == "check") {
    int wanted = 0;
    in >> wanted;
    auto* button = dynamic_cast<CButton*>(control);
    // Clicked only when the state differs, so a box already as wanted is left alone.
    if (button && button->GetCheck() != wanted) button->Click();
  } else if (verb == "click") {
    if (auto* button = dynamic_cast<CButton*>(control)) button->Click();
  }
}

}  // namespace

DialogAction scriptedAnswer(UINT templateId) {
  std::string line;
  {
    std::lock_guard guard(gAnswersLock);
    auto& all = answers().byTemplate;
    auto it = all.find(templateId);
    if (it == all.end() || it->second.empty()) return {};
    line = it->second.front();
    it->second.pop_front();
  }
  return [line](CDialog& dialog) {
    std::istringstream steps(line);
    std::string step;
    while (std::getline(steps, step, ';')) {
      // Stops once a step has closed the dialog, such as a click on OK.
      if (!dialog.GetSafeHwnd()) return;
      runStep(dialog, trim(step));
    }
  };
}

std::optional<int> scriptedBoxAnswer() {
  std::lock_guard guard(gAnswersLock);
  auto& boxes = answers().boxes;
  if (boxes.empty()) return std::nullopt;
  const int answer = boxes.front();
  boxes.pop_front();
  return answer;
}

bool nobodyCanAnswer() {
  const char* named = std::getenv("WRENFIELD_UI_ANSWERS");
  // An answers file, or any platform but offscreen, means someone can answer.
  if ((named && *named) || QGuiApplication::platformName() != QLatin1String("offscreen")) return false;
  // A test program that answers its boxes itself says so on its application.
  const QCoreApplication* app = QCoreApplication::instance();
  return !(app && app->property(kAnswersItsOwnBoxes).toBool());
}

void tellUnanswered(const std::string& what, const std::string& outcome) {
  tellOffscreen(what, "nobody to answer: " + outcome);
}

void tellOffscreen(const std::string& what, const std::string& note) {
  std::string line = std::string(program_invocation_short_name) + ": " + what + " (offscreen, " + note + ")";
  // Newlines become spaces so each note stays one line; the stream is flushed at once.
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace wf::fw
