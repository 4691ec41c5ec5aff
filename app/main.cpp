// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/vexmora_app.h"

// Exists before main runs, as the application object must.
CVexmoraApp theApp;

int main(int argc, char** argv) { return ui::RunWinApp(argc, argv); }
