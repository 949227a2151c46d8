// The compiled part of the networking libraries (the HTTP server and the DevTools WebSocket),
// built once here instead of in every file that includes them: every target that links rvl_http
// compiles with BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
