// SPDX-License-Identifier: Apache-2.0
#pragma once
// The address records of the system's sockets, which every system this builds for defines
// alike: an IPv4 sockaddr_in or an IPv6 sockaddr_in6 in a sockaddr_storage, the port in
// network byte order. Each stack file instantiates these with its system's types and family
// numbers (AF_INET6 differs).
#include "io/IdByteOrder.h"
#include "io/IdException.h"
#include "io/IdStack.h"

#include <cstring>

// The endpoint in an address record; other families raise.
template <typename TIn4, typename TIn6, typename TStorage>
TIdSocketAddress EndpointOfSockAddr(const TStorage& AAddr, int AFamily4, int AFamily6) {
  TIdSocketAddress LResult;
  TIdInAddr LInAddr;
  const std::uint8_t* LPort = nullptr;
  if (AAddr.ss_family == AFamily4) {
    const auto& LAddr4 = reinterpret_cast<const TIn4&>(AAddr);
    std::memcpy(LInAddr.Bytes.data(), &LAddr4.sin_addr, 4);
    LResult.IPVersion = Id_IPv4;
    LPort = reinterpret_cast<const std::uint8_t*>(&LAddr4.sin_port);
  } else if (AAddr.ss_family == AFamily6) {
    const auto& LAddr6 = reinterpret_cast<const TIn6&>(AAddr);
    std::memcpy(LInAddr.Bytes.data(), &LAddr6.sin6_addr, 16);
    LResult.IPVersion = Id_IPv6;
    LPort = reinterpret_cast<const std::uint8_t*>(&LAddr6.sin6_port);
  } else {
    throw EIdIPVersionUnsupported();
  }
  LResult.Port = GetNumber<std::uint16_t>(LPort, true);
  LResult.IP = TIdStack::TranslateTInAddrToString(LInAddr, LResult.IPVersion);
  return LResult;
}

// Fills VAddr with the endpoint (an empty AIP is the IP version's any-address) and answers
// the record's length.
template <typename TIn4, typename TIn6, typename TStorage>
int SockAddrOfEndpoint(const String& AIP, std::uint16_t APort, TIdIPVersion AIPVersion, int AFamily4, int AFamily6,
                       TStorage& VAddr) {
  VAddr = {};
  TIdInAddr LInAddr;
  if (!AIP.empty()) {
    TIdStack::TranslateStringToTInAddr(AIP, LInAddr, AIPVersion);
  }
  switch (AIPVersion) {
    case Id_IPv4: {
      auto& LAddr4 = reinterpret_cast<TIn4&>(VAddr);
      LAddr4.sin_family = static_cast<decltype(LAddr4.sin_family)>(AFamily4);
      PutNumber(reinterpret_cast<std::uint8_t*>(&LAddr4.sin_port), APort, true);
      std::memcpy(&LAddr4.sin_addr, LInAddr.Bytes.data(), 4);
      return sizeof(TIn4);
    }
    case Id_IPv6: {
      auto& LAddr6 = reinterpret_cast<TIn6&>(VAddr);
      LAddr6.sin6_family = static_cast<decltype(LAddr6.sin6_family)>(AFamily6);
      PutNumber(reinterpret_cast<std::uint8_t*>(&LAddr6.sin6_port), APort, true);
      std::memcpy(&LAddr6.sin6_addr, LInAddr.Bytes.data(), 16);
      return sizeof(TIn6);
    }
  }
  throw EIdIPVersionUnsupported();
}
