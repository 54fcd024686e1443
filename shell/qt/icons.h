// shell/qt/icons.h
#pragma once

#include <QIcon>

// The program's two icons, drawn from resources/idle.svg and resources/busy.svg: a station clock
// over a railway track, the clock's rim dark teal (the window's icon and the idle tray icon) or
// amber (the busy tray icon). Call only once the application object exists.
QIcon IdleIcon();
QIcon BusyIcon();
