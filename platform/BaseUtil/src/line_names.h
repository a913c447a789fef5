// Names of commands and parameters, shared by the parser and the registry.
#pragma once

#include <string>

namespace linehost {

// Letters, digits and '_', at least one.
bool isValidName(const std::string& name);

} // namespace linehost
