#pragma once

// Socket failures reported the way the system's texts expect them: a WinSock error code of
// the same meaning as the platform's error, the code's constant name, and the platform's text.

#include <string>

namespace orra::platform {

struct SocketError {
    int code = 0;      // WinSock code (10004..), or the raw platform error when it has none
    std::string text;  // the platform's own text for the error
};

// The last socket error of the calling thread (errno), translated.
SocketError LastSocketError();

// The WinSock code of the same meaning as a platform error number; codes without a WinSock
// counterpart come back unchanged.
int WinSockCodeFromErrno(int errnoValue);

// The name of a WinSock error constant ("WSAECONNRESET"), or "Unknown error" for any code not
// in the WinSock table, including everything outside 10004..10112.
const char* WsaErrorName(int code);

// Starting and stopping the socket library: nothing to do on this platform; always succeeds.
bool StartSocketLibrary(int* errorCode);
void CleanupSocketLibrary();

}  // namespace orra::platform
