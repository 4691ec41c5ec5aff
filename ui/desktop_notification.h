// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A notification on the desktop's notification server, without waiting for
// it: over the session bus, else through notify-send, else none at all.
#pragma once

#include <QString>

class QDBusConnection;

namespace ui {

// The application's name and icon come from its desktop id.
void SendDesktopNotification(const QString& summary, const QString& body);

// The same over a bus of the caller's choosing; false when the bus is not
// connected or did not take the call.
bool SendDesktopNotification(QDBusConnection& bus, const QString& summary, const QString& body);

}  // namespace ui
