#pragma once
// What a reader cannot read in a window as drawn: captions cut, list cells
// cut out of sight, controls over each other or across a group box's line,
// tab labels cut or out of
// view, text too faint against what lies behind it, toolbar buttons without
// their picture. The dialog gallery checks every template with it, and the
// running program's pictures (WRENFIELD_UI_PICTURES) come with its findings.
#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "framework/wnd.h"

namespace wf::fw {

// A control as it stands in its dialog: what it is and where (in the
// dialog's coordinates).
struct ShownControl {
  std::string className;
  DWORD style = 0;
  DWORD exStyle = 0;
  int id = 0;
  std::string text;
  QWidget* frame = nullptr;  // the control's own widget
  QRect rect;
};

// Controls that are never shown together (alternative layouts of one template).
using NeverTogether = std::function<bool(int, int)>;

std::string controlName(const ShownControl& c);
bool isGroupBox(const ShownControl& c);
// Group boxes and frames: they hold other controls.
bool isContainer(const ShownControl& c);
// A static without text or border draws nothing: code places its own windows there.
bool drawsNothing(const ShownControl& c);

// Why the control's caption, or a closed list's current text, does not
// show whole; empty when it does.
std::string captionFault(const ShownControl& c);
// Why cells of a report-view list do not show whole: a text wider than the
// part of its column in view, or cut without ending in "…". Empty when every
// cell in view reads whole or visibly cut.
std::vector<std::string> listCellFaults(const ShownControl& c);
// Controls lying over each other, but for a container round what it holds.
std::vector<std::string> overlapFaults(const std::vector<ShownControl>& controls, const NeverTogether& apart);
// A control whose middle lies in a group box must lie wholly within the box's lines.
std::vector<std::string> groupFaults(const std::vector<ShownControl>& controls, const NeverTogether& apart);
// Text whose ink is too faint against its background in `picture` (the
// dialog's own pixels): its darkest ink below a contrast ratio of 3:1, or
// its strokes (the pixels at least half inked) below 3.5:1 on average.
std::vector<std::string> contrastFaults(const QImage& picture, const std::vector<ShownControl>& controls);
// Why a tab of the notebook `frame` cannot be read: a label cut or out of
// view, the current row away from the page, the page under the tabs.
std::vector<std::string> tabFaults(QWidget* frame, QWidget* activePage);

// The visible controls of a live dialog or page.
std::vector<ShownControl> shownControls(CWnd& dialog);
// Everything above for a frame window as it shows now: each dialog or page
// in it, its tab rows and its toolbar, whose buttons must each show a picture.
std::vector<std::string> frameFaults(QWidget* frame);

}  // namespace wf::fw
