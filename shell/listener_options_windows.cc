/*
 * Sets SO_EXCLUSIVEADDRUSE through an option type built from Asio's boolean template; a failure is
 * reported through ec.
 */
#include <winsock2.h>

#include "shell/listener_options.h"

namespace murmuro {

void setListenerOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  using ExclusiveAddressUse =
      boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  acceptor.set_option(ExclusiveAddressUse(true), ec);
}

}  // namespace murmuro
