#pragma once
// The desktop's message box for a request, not yet shown: the shell runs it,
// the gallery test pictures it.
#include <QMessageBox>

#include <memory>

#include "framework/shell_services.h"

namespace wf::fw {

std::unique_ptr<QMessageBox> makeMessageBox(const MessageBoxRequest& request);

}  // namespace wf::fw
