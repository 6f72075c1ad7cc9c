/*
 * Translates POSIX errno values into the numeric codes named in kWsaNames and pairs each with the
 * system's message text, so callers see one code set. WinSockCodeFromErrno maps through
 * kErrnoToWinSock, LastSocketError applies it to the current errno, and WsaErrorName turns a code
 * back into its name. The library start and cleanup calls keep no state and do no work.
 */
#include "platform/net/SocketError.h"

#include <cerrno>
#include <cstring>

namespace orra::platform {
namespace {

// One row of the errno translation table; several errno values may share a code.
struct ErrnoMapping {
    int errnoValue;
    int code;
};

// Searched front to back, and the first match wins; EWOULDBLOCK and EAGAIN both give 10035, so it
// does not matter which one the platform reports.
const ErrnoMapping kErrnoToWinSock[] = {
    {EINTR, 10004},           {EBADF, 10009},           {EACCES, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},          {EMFILE, 10024},
    {EWOULDBLOCK, 10035},     {EAGAIN, 10035},          {EINPROGRESS, 10036},
    {EALREADY, 10037},        {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},        {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},    {ECONNRESET, 10054},
    {ENOBUFS, 10055},         {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},    {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
    {EUSERS, 10068},          {EDQUOT, 10069},          {ESTALE, 10070},
    {EREMOTE, 10071},
};

struct CodeName {
    int code;
    const char* name;
};

// Names every code that kErrnoToWinSock can produce, and also codes that no errno maps to, such as
// 10067 and those from 10091 up.
const CodeName kWsaNames[] = {
    {10004, "WSAEINTR"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {10101, "WSAEDISCON"},
    {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},
    {10104, "WSAEINVALIDPROCTABLE"},
    {10105, "WSAEINVALIDPROVIDER"},
    {10106, "WSAEPROVIDERFAILEDINIT"},
    {10107, "WSASYSCALLFAILURE"},
    {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},
    {10110, "WSA_E_NO_MORE"},
    {10111, "WSA_E_CANCELLED"},
    {10112, "WSAEREFUSED"},
};

}  // namespace

// Linear scan over the table. An errno with no row is returned unchanged rather than replaced by a
// fallback code.
int WinSockCodeFromErrno(int errnoValue) {
    for (const ErrnoMapping& m : kErrnoToWinSock) {
        if (m.errnoValue == errnoValue) {
            return m.code;
        }
    }
    return errnoValue;
}

SocketError LastSocketError() {
    // errno is read before anything else can overwrite it, so the code and the text describe the
    // same failure.
    int saved = errno;
    SocketError error;
    error.code = WinSockCodeFromErrno(saved);
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in our buffer.
    const char* text = strerror_r(saved, buffer, sizeof buffer);
    // A null result yields empty text rather than a null pointer.
    error.text = text != nullptr ? text : "";
    return error;
}

// Linear lookup; a code with no row gets the fixed string "Unknown error". Every returned pointer
// is a string literal and stays valid for the life of the program.
const char* WsaErrorName(int code) {
    for (const CodeName& entry : kWsaNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "Unknown error";
}

// Does no setup and always succeeds. errorCode may be null; otherwise it is set to 0.
bool StartSocketLibrary(int* errorCode) {
    if (errorCode != nullptr) {
        *errorCode = 0;
    }
    return true;
}

// Nothing to release, since StartSocketLibrary acquired nothing.
void CleanupSocketLibrary() {}

}  // namespace orra::platform
