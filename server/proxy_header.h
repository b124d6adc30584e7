// The PROXY protocol header a load balancer sends first on each connection
// (version 1, a text line, or version 2, binary), naming the client it
// passes on. Read only from balancers the server was told to trust: from
// anyone else it would let a client claim any address.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

struct ProxyHeader {
  enum class Status { NeedMore, Bad, Done };
  Status status = Status::NeedMore;
  std::size_t used = 0;   // bytes of the header; what follows is the client's
  bool local = false;     // the balancer speaking for itself (a health check): no client address
  std::string address;    // the client's, when not local
  unsigned short port = 0;
};

// Reads a header at the start of `in`, which may hold only part of it.
ProxyHeader readProxyHeader(std::string_view in);

}  // namespace server
