#pragma once

#include <QByteArray>
#include <QString>

namespace parlavent {

// True when the service URL's host is this computer: localhost, 127.0.0.0/8,
// ::1 or the unspecified address (written in any form the address parsers
// accept).
bool IsThisComputer(const QString &serviceUrl);

// For a call that failed because nothing accepted the connection (curl's
// status 7) at an address on this computer: the offline services are not
// running, and the commands that start them. Empty otherwise.
QString LocalServicesHint(const QString &serviceUrl, const QByteArray &failure);

inline const QString StartServicesCommand =
    QStringLiteral("systemctl --user start parlavent-services");

} // namespace parlavent
