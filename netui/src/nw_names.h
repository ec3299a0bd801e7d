#pragma once
// NetWare names as typed: the characters a name may not hold, and the first
// space turned into "_".
#include <string>

namespace wf::netui {

// Holds one of \ / : ; , * ? = < > + [ ] | " or a control code.
bool nwNameRefused(const std::string& text);
// The first space replaced by "_": its position, or npos when there was none.
std::size_t nwNameUnderscore(std::string& text);

}  // namespace wf::netui
