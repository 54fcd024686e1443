// shell/qt/icons.h
#pragma once

#include <QIcon>

// The program's two icons, drawn from resources/idle.svg and resources/busy.svg: a desktop
// computer with a dark teal screen (the window's icon and the idle tray icon) and the same with a
// yellow screen (the busy tray icon). Call only once the application object exists.
QIcon IdleIcon();
QIcon BusyIcon();
