#pragma once

#include <QString>
#include <QtGlobal>

namespace qorv::testing {

// A TCP port that nothing holds and that no other test process can be handed while this
// process lives: taken from outside the kernel's ephemeral range (so no client socket
// takes it either) and reserved by a lock file under /tmp/qorv-test-ports. For a program
// that must be given its port number; a server that can bind port 0 should do so and
// report the port it got. 0 when no port is left.
quint16 FreeTcpPort();

// The port a test peer reported with its line "READY <port>" (it bound port 0), or 0
// while it has not said so.
quint16 ReportedPort(const QString& output);

// Whether something accepts a TCP connection on the loopback port (the connection is
// closed again at once).
bool AcceptsConnection(quint16 port);

}  // namespace qorv::testing
