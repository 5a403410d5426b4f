#pragma once

#include <QString>

namespace atalaya {
class NetAdapters;
}

// The MAC address of the first network adapter that gives one, as 00-1A-2B-3C-4D-5E;
// empty when the first adapter's status cannot be read.
QString GetMACAdress();
QString GetMACAdress(atalaya::NetAdapters& layer);
