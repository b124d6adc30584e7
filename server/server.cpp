#include "server.h"

#include <csignal>

#include "connection.h"
#include "web.h"

namespace server {

Server::Server(asio::io_context& loop, const Options& options, Log& log, Metrics& metrics, Storage& storage,
               HashPool& hashes)
    : loop_(loop),
      options_(options),
      log_(log),
      metrics_(metrics),
      storage_(storage),
      hashes_(hashes),
      acceptor_(loop),
      signals_(loop, SIGINT, SIGTERM),
      retry_(loop),
      grace_(loop),
      accountRequests_(options.accountsPerMinute, std::chrono::minutes(1)) {}

Server::~Server() = default;

bool Server::listen(std::string& error) {
  asio::error_code ec;
  asio::ip::address address = asio::ip::make_address(options_.bind, ec);
  if (ec) {
    error = "cannot read the address \"" + options_.bind + "\"";
    return false;
  }
  asio::ip::tcp::endpoint at(address, static_cast<unsigned short>(options_.port));
  acceptor_.open(at.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + options_.bind + " port " + std::to_string(options_.port) + ": " + ec.message();
    return false;
  }
  return true;
}

unsigned short Server::port() const {
  asio::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

void Server::start() {
  signals_.async_wait([this](const asio::error_code& ec, int signal) {
    if (!ec) stop(signal);
  });
  accept();
}

void Server::accept() {
  acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
    if (stopping_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or memory: try again shortly rather than spin.
      log_.repeating("accept-error", "error=" + Log::quoted(ec.message()));
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](const asio::error_code& e) {
        if (!e && !stopping_) accept();
      });
      return;
    }
    asio::error_code e;
    asio::ip::tcp::endpoint remote = socket.remote_endpoint(e);
    std::string address = e ? "unknown" : remote.address().to_string();
    std::string peer = address + ":" + std::to_string(remote.port());
    if (connections_.size() >= options_.maxConnections) {
      log_.line("refuse", "peer=" + peer + " reason=too-many-connections");
      metrics_.connectionRefused();
      socket.close(e);
    } else {
      std::uint64_t id = nextId_++;
      auto c = std::make_shared<Connection>(*this, std::move(socket), id, std::move(address));
      connections_.emplace(id, c);
      metrics_.connectionOpened();
      log_.detail("open", "conn=" + std::to_string(id) + " peer=" + peer +
                            " connections=" + std::to_string(connections_.size()));
      c->start();
    }
    accept();
  });
}

bool Server::allowAccountRequest(const std::string& address) {
  return accountRequests_.allow(address, RateLimiter::Clock::now());
}

void Server::forget(std::uint64_t id) {
  if (connections_.erase(id)) metrics_.connectionClosed();
  if (stopping_) finishIfIdle();
}

void Server::stop(int signal) {
  if (stopping_) return;
  stopping_ = true;
  log_.line("stop", std::string("signal=") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                        " connections=" + std::to_string(connections_.size()));
  asio::error_code ec;
  acceptor_.close(ec);
  retry_.cancel();
  hashes_.cancelWaiting();
  if (web_) {
    web_->stop(loop_, [this] {
      web_ = nullptr;
      finishIfIdle();
    });
  }
  std::vector<std::shared_ptr<Connection>> all;
  for (auto& [id, c] : connections_) all.push_back(c);
  for (auto& c : all) c->stop();
  // A command under way ends within a hash and a commit; a connection still
  // busy after this long is closed without its answer.
  grace_.expires_after(std::chrono::seconds(10));
  grace_.async_wait([this](const asio::error_code& e) {
    if (e) return;
    std::vector<std::shared_ptr<Connection>> left;
    for (auto& [id, c] : connections_) left.push_back(c);
    for (auto& c : left) c->close("shutdown-forced");
  });
  finishIfIdle();
}

void Server::finishIfIdle() {
  if (!connections_.empty() || web_ || storageClosing_) return;
  storageClosing_ = true;
  grace_.cancel();
  storage_.close([this] { loop_.stop(); });
}

}  // namespace server
