// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Dialog data exchange: moving values between controls and members, in the
// loading direction (members to controls) or the saving one (controls to
// members, with checks). A failed check tells the user, puts the focus back
// into the box with its text selected, and skips the rest of the exchange.
#pragma once

namespace ui {

class Control;
class Dialog;

class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate), dialog_(dialog) {}

  const bool m_bSaveAndValidate;  // controls to members when true

  Dialog& dialog() const { return dialog_; }
  bool Failed() const { return failed_; }
  // The edit box that a later check's failure returns the focus to.
  void PrepareEditCtrl(int id) { editId_ = id; }
  void Fail();

 private:
  Dialog& dialog_;
  int editId_ = 0;
  bool failed_ = false;
};

void DDX_Control(DataExchange& dx, int id, Control& control);
// Loading writes "%.*g" at precision 6; saving reads the number at the
// start of the text or says "Enter a number.".
void DDX_Text(DataExchange& dx, int id, float& value);
// Saving only: "Enter a number between %1 and %2." outside min..max.
void DDV_MinMaxFloat(DataExchange& dx, float value, float minVal, float maxVal);

}  // namespace ui
