// tests/shell/qt/desktop_test_main.cpp
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
  // The offscreen platform needs no display; CTest sets it too, this covers a run by hand.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
