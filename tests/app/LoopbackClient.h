#pragma once
// A raw HTTP client for the handler tests: the system's sockets, one file per platform.
#include <cstdint>
#include <string>

// Connects to 127.0.0.1:APort, sends ARequest whole and returns every byte the server sends
// until it closes. A failure is reported to the running test; each wait ends after ten seconds.
std::string ExchangeOnLoopback(std::uint16_t APort, const std::string& ARequest);
