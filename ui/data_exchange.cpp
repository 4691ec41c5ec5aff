// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/data_exchange.h"

#include "ui/dialog.h"
#include "ui/float_text.h"
#include "ui/win_app.h"

namespace ui {
namespace {

// Moves float values between edit boxes and members, with the DataExchange carrying the direction,
// the box last read and the failure flag from call to call. When saving, DDX_Text has to come
// before the DDV_MinMaxFloat for the same field, because it records the box that Fail focuses and
// selects. After a failure the later steps return at once, so one exchange shows at most one of
// these messages.
constexpr int kFloatDigits = 6;  // as many decimal digits as a float keeps

void FrameworkMessage(DataExchange& dx, const std::wstring& text) {
  dx.dialog().MessageBox(text, AppName(), MessageIcon::Warning);
}

std::wstring Substitute(std::wstring text, std::wstring_view marker, const std::wstring& value) {
  const size_t at = text.find(marker);
  if (at != std::wstring::npos) text.replace(at, marker.size(), value);
  return text;
}

}  // namespace

void DataExchange::Fail() {
  failed_ = true;
  Edit box(dialog_, editId_);
  box.SetFocus();
  box.SetSel(0, -1);
}

void DDX_Control(DataExchange& dx, int id, Control& control) {
  if (!dx.Failed()) control = dx.dialog().GetDlgItem(id);
}

void DDX_Text(DataExchange& dx, int id, float& value) {
  if (dx.Failed()) return;
  Control box = dx.dialog().GetDlgItem(id);
  if (!dx.m_bSaveAndValidate) {
    box.SetWindowText(FormatGeneral(value, kFloatDigits));
    return;
  }
  dx.PrepareEditCtrl(id);
  const std::optional<float> number = ParseLeadingFloat(box.GetWindowText());
  if (!number) {
    FrameworkMessage(dx, L"Enter a number.");
    dx.Fail();
    return;
  }
  // Stored before any range check, so the member keeps the number even if DDV_MinMaxFloat then
  // fails the exchange.
  value = *number;
}

void DDV_MinMaxFloat(DataExchange& dx, float value, float minVal, float maxVal) {
  if (dx.Failed() || !dx.m_bSaveAndValidate) return;
  // Both bounds are accepted; a NaN fails both comparisons and so gets the message.
  if (value >= minVal && value <= maxVal) return;
  std::wstring text = L"Enter a number between %1 and %2.";
  text = Substitute(text, L"%1", FormatGeneral(minVal, kFloatDigits));
  text = Substitute(text, L"%2", FormatGeneral(maxVal, kFloatDigits));
  FrameworkMessage(dx, text);
  dx.Fail();
}

}  // namespace ui
