#pragma once

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// main() for window tests: a private home (with a desktop folder),
// settings folder, data folder and TEMP
// for the whole process, made before the application exists, so no test
// reads or writes the developer's own settings or workspace.
#define PARLAVENT_WINDOW_TEST_MAIN(TestClass)                                  \
  int main(int argc, char **argv) {                                            \
    QTemporaryDir home;                                                        \
    if (!home.isValid())                                                       \
      return 2;                                                                \
    QDir().mkpath(home.filePath(QStringLiteral("temp")));                      \
    QFile::setPermissions(home.filePath(QStringLiteral("temp")),               \
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner |   \
                              QFileDevice::ExeOwner);                          \
    QDir().mkpath(home.filePath(QStringLiteral("Desktop")));                   \
    qputenv("HOME", QFile::encodeName(home.path()));                           \
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));    \
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));        \
    qputenv("TEMP", QFile::encodeName(home.filePath("temp")));                 \
    QApplication app(argc, argv);                                              \
    QApplication::setOrganizationName(QStringLiteral("Zentrika"));             \
    QApplication::setApplicationName(QStringLiteral("Parlavent"));             \
    TestClass test;                                                            \
    return QTest::qExec(&test, argc, argv);                                    \
  }
