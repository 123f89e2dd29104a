#pragma once

#include <QString>

namespace qorv::testing {

// A certifying authority and a server certificate it signed for "localhost" and
// 127.0.0.1, made fresh (EC P-256, valid one day) as PEM files in a folder.
struct TTestCertificate {
    QString CaCertFile;  // ca.crt
    QString CertFile;    // server.crt
    QString KeyFile;     // server.key
};

// Writes the three files into `folder`; fails the calling test when that is impossible.
TTestCertificate MakeTestCertificate(const QString& folder);

}  // namespace qorv::testing
