#pragma once

#include <string>

// The computer's own IPv4 address as dotted text: the first address its name resolves to, or
// "127.0.0.1" when the name cannot be read or does not resolve.
std::string getLocalAddress();
