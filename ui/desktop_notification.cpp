// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

#include "ui/qt_text.h"
#include "ui/win_app.h"

namespace ui {
namespace {

// The server's own default for how long a notification stays.
constexpr int kServerDefaultTimeout = -1;

QString DesktopId() { return QGuiApplication::desktopFileName(); }

}  // namespace

bool SendDesktopNotification(QDBusConnection& bus, const QString& summary, const QString& body) {
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  if (!DesktopId().isEmpty()) hints.insert(QStringLiteral("desktop-entry"), DesktopId());
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
  call << ToQString(AppName()) << 0u << DesktopId() << summary << body << QStringList() << hints
       << kServerDefaultTimeout;
  // The reply is not awaited: a missing server must not hold the window.
  return bus.send(call);
}

void SendDesktopNotification(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (SendDesktopNotification(bus, summary, body)) return;
  const QString notifySend = QStandardPaths::findExecutable(QStringLiteral("notify-send"));
  if (notifySend.isEmpty()) return;
  QStringList arguments;
  if (!DesktopId().isEmpty()) arguments << QStringLiteral("--icon=") + DesktopId();
  arguments << QStringLiteral("--") << summary << body;
  // Without a notification server it has its own complaint, which nobody asked for.
  QProcess process;
  process.setProgram(notifySend);
  process.setArguments(arguments);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.startDetached();
}

}  // namespace ui
