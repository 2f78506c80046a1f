// AcceptEx and GetAcceptExSockaddrs for Boost.Asio, which calls them by name.
// Linking them from mswsock would import MSWSOCK.dll, which is not among the
// system's known DLLs, so a copy planted beside the program would be loaded
// first. Winsock itself hands out both functions through WSAIoctl, from the
// provider it loaded from the system folder.
#include <winsock2.h>
#include <mswsock.h>

#include <mutex>

namespace {

template <typename Fn>
Fn extension(SOCKET s, GUID id) {
  Fn fn = nullptr;
  DWORD bytes = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &bytes,
               nullptr, nullptr) != 0) {
    return nullptr;
  }
  return fn;
}

LPFN_ACCEPTEX acceptEx(SOCKET s) {
  static std::once_flag once;
  static LPFN_ACCEPTEX fn = nullptr;
  std::call_once(once, [s] { fn = extension<LPFN_ACCEPTEX>(s, WSAID_ACCEPTEX); });
  return fn;
}

LPFN_GETACCEPTEXSOCKADDRS getAcceptExSockaddrs() {
  static std::once_flag once;
  static LPFN_GETACCEPTEXSOCKADDRS fn = nullptr;
  std::call_once(once, [] {
    // The lookup needs a socket of the same provider; a throwaway one does.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    fn = extension<LPFN_GETACCEPTEXSOCKADDRS>(s, WSAID_GETACCEPTEXSOCKADDRS);
    closesocket(s);
  });
  return fn;
}

}  // namespace

extern "C" {

WINBOOL WINAPI AcceptEx(SOCKET listener, SOCKET accepted, PVOID buffer, DWORD receiveLength,
                        DWORD localLength, DWORD remoteLength, LPDWORD received,
                        LPOVERLAPPED overlapped) {
  LPFN_ACCEPTEX fn = acceptEx(listener);
  if (fn == nullptr) {
    WSASetLastError(WSAEOPNOTSUPP);
    return FALSE;
  }
  return fn(listener, accepted, buffer, receiveLength, localLength, remoteLength, received,
            overlapped);
}

VOID WINAPI GetAcceptExSockaddrs(PVOID buffer, DWORD receiveLength, DWORD localLength,
                                 DWORD remoteLength, sockaddr** local, LPINT localSize,
                                 sockaddr** remote, LPINT remoteSize) {
  // Only called after AcceptEx succeeded, so the function is there.
  getAcceptExSockaddrs()(buffer, receiveLength, localLength, remoteLength, local, localSize, remote,
                         remoteSize);
}

}  // extern "C"
