// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/vexmora_app.h"

#include "app/vexmora_dlg.h"
#include "imaging/com/com.h"

CVexmoraApp::CVexmoraApp() = default;

CVexmoraApp::~CVexmoraApp() = default;

bool CVexmoraApp::InitInstance() {
  CoInitialize(nullptr);
  {
    CVexmoraDlg dlg;
    dlg.DoModal();
  }  // the dialog, and with it the imaging factory, is gone before COM
  CoUninitialize();
  return false;
}
