// The line an adapter communicates on, as its project keeps it: the
// communication type, the interval every device of the line is polled at and,
// on an RS422/RS485 line, the one driver instance the adapters share. The
// project is the one owner of these; an adapter reads them through this
// interface each time it needs them, so an adapter polls at what its project
// holds now, whenever it was added and however the project got the value.
#pragma once

#include <string>

class CNAUsr;
class DriverSession;

// The interval of a line nobody set, and of an adapter on no line.
inline constexpr int kDefaultCommInterval = 500;
// What the Properties dialog takes, and a project file gives (ms).
inline constexpr int kMinCommInterval = 50;
inline constexpr int kMaxCommInterval = 10000;

class CommLine {
public:
  // The communication type (CommTypeCode).
  virtual int CommTypeCode() const = 0;
  // The communication interval in ms: the update time of every device on
  // the line.
  virtual int CommInterval() const = 0;
  // The shared session; it holds an instance only on an RS422 or RS485 line
  // whose driver loaded.
  virtual DriverSession* SharedSession() = 0;
  // Gives the shared instance the line's channel text, sent once per text:
  // the driver's answer, 1 when it took it.
  virtual int SetChannelProperty(const std::string& channelProperty) = 0;
  // Takes the adapter off the line (out of the project's list), as it goes.
  virtual void Leave(CNAUsr* adapter) = 0;

protected:
  ~CommLine() = default;
};
