// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Notifications reach a notification server on a bus of the test's own: a
// dbus-daemon of the test's own on an abstract socket, with a stand-in server
// that records each Notify call.

#include "ui/desktop_notification.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <vector>

#include "tests/support/test_support.h"

namespace ui {
namespace {

// Checks SendDesktopNotification on both of its routes: over a given D-Bus connection, and through
// notify-send when no session bus answers. For the first, the fixture starts a daemon, the test
// registers a recording object on one connection and sends from another, then runs the event loop
// until the call is recorded. For the second, a script found first on PATH writes its arguments to
// a file the test waits for. Desktop file name and environment belong to the whole process, so
// each test puts back what it changed. This limit bounds the daemon's start and end and the waits
// for a delivery.
constexpr int kBusStartMs = 20000;

// A session bus of the test's own, ended with the object.
class PrivateBus {
 public:
  // An abstract socket: a scratch folder's path may be longer than a socket's
  // name can be, and nothing is left on disk.
  PrivateBus() {
    // Abstract socket names are not tied to a folder, so the process id keeps parallel test
    // programs apart and the counter keeps buses within one program apart: the second bus of
    // process 4711 is vexmora-test-4711-2.
    const QString name =
        QStringLiteral("vexmora-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++started_);
    // Without forking, the daemon stays the child that QProcess can end. It prints its address on
    // standard output, which is read below.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:abstract=") + name});
    // On a failed start or a timeout the address stays empty, which SetUp reports.
    if (daemon_.waitForStarted(kBusStartMs) && daemon_.waitForReadyRead(kBusStartMs)) {
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
  }
  ~PrivateBus() {
    daemon_.terminate();
    // A daemon that ignores the polite request is killed and waited for, so QProcess is not
    // destroyed while its child still runs.
    if (!daemon_.waitForFinished(kBusStartMs)) {
      daemon_.kill();
      daemon_.waitForFinished();
    }
  }
  const QString& Address() const { return address_; }

 private:
  static inline int started_ = 0;
  QProcess daemon_;
  QString address_;
};

class RecordingServer : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QStringLiteral("org.freedesktop.Notifications") ||
        message.member() != QStringLiteral("Notify")) {
      // False makes Qt answer the caller with a D-Bus error, so only Notify calls are recorded.
      return false;
    }
    calls.push_back(message.arguments());
    // The reply carries the notification's id. The literal is unsigned because the D-Bus signature
    // asks for a UINT32; a plain 1 would be sent as a signed integer.
    connection.send(message.createReply(QVariantList{QVariant::fromValue(1u)}));
    return true;
  }
  std::vector<QVariantList> calls;
};

class DesktopNotificationTest : public ::testing::Test {
 protected:
  // The bus member was built before this runs, so a start has already been tried. Looking for the
  // program here tells a missing daemon, which skips, from one that failed to start, which is an
  // error.
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
      GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
    }
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
  }
  vexmora::test::TempDir dir;
  PrivateBus bus;
};

TEST_F(DesktopNotificationTest, ReachesTheServerWithTheApplicationsName) {
  QDBusConnection server =
      QDBusConnection::connectToBus(bus.Address(), QStringLiteral("notification-server"));
  ASSERT_TRUE(server.isConnected());
  RecordingServer recorder;
  // The object is registered before the service name is claimed, so whoever finds the name also
  // finds the object.
  ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder));
  ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
  const QString savedId = QGuiApplication::desktopFileName();
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Test"));

  QDBusConnection client =
      QDBusConnection::connectToBus(bus.Address(), QStringLiteral("notification-client"));
  const bool sent = SendDesktopNotification(client, QStringLiteral("Conversion done"),
                                            QStringLiteral("2 of 2 files converted"));
  // Restored before the assertions, since a failing ASSERT leaves the test at once.
  QGuiApplication::setDesktopFileName(savedId);
  ASSERT_TRUE(sent);
  // The recorder lives in this thread, so Qt delivers the call to it only while this thread's
  // event loop runs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.calls.empty(); }, kBusStartMs));

  const QVariantList& call = recorder.calls[0];
  // Guards the indexes below, which go up to 7.
  ASSERT_EQ(call.size(), 8);
  EXPECT_EQ(call[0].toString(), QStringLiteral("ui_tests"));
  EXPECT_EQ(call[1].toUInt(), 0u);
  EXPECT_EQ(call[2].toString(), QStringLiteral("org.example.Test"));
  EXPECT_EQ(call[3].toString(), QStringLiteral("Conversion done"));
  EXPECT_EQ(call[4].toString(), QStringLiteral("2 of 2 files converted"));
  EXPECT_EQ(call[7].toInt(), -1);
  server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  // Connection names are shared by the whole process: connecting again under a name still in use
  // would return the old connection.
  QDBusConnection::disconnectFromBus(QStringLiteral("notification-client"));
  QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
}

TEST_F(DesktopNotificationTest, ABusThatIsNotThereTakesNothing) {
  QDBusConnection nowhere = QDBusConnection::connectToBus(
      QStringLiteral("unix:path=") + QString::fromStdString((dir / "no-bus").string()),
      QStringLiteral("nowhere"));
  EXPECT_FALSE(SendDesktopNotification(nowhere, QStringLiteral("s"), QStringLiteral("b")));
  QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

// Without a session bus the desktop's notify-send is asked instead; here a
// stand-in of the test's own on PATH that writes down its arguments.
TEST(DesktopNotification, WithoutABusNotifySendIsAsked) {
  vexmora::test::TempDir dir;
  const std::filesystem::path said = dir / "said";
  // Writes one argument per line to a side file and then renames it, so the awaited file is
  // complete as soon as it exists.
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + said.string() + ".part' && mv '" +
                             said.string() + ".part' '" + said.string() + "'\n";
  vexmora::test::WriteFileBytes(dir / "notify-send", std::vector<uint8_t>(script.begin(), script.end()));
  std::filesystem::permissions(dir / "notify-send", std::filesystem::perms::owner_all);
  const QByteArray savedPath = qgetenv("PATH");
  const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  // Put in front, the scratch folder wins the search for notify-send; the old entries stay because
  // the script needs mv.
  qputenv("PATH", QByteArray::fromStdString(dir.path().string()) + ":" + savedPath);
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString("unix:path=" + (dir / "no-bus").string()));
  const QString savedId = QGuiApplication::desktopFileName();
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Test"));
  SendDesktopNotification(QStringLiteral("Conversion done"), QStringLiteral("-1 of 2 files converted"));
  QGuiApplication::setDesktopFileName(savedId);
  qputenv("PATH", savedPath);
  // A null value means the variable was unset, which differs from set but empty, so it is removed
  // again.
  if (savedBus.isNull()) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(said); }, kBusStartMs));
  const std::vector<uint8_t> bytes = vexmora::test::ReadFileBytes(said);
  // "--" keeps a body that starts with '-' from reading as an option.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "--icon=org.example.Test\n--\nConversion done\n-1 of 2 files converted\n");
}

}  // namespace
}  // namespace ui
