#pragma once
// The main program's private messages: sent or posted by its other threads
// so that a window changes only on its own thread.
#include "platform/win_types.h"

// To a printer window, for its view.
constexpr UINT WM_WF_PRIVATE_REMOVEPRINTER = 0x7F01;
constexpr UINT WM_WF_PRIVATE_REPLACEPRINTER = 0x7F02;
constexpr UINT WM_WF_PRIVATE_ANYALERTS = 0x7F03;
constexpr UINT WM_WF_PRIVATE_RESTOREONERROR = 0x7F04;
constexpr UINT WM_WF_PRIVATE_OPENQUEUED = 0x7F05;
constexpr UINT WM_WF_PRIVATE_PRIMARYGONE = 0x7F06;
constexpr UINT WM_WF_PRIVATE_REARMPRINTER = 0x7F07;  // wParam: printer handle

// To the shutdown dialog from its worker: wParam, the step's string id.
constexpr UINT WM_WF_PRIVATE_SHOWSTEP = 0x7F10;

// To the inventory's status dialog: its worker ended.
constexpr UINT WM_WF_PRIVATE_INVENDED = 0x7F29;
