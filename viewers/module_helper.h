// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The decode helper for a plugin loaded into a viewer that is not ours: the
// running program's folder says nothing of where the helper lies, so it is
// looked for from the plugin's own file.
#pragma once

namespace vexmora::viewers {

// Once a process: the helper beside the module holding addressInModule (the
// build tree), else the installed one, found as from a program in the bin
// folder that binFromModule leads to from the module's folder. Where
// neither exists the imaging layer's own search stays.
void UseHelperOfModule(const void* addressInModule, const char* binFromModule);

}  // namespace vexmora::viewers
