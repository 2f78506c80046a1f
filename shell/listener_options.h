// Socket options of the server's listening socket, which differ by system.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace murmuro {

// Called between opening and binding. A program restarted on the same port
// binds it at once, although the last run's connections still sit in
// TIME-WAIT (POSIX: SO_REUSEADDR); no other program may bind the port while
// this one holds it (Windows: SO_EXCLUSIVEADDRUSE, since SO_REUSEADDR there
// would let another program take over a port in use).
void setListenerOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

}  // namespace murmuro
