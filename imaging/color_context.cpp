// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
