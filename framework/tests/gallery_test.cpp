// Every dialog template of every resource library the product ships, made
// offscreen with the product's font and checked as a reader sees it: whole
// captions, list cells whole or visibly cut, no control over another, every control inside its dialog and
// inside the frame of its group box, closed combo boxes one line high; a page
// template also shown in a notebook, wholly inside it. The notebooks the
// product puts together show every tab label whole. Each template, notebook
// and message text also goes to a picture, with an index page beside them, so
// a person can look at all of them at once: $WRENFIELD_GALLERY_DIR, else the
// build's gallery folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTabBar>
#include <QTextStream>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/control_styles.h"
#include "framework/dialog.h"
#include "framework/property_sheet.h"
#include "framework/resources.h"
#include "framework/shell_services.h"
#include "layout_faults.h"
#include "message_box.h"
#include "platform/module.h"
#include "ui_font.h"
#include "wnd_widget.h"

namespace {

struct Library {
  const char* shown;   // the folder and the name in reports
  const char* module;  // as the product loads it
};

// Every library the product ships with dialogs or texts in it.
constexpr Library kLibraries[] = {
    {"wfresdll", "wfresdll"}, {"wfguidll", "WFGUIDLL"}, {"mrguidll", "MRGUIDLL"},    {"twguidll", "TWGUIDLL"},
    {"kyguidll", "KYGUIDLL"}, {"hcguidll", "HCGUIDLL"}, {"cornetui", "cornetuires"}, {"setup", "dllres"},
};

// Controls that a template holds for different cases and its code never
// shows together: the NetWare page shows one of its server layouts.
struct Alternatives {
  const char* library;
  UINT templateId;
  std::vector<std::vector<int>> sets;
};
const Alternatives kAlternatives[] = {
    {"cornetui", 2174, {{1127, 1085, 1125, 1165, 1126, 1166}, {1123, 1121, 1090, 1122, 1091}, {1128, 1109}}},
};

// True when `a` and `b` belong to different sets of the template's alternatives.
bool neverTogether(const char* library, UINT templateId, int a, int b) {
  for (const Alternatives& alt : kAlternatives) {
    if (std::string(alt.library) != library || alt.templateId != templateId) continue;
    int setOfA = -1, setOfB = -1;
    for (std::size_t i = 0; i < alt.sets.size(); ++i) {
      if (std::find(alt.sets[i].begin(), alt.sets[i].end(), a) != alt.sets[i].end())
        setOfA = static_cast<int>(i);
      if (std::find(alt.sets[i].begin(), alt.sets[i].end(), b) != alt.sets[i].end())
        setOfB = static_cast<int>(i);
    }
    return setOfA >= 0 && setOfB >= 0 && setOfA != setOfB;
  }
  return false;
}

std::string galleryDir() {
  const QByteArray set = qgetenv("WRENFIELD_GALLERY_DIR");
  return set.isEmpty() ? std::string(WF_GALLERY_DIR) : set.toStdString();
}

std::string templateName(const wf::fw::res::Entry& e) {
  return e.name ? std::string(e.name) : std::to_string(e.id);
}

// A template's control as the shared checks take it.
wf::fw::ShownControl described(const wf::fw::res::DialogItem& t, QWidget* frame) {
  return {t.className,
          t.style,
          t.exStyle,
          static_cast<short>(t.id),
          t.text ? t.text : "",
          frame,
          frame ? frame->geometry() : QRect()};
}

struct TemplateReport {
  std::string name, caption, picture;
  std::vector<std::string> faults;
};

class GalleryDialog : public CDialog {
 public:
  explicit GalleryDialog(const wf::fw::res::Entry& e) {
    if (e.name)
      m_lpszTemplateName = e.name;
    else
      m_nIDTemplate = e.id;
  }
  using CDialog::createFromTemplate;
};

// The faults of one template, made as a dialog in `library`; its picture goes to `picture`.
TemplateReport checkTemplate(const char* library, const wf::fw::res::Entry& entry,
                             const std::string& picture) {
  const auto* tmpl = static_cast<const wf::fw::res::Dialog*>(entry.data);
  TemplateReport report{templateName(entry), tmpl->caption ? tmpl->caption : "", picture, {}};
  GalleryDialog dialog(entry);
  if (!dialog.createFromTemplate(nullptr, false)) {
    report.faults.push_back("the dialog could not be made from its template");
    return report;
  }
  QWidget* widget = wf::fw::widgetOf(dialog.m_hWnd);
  widget->show();
  QApplication::processEvents();
  const QRect client = widget->contentsRect();
  const auto frames = widget->findChildren<wf::fw::WndWidget*>(Qt::FindDirectChildrenOnly);
  if (frames.size() != static_cast<qsizetype>(tmpl->itemCount)) {
    report.faults.push_back("made " + std::to_string(frames.size()) + " controls of " +
                            std::to_string(tmpl->itemCount));
    return report;
  }
  std::vector<wf::fw::ShownControl> placed;
  for (UINT i = 0; i < tmpl->itemCount; ++i) {
    const auto& t = tmpl->items[i];
    QWidget* frame = frames[static_cast<qsizetype>(i)];
    placed.push_back(described(t, frame));
    const std::string who = wf::fw::controlName(placed.back());
    if (!client.contains(frame->geometry())) report.faults.push_back(who + " lies outside the client area");
    if (std::string why = wf::fw::captionFault(placed.back()); !why.empty())
      report.faults.push_back(who + ": " + why);
    for (std::string& fault : wf::fw::listCellFaults(placed.back())) report.faults.push_back(std::move(fault));
    if (auto* combo = frame->findChild<QComboBox*>(); combo && (t.style & 0x3) != CBS_SIMPLE) {
      const int line = QFontMetrics(combo->font()).height();
      if (frame->height() < line + 2 || frame->height() > line + 10)
        report.faults.push_back(who + ": closed height " + std::to_string(frame->height()) +
                                " is not one line of " + std::to_string(line));
    }
  }
  const wf::fw::NeverTogether apart = [&](int a, int b) { return neverTogether(library, entry.id, a, b); };
  for (const std::string& fault : wf::fw::overlapFaults(placed, apart)) report.faults.push_back(fault);
  for (const std::string& fault : wf::fw::groupFaults(placed, apart)) report.faults.push_back(fault);
  widget->grab().save(QString::fromStdString(picture), "PNG");
  return report;
}

class GalleryPage : public CPropertyPage {
 public:
  explicit GalleryPage(const wf::fw::res::Entry& e) : CPropertyPage(e.name ? 0 : e.id) {
    if (e.name) m_lpszTemplateName = e.name;
  }
};

// A page template (a child window) shown in a captioned notebook of its own: the page lies below the
// tab row inside the notebook's client area, and so does every control of it.
std::vector<std::string> pageFaults(const wf::fw::res::Entry& entry) {
  GalleryPage page(entry);
  CPropertySheet sheet("Printer");
  sheet.AddPage(&page);
  if (!sheet.Create()) return {"the page could not be shown in a notebook"};
  std::vector<std::string> faults;
  QWidget* frame = wf::fw::widgetOf(sheet.m_hWnd);
  QApplication::processEvents();
  const QRect client = frame->contentsRect();
  QWidget* shown = wf::fw::widgetOf(page.m_hWnd);
  const QRect area(shown->mapTo(frame, QPoint(0, 0)), shown->size());
  const auto where = [](const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  };
  if (!client.contains(area))
    faults.push_back("in a notebook the page at " + where(area) + " runs out of its client area " +
                     where(client));
  if (auto* tabs = frame->findChild<QTabBar*>(); tabs && area.top() < tabs->geometry().bottom() + 1)
    faults.push_back("in a notebook the page lies under the tab row");
  const auto* tmpl = static_cast<const wf::fw::res::Dialog*>(entry.data);
  const auto controls = shown->findChildren<wf::fw::WndWidget*>(Qt::FindDirectChildrenOnly);
  for (qsizetype i = 0; i < controls.size() && i < static_cast<qsizetype>(tmpl->itemCount); ++i) {
    const QRect at(controls[i]->mapTo(frame, QPoint(0, 0)), controls[i]->size());
    if (!at.isEmpty() && !(area.contains(at) && client.contains(at)))
      faults.push_back("in a notebook " + wf::fw::controlName(described(tmpl->items[i], nullptr)) + " at " +
                       where(at) + " is not inside the shown page");
  }
  sheet.DestroyWindow();
  return faults;
}

// ---- The notebooks the product puts together ----

struct NotebookPage {
  const char* library;  // as in kLibraries
  UINT templateId;
};

constexpr NotebookPage kStatus{"wfguidll", 344}, kOpPanel{"wfguidll", 341}, kStatistics{"wfguidll", 342},
    kResources{"wfguidll", 343};
constexpr NotebookPage kAdapterIn{"cornetui", 2142}, kAdapterP4{"cornetui", 2134}, kAdapterPr{"cornetui", 2138},
    kAdapterS4{"cornetui", 2136}, kAdapterSr{"cornetui", 2147};
constexpr NotebookPage kCorLink{"cornetui", 2149}, kNetWare{"cornetui", 2174}, kTcpIp{"cornetui", 2161};

struct PageSet {
  const char* name;
  std::vector<NotebookPage> pages;
};

// A printer's notebook: its family's pages, in the order the notebook adds them ...
const PageSet kFamilyPages[] = {
    {"generic", {kStatus, kOpPanel, kStatistics}},
    {"meridian", {kStatus, kOpPanel, kStatistics, kResources}},
    {"halcyon", {kStatus, kOpPanel, kStatistics, kResources}},
    {"tidewater",
     {kStatus, {"twguidll", 741}, kStatistics, {"twguidll", 742}, {"twguidll", 743}, {"twguidll", 744}}},
    {"keystone", {kStatus, kOpPanel, kStatistics, {"kyguidll", 540}, {"kyguidll", 350}}},
};
// ... then its network's: the adapter's page, then the pages of the protocols the transports
// answer, CorLink, NetWare and TCP/IP; every kind of adapter page with all of them.
const PageSet kNetworkPages[] = {
    {"local", {}},
    {"netware", {kAdapterIn, kNetWare}},
    {"corlink", {kAdapterIn, kCorLink}},
    {"ipx", {kAdapterIn, kNetWare, kTcpIp}},
    {"in-all", {kAdapterIn, kCorLink, kNetWare, kTcpIp}},
    {"p4-all", {kAdapterP4, kCorLink, kNetWare, kTcpIp}},
    {"pr-all", {kAdapterPr, kCorLink, kNetWare, kTcpIp}},
    {"s4-all", {kAdapterS4, kCorLink, kNetWare, kTcpIp}},
    {"sr-all", {kAdapterSr, kCorLink, kNetWare, kTcpIp}},
};
const PageSet kSettingsSheet{
    "settings",
    {{"wfresdll", 153}, {"wfresdll", 136}, {"wfresdll", 667}, {"wfresdll", 135}, {"wfresdll", 668}, {"wfresdll", 860}}};

// The NetWare page shows one layout, by the adapter beside it (in PSERVER mode, the adapter's
// default): the preferred servers for a single-port or an external adapter, the lists of file
// servers for a multi-port one. It hides the other controls its layouts use.
const std::vector<int> kNetWareLayoutControls = {1127, 1125, 1165, 1085, 1126, 1166, 1084, 1086, 1087,
                                                 1088, 1117, 1120, 1119, 1005, 1118, 1089, 4,    5,
                                                 1082, 1083, 1123, 1121, 1090, 1122, 1091, 1128, 1109};
const std::vector<int> kPreferredServers = {1127, 1125, 1165, 1085, 1126, 1166, 1084};
const std::vector<int> kFileServerLists = {1086, 1087, 1088, 1117, 1120, 1119, 1005,
                                           1118, 1089, 4,    5,    1082, 1083};
const std::map<UINT, const std::vector<int>*> kNetWareLayoutBeside = {
    {kAdapterIn.templateId, &kPreferredServers},
    {kAdapterPr.templateId, &kPreferredServers},
    {kAdapterSr.templateId, &kPreferredServers},
    {kAdapterP4.templateId, &kFileServerLists},
    {kAdapterS4.templateId, &kFileServerLists}};

// Hides the controls of the NetWare page's layouts that the adapter in its notebook does not show.
void showOneNetWareLayout(const std::vector<NotebookPage>& pages, CPropertyPage& netware) {
  for (const NotebookPage& page : pages) {
    const auto shown = kNetWareLayoutBeside.find(page.templateId);
    if (shown == kNetWareLayoutBeside.end()) continue;
    for (int id : kNetWareLayoutControls)
      if (CWnd* control = netware.GetDlgItem(id);
          control && std::find(shown->second->begin(), shown->second->end(), id) == shown->second->end())
        control->ShowWindow(SW_HIDE);
  }
}

struct Notebook {
  std::string name;
  std::vector<NotebookPage> pages;
  bool modal;  // the settings sheet, with its buttons; a printer's notebook lives in its window
};

std::vector<Notebook> productNotebooks() {
  std::vector<Notebook> notebooks{{kSettingsSheet.name, kSettingsSheet.pages, true}};
  for (const PageSet& family : kFamilyPages)
    for (const PageSet& network : kNetworkPages) {
      Notebook notebook{std::string(family.name) + "-" + network.name, family.pages, false};
      notebook.pages.insert(notebook.pages.end(), network.pages.begin(), network.pages.end());
      notebooks.push_back(std::move(notebook));
    }
  return notebooks;
}

struct NotebookReport {
  std::string name, picture;
  std::vector<std::string> faults;
};

// Each notebook shown with each of its pages in front, checked, and pictured with its first.
std::vector<NotebookReport> checkNotebooks(const std::string& folder) {
  std::map<std::string, wf::ModuleHandle> modules;
  for (const Library& library : kLibraries) {
    modules[library.shown] = wf::loadModule(library.module);
    wf::fw::joinResourceChain(modules[library.shown]);
  }
  std::vector<NotebookReport> reports;
  for (const Notebook& notebook : productNotebooks()) {
    NotebookReport report{notebook.name, folder + "/" + notebook.name + ".png", {}};
    std::vector<std::unique_ptr<CPropertyPage>> pages;
    CPropertySheet sheet("Printer");
    for (const NotebookPage& page : notebook.pages) {
      // Found by id along the chain, as the product finds it: no other library may hold the id first.
      if (wf::fw::findDialog(page.templateId) !=
          wf::fw::findResourceIn(modules[page.library], wf::fw::res::Type::Dialog, page.templateId))
        report.faults.push_back(std::string("template ") + std::to_string(page.templateId) + " of " +
                                page.library + " is not the one found by its id");
      pages.push_back(std::make_unique<CPropertyPage>(page.templateId));
      sheet.AddPage(pages.back().get());
    }
    bool shown = false;
    const auto check = [&] {
      shown = true;
      for (int i = sheet.GetPageCount() - 1; i >= 0; --i) {
        sheet.SetActivePage(i);
        if (notebook.pages[static_cast<std::size_t>(i)].templateId == kNetWare.templateId)
          showOneNetWareLayout(notebook.pages, *pages[static_cast<std::size_t>(i)]);
        QApplication::processEvents();
        CPropertyPage* front = sheet.GetActivePage();
        for (const std::string& fault :
             wf::fw::tabFaults(wf::fw::widgetOf(sheet.m_hWnd),
                               front && front->m_hWnd ? wf::fw::widgetOf(front->m_hWnd) : nullptr))
          report.faults.push_back("with page " + std::to_string(i + 1) + " in front: " + fault);
      }
      wf::fw::widgetOf(sheet.m_hWnd)->grab().save(QString::fromStdString(report.picture), "PNG");
    };
    if (notebook.modal) {
      QMetaObject::invokeMethod(
          qApp,
          [&] {
            check();
            sheet.EndDialog(IDCANCEL);
          },
          Qt::QueuedConnection);
      sheet.DoModal();
    } else if (sheet.Create()) {
      check();
      sheet.DestroyWindow();
    }
    if (!shown) report.faults.push_back("the notebook could not be made");
    reports.push_back(std::move(report));
  }
  for (auto& [name, module] : modules) {
    wf::fw::leaveResourceChain(module);
    wf::freeModule(module);
  }
  return reports;
}

// Texts that read as a message to the user: sentences, as the boxes show them. A text with a
// mnemonic is a menu item's or a control's.
bool readsAsMessage(const std::string& text) {
  for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 2))
    if (at + 1 < text.size() && text[at + 1] != '&') return false;
  std::string t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  if (t.size() < 20 || t.find(' ') == std::string::npos) return false;
  const char last = t.back();
  return last == '.' || last == '?' || last == '!';
}

struct BoxReport {
  std::string name, text, picture;
  std::vector<std::string> faults;
};

// The buttons a caller asks for where a text does not say it by its last character: a question
// gets Yes and No, anything else OK.
struct CallersButtons {
  const char* library;
  UINT textId;
  UINT style;
};
constexpr CallersButtons kCallersButtons[] = {
    {"setup", 18, MB_YESNO},                              // a server installation found
    {"wfresdll", 81, MB_OKCANCEL | MB_ICONEXCLAMATION},   // a window of that name exists
    {"wfresdll", 82, MB_OKCANCEL},                        // before Quick Setup sends
    {"wfresdll", 139, MB_OKCANCEL | MB_ICONEXCLAMATION},  // a filter of that name exists
    {"wfguidll", 82, MB_OKCANCEL},                        // before a Quick Setup file is sent
    {"kyguidll", 49022, MB_OKCANCEL | MB_ICONQUESTION},   // the job buffer's new size
};

UINT buttonsFor(const char* library, UINT textId, const std::string& text) {
  for (const CallersButtons& caller : kCallersButtons)
    if (std::string(caller.library) == library && caller.textId == textId) return caller.style;
  return text.back() == '?' ? MB_YESNO | MB_ICONQUESTION : MB_OK | MB_ICONEXCLAMATION;
}

BoxReport checkMessageBox(const char* library, const wf::fw::res::Entry& entry, const std::string& picture) {
  const std::string text = static_cast<LPCSTR>(entry.data);
  BoxReport report{std::to_string(entry.id), text, picture, {}};
  wf::fw::MessageBoxRequest request;
  request.text = text;
  request.caption = "Wrenfield";
  request.style = buttonsFor(library, entry.id, text);
  const auto box = wf::fw::makeMessageBox(request);
  box->show();
  QApplication::processEvents();
  const QRect inside = box->rect();
  for (QAbstractButton* b : box->buttons())
    if (!inside.contains(QRect(b->mapTo(box.get(), QPoint(0, 0)), b->size())))
      report.faults.push_back("button \"" + b->text().toStdString() + "\" lies outside the box");
  if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
    const QFontMetrics fm(label->font());
    const QRect room = label->contentsRect();
    const int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = fm.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, label->text());
    if (needed.width() > room.width() || needed.height() > room.height() ||
        !inside.contains(QRect(label->mapTo(box.get(), QPoint(0, 0)), label->size())))
      report.faults.push_back("the text needs " + std::to_string(needed.width()) + "x" +
                              std::to_string(needed.height()) + ", has " + std::to_string(room.width()) +
                              "x" + std::to_string(room.height()));
  } else {
    report.faults.push_back("the box shows no text");
  }
  box->grab().save(QString::fromStdString(picture), "PNG");
  box->hide();
  return report;
}

QString html(const std::string& s) {
  return QString::fromStdString(s).toHtmlEscaped();
}

TEST(Gallery, EveryTemplateAndMessageOfTheShippedLibrariesReadsWhole) {
  const QString root = QString::fromStdString(galleryDir());
  ASSERT_TRUE(QDir().mkpath(root));
  QString index;
  QTextStream page(&index);
  page << "<!doctype html><meta charset=\"utf-8\"><title>Wrenfield dialogs</title>\n"
       << "<style>figure{display:inline-block;vertical-align:top;margin:8px}"
          "figcaption{font:12px sans-serif;max-width:480px}.fault{color:#b00}</style>\n"
       << "<h1>Wrenfield dialogs and messages</h1>\n<p>Font: " << html(wf::fw::uiFontDescription())
       << "</p>\n";
  int templates = 0, templatesAtFault = 0, pages = 0, boxes = 0, boxesAtFault = 0;
  // Every library is drawn as the product draws it: in the main program, whose library is
  // searched behind the one drawn (CORNETUI's About box takes its icon from it).
  const wf::ModuleHandle host = wf::loadModule(kLibraries[0].module);
  ASSERT_TRUE(wf::fw::joinResourceChainFirst(host));
  for (const Library& library : kLibraries) {
    SCOPED_TRACE(library.shown);
    const wf::ModuleHandle module = wf::loadModule(library.module);
    ASSERT_TRUE(module) << "library " << library.shown << " was not found";
    ASSERT_TRUE(wf::fw::joinResourceChain(module));
    const wf::fw::ResourceHandleSwitch current(module);
    const wf::fw::res::Table* table = wf::fw::resourceTableOf(module);
    ASSERT_TRUE(table);
    const QString folder = root + "/" + library.shown;
    ASSERT_TRUE(QDir().mkpath(folder));
    page << "<h2>" << library.shown << "</h2>\n";
    for (UINT i = 0; i < table->count; ++i) {
      const auto& entry = table->entries[i];
      if (entry.type != wf::fw::res::Type::Dialog) continue;
      const std::string file = templateName(entry) + ".png";
      TemplateReport r = checkTemplate(library.shown, entry, (folder + "/").toStdString() + file);
      if (static_cast<const wf::fw::res::Dialog*>(entry.data)->style & WS_CHILD) {
        ++pages;
        for (std::string& fault : pageFaults(entry)) r.faults.push_back(std::move(fault));
      }
      ++templates;
      if (!r.faults.empty()) ++templatesAtFault;
      for (const std::string& fault : r.faults)
        ADD_FAILURE() << library.shown << " template " << r.name << ": " << fault;
      page << "<figure><img src=\"" << library.shown << "/" << QString::fromStdString(file)
           << "\"><figcaption>" << html(r.name) << " " << html(r.caption);
      for (const std::string& fault : r.faults) page << "<br><span class=fault>" << html(fault) << "</span>";
      page << "</figcaption></figure>\n";
    }
    for (UINT i = 0; i < table->count; ++i) {
      const auto& entry = table->entries[i];
      if (entry.type != wf::fw::res::Type::String || !readsAsMessage(static_cast<LPCSTR>(entry.data)))
        continue;
      const std::string file = "message-" + std::to_string(entry.id) + ".png";
      const BoxReport r = checkMessageBox(library.shown, entry, (folder + "/").toStdString() + file);
      ++boxes;
      if (!r.faults.empty()) ++boxesAtFault;
      for (const std::string& fault : r.faults)
        ADD_FAILURE() << library.shown << " message " << r.name << ": " << fault;
      page << "<figure><img src=\"" << library.shown << "/" << QString::fromStdString(file)
           << "\"><figcaption>message " << html(r.name);
      for (const std::string& fault : r.faults) page << "<br><span class=fault>" << html(fault) << "</span>";
      page << "</figcaption></figure>\n";
    }
    if (module != host) wf::fw::leaveResourceChain(module);
    wf::freeModule(module);
  }
  wf::fw::leaveResourceChain(host);
  wf::freeModule(host);
  page << "<h2>notebooks</h2>\n";
  const QString notebookFolder = root + "/notebooks";
  ASSERT_TRUE(QDir().mkpath(notebookFolder));
  const std::vector<NotebookReport> notebooks = checkNotebooks(notebookFolder.toStdString());
  int notebooksAtFault = 0;
  for (const NotebookReport& r : notebooks) {
    if (!r.faults.empty()) ++notebooksAtFault;
    for (const std::string& fault : r.faults) ADD_FAILURE() << "notebook " << r.name << ": " << fault;
    page << "<figure><img src=\"notebooks/" << html(r.name) << ".png\"><figcaption>" << html(r.name);
    for (const std::string& fault : r.faults) page << "<br><span class=fault>" << html(fault) << "</span>";
    page << "</figcaption></figure>\n";
  }
  QFile out(root + "/index.html");
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(index.toUtf8());
  std::printf(
      "gallery: %d templates (%d at fault, %d shown as notebook pages too), %d message texts (%d at "
      "fault), %zu notebooks (%d at fault) in %s\n",
      templates, templatesAtFault, pages, boxes, boxesAtFault, notebooks.size(), notebooksAtFault,
      root.toStdString().c_str());
  EXPECT_GT(templates, 0);
  EXPECT_GT(pages, 0);
  EXPECT_GT(boxes, 0);
  EXPECT_FALSE(notebooks.empty());
}

}  // namespace
