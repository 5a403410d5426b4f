#pragma once

#include <QString>

namespace atalaya {

// What the brand panel shows of the machine it runs on.
class ComputerInfo {
public:
    virtual ~ComputerInfo() = default;

    // The domain of the account the program runs under: for an account of the computer
    // itself the computer's name, for a domain account (user@DOMAIN or DOMAIN\user, as
    // SSSD and winbind name them) the domain's name.
    virtual QString domainName() const;

    // The first IPv4 address of the computer's host name, in the order in which the name
    // service lists them (the hosts file's order), empty when it does not resolve. The
    // caller waits for the resolver (2 x 5 s with a silent name server), but a stop request
    // of the program (SIGTERM, SIGINT, SIGHUP) ends that wait within a tenth of a second
    // with the silent abort (atalaya::EAbort).
    virtual QString ipAddress() const;

    // The domain part of an account name (user@DOMAIN or DOMAIN\user); the computer's
    // name for an account without one.
    static QString domainOf(const QString& account, const QString& computer);
};

}  // namespace atalaya
