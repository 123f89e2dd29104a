#pragma once

#include <QtGlobal>

namespace qorv::testing {

// A TCP port on loopback that nothing listens on right now.
quint16 FreeTcpPort();

// Whether something accepts a TCP connection on the loopback port (the connection is
// closed again at once).
bool AcceptsConnection(quint16 port);

}  // namespace qorv::testing
