// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/program_identity.h"

namespace vexmora {

// Puts the program's name before a text fixed at compile time: VEXMORA_VERSION has to be a string
// literal, since the compiler joins it to the pieces on either side of it.
std::string ProgramVersionText(std::string_view program) {
  return std::string(program) + " " VEXMORA_VERSION
                                "\n"
                                "Copyright (c) 2026 The Vexmora authors\n"
                                "Licence: MIT <https://opensource.org/licenses/MIT>\n"
                                "This is free software: you are free to change and redistribute it.\n"
                                "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace vexmora
