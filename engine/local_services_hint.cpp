/*
 * Decides whether a service URL points at this computer and, when a call to such an address found
 * nothing listening, builds the message that tells the user to start the offline services.
 * IsThisComputer normalises the host and checks names first, then hands anything else to
 * IsLoopbackAddress, which tries the IPv4 parser before the IPv6 one.
 */
#include "engine/local_services_hint.h"

#include "engine/service_commands.h"

#include <QUrl>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace parlavent {

namespace {

bool IsLoopbackAddress(const QString &host) {
  const QByteArray text = host.toLatin1();
  // The unspecified address reaches this computer too, as a destination.
  in_addr v4{};
  if (::inet_aton(text.constData(), &v4) != 0)
    return (ntohl(v4.s_addr) >> 24) == 127 || v4.s_addr == INADDR_ANY;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.constData(), &v6) != 1)
    return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6))
    return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

} // namespace

bool IsThisComputer(const QString &serviceUrl) {
  const QUrl url(ServiceUrl(serviceUrl));
  QString host = url.host().toLower();
  // "localhost." names the same host as "localhost", so the root dot goes before the name checks.
  if (host.endsWith(QLatin1Char('.')))
    host.chop(1);
  if (host.isEmpty())
    return false;
  if (host == QLatin1String("localhost") ||
      host.endsWith(QLatin1String(".localhost")))
    return true;
  return IsLoopbackAddress(host);
}

QString LocalServicesHint(const QString &serviceUrl,
                          const QByteArray &failure) {
  // curl names its status first: "curl: (7) Failed to connect to ...".
  if (!failure.startsWith("curl: (7)") || !IsThisComputer(serviceUrl))
    return QString();
  return QStringLiteral("The offline services on this computer are not "
                        "running: nothing answers at ") +
         WithoutUserinfo(ServiceUrl(serviceUrl)) +
         QStringLiteral(".\r\nStart them with:\r\n") + StartServicesCommand +
         QStringLiteral("\r\nor, where there is no systemd user session, "
                        "with the line that starts them by hand (printed by "
                        "parlavent-services-setup, and in Parlavent's "
                        "README).");
}

} // namespace parlavent
