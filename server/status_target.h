// server/status_target.h
#pragma once

#include <string>

// How worker threads report to the operator. Each front end implements the five calls. Every
// call returns only when its effect is complete, effects happen one at a time, and calls may
// come from any number of threads at once. Texts are Windows-1250 bytes.
class CStatusTarget {
 public:
  virtual ~CStatusTarget() = default;

  // Adds a line to the activity log: the local time when it is added ("%Y-%m-%d %H:%M:%S: "),
  // then `text`. The text is the sender's; the receiver copies what it keeps.
  virtual void NotifyLog(const std::string& text) = 0;
  // A request is being processed: busy icon and tip.
  virtual void NotifyBusy() = 0;
  // Waiting for requests: idle icon and tip.
  virtual void NotifyIdle() = 0;
  // The server cannot go on: the operator is shown `text` under the caption "CHYBA"; once
  // confirmed, the program's main run ends with result 1.
  virtual void NotifyFatal(const std::string& text) = 0;
  // The server listens: the status window hides; the program goes on in the tray.
  virtual void NotifyHide() = 0;
};
