#pragma once

#include <QByteArray>

namespace parlavent {

// What a service client made of one request: the text the Part's procedure
// returns, whether the service really gave what was asked for, and if not,
// why, in words a user can act on.
struct ServiceAnswer {
  QByteArray text;
  bool ok = false;
  QByteArray reason;
};

} // namespace parlavent
