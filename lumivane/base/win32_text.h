// Text between the program's UTF-8 and the UTF-16 of Windows' own calls, for the Windows build's
// units. Ill-formed text converts with replacement characters; nothing here raises but allocation.
#pragma once

#include <string>
#include <string_view>

namespace lumivane {

std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace lumivane
