#pragma once
// Answers for a program's modal dialogs from the file $WRENFIELD_UI_ANSWERS,
// so end-to-end runs can drive them. Each line answers one run of one
// template, lines of a template taken in order:
//   <template>: <step>; <step>; ...
// Steps: "text <id> <typed text>" (as typed), "check <id> <0|1>" (clicked
// when it differs), "click <id>" (a button's click). A template without a
// line left runs as usual. Message boxes take the lines
//   box: <button id>
// in order, each answering one box as that button (IDOK 1, IDYES 6, ...);
// with none left a box is shown as usual.
//
// Offscreen with no answers file named, nobody can answer: a box then says
// its text on standard error and takes its default button, a file dialog
// says its title and is cancelled; a dialog of the program's own is named
// there too and, as everywhere, written to the UI snapshot.
#include <optional>
#include <string>

#include "framework/dialog.h"

namespace wf::fw {

DialogAction scriptedAnswer(UINT templateId);
std::optional<int> scriptedBoxAnswer();

// Set true on the application by a test program that answers its own boxes.
constexpr char kAnswersItsOwnBoxes[] = "wfAnswersItsOwnBoxes";
// Offscreen, without an answers file, and not a test program that answers
// its own boxes.
bool nobodyCanAnswer();
// "<program>: <what> (offscreen, nobody to answer: <outcome>)" on standard error.
void tellUnanswered(const std::string& what, const std::string& outcome);
// "<program>: <what> (offscreen, <note>)" on standard error.
void tellOffscreen(const std::string& what, const std::string& note);

}  // namespace wf::fw
