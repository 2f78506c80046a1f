/*
 * Sets SO_REUSEADDR before the bind; a failure is reported through ec, not thrown.
 */
#include "shell/listener_options.h"

namespace murmuro {

void setListenerOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
}

}  // namespace murmuro
