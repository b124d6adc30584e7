/*
 * Recognises a PROXY protocol header at the start of a connection's bytes, in either the text or
 * the binary form, and reports whether more bytes are needed, whether the header is malformed, or
 * that it is complete, with its length and the client's address and port. readProxyHeader picks
 * the form by checking what has arrived so far against the binary signature and then the text
 * prefix, so a partial prefix yields NeedMore rather than Bad. Each reader caps the header's size,
 * so a sender that never finishes it is refused instead of buffered.
 */
#include "proxy_header.h"

#include <asio/ip/address.hpp>

#include <charconv>
#include <cstdint>
#include <vector>

namespace server {

namespace {

constexpr std::string_view v1Prefix = "PROXY ";
constexpr std::string_view v2Signature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::size_t v1Longest = 107;  // the whole line, CRLF included
// Addresses and the extensions after them; balancers send far less.
constexpr std::size_t v2Longest = 1024;

ProxyHeader bad() {
  ProxyHeader h;
  h.status = ProxyHeader::Status::Bad;
  return h;
}

// `in` so far agrees with the start of `text`.
bool startsLike(std::string_view in, std::string_view text) {
  // Only the overlap is compared, so the result is true when either string is a prefix of the
  // other: "PRO" against "PROXY " compares "PRO" with "PRO".
  return text.substr(0, std::min(in.size(), text.size())) == in.substr(0, std::min(in.size(), text.size()));
}

bool readPort(std::string_view s, unsigned short& port) {
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Rejects empty text, trailing non-digits, overflow, values above 65535 and leading zeros: "0"
  // and "80" pass, "080" does not.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || v > 65535 || (s.size() > 1 && s[0] == '0'))
    return false;
  port = static_cast<unsigned short>(v);
  return true;
}

ProxyHeader readV1(std::string_view in) {
  std::size_t end = in.find("\r\n");
  // Without a CRLF, NeedMore is returned (the default status) until v1Longest bytes have arrived;
  // at that point the line can no longer fit and the header is Bad.
  if (end == std::string_view::npos) {
    if (in.size() >= v1Longest) return bad();
    return {};
  }
  // A CRLF found at position 106 gives 108 bytes, one too many.
  if (end + 2 > v1Longest) return bad();
  std::vector<std::string_view> words;
  std::string_view line = in.substr(0, end);
  // Splits on each single space and keeps empty words, so a doubled or trailing space changes the
  // count and makes the line Bad; words[0] is always "PROXY", because the caller checked the
  // prefix.
  for (std::size_t from = 0; from <= line.size();) {
    std::size_t space = line.find(' ', from);
    if (space == std::string_view::npos) space = line.size();
    words.push_back(line.substr(from, space - from));
    from = space + 1;
  }
  ProxyHeader h;
  h.status = ProxyHeader::Status::Done;
  h.used = end + 2;
  // UNKNOWN is accepted whatever follows it on the line; `used` is still set, so the caller skips
  // the whole line.
  if (words.size() >= 2 && words[1] == "UNKNOWN") {
    h.local = true;
    return h;
  }
  if (words.size() != 6 || (words[1] != "TCP4" && words[1] != "TCP6")) return bad();
  asio::error_code ec, ec2;
  asio::ip::address source = asio::ip::make_address(std::string(words[2]), ec);
  asio::ip::address target = asio::ip::make_address(std::string(words[3]), ec2);
  // Each address must match the family word: a TCP4 line carrying an IPv6 address is Bad, as are
  // mixed source and destination families.
  if (ec || ec2 || source.is_v4() != (words[1] == "TCP4") || target.is_v4() != source.is_v4()) return bad();
  unsigned short targetPort = 0;
  // The destination port is validated and then discarded; only the source address and port are
  // kept.
  if (!readPort(words[4], h.port) || !readPort(words[5], targetPort)) return bad();
  h.address = source.to_string();
  return h;
}

ProxyHeader readV2(std::string_view in) {
  // The fixed part is 16 bytes: the 12-byte signature, a version and command byte, a family byte,
  // and a two-byte big-endian length.
  if (in.size() < 16) return {};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  if ((byte(12) >> 4) != 2) return bad();
  unsigned command = byte(12) & 15;
  if (command > 1) return bad();
  // Big-endian: the bytes 0x00 0x0C give a body of 12.
  std::size_t length = (std::size_t{byte(14)} << 8) | byte(15);
  // Checked before waiting for the body, so a declared length above 1008 is refused at once.
  if (16 + length > v2Longest) return bad();
  if (in.size() < 16 + length) return {};
  ProxyHeader h;
  h.status = ProxyHeader::Status::Done;
  h.used = 16 + length;
  unsigned family = byte(13);
  std::string_view body = in.substr(16, length);
  auto port = [&](std::size_t at) {
    return static_cast<unsigned short>((static_cast<unsigned>(static_cast<unsigned char>(body[at])) << 8) |
                                       static_cast<unsigned char>(body[at + 1]));
  };
  if (command == 0 || (family != 0x11 && family != 0x21)) {
    // LOCAL, or a kind of address the game does not use: the connection's
    // own address stands.
    h.local = true;
    return h;
  }
  if (family == 0x11) {
    // The IPv4 block holds 4 + 4 address bytes and then 2 + 2 port bytes, so the source port sits
    // at offset 8; any bytes past the block are skipped through `used`.
    if (length < 12) return bad();
    asio::ip::address_v4::bytes_type b;
    for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(body[i]);
    h.address = asio::ip::address_v4(b).to_string();
    h.port = port(8);
  } else {
    // The IPv6 block has the same layout with 16-byte addresses: 36 bytes in all, with the source
    // port at 32.
    if (length < 36) return bad();
    asio::ip::address_v6::bytes_type b;
    for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(body[i]);
    h.address = asio::ip::address_v6(b).to_string();
    h.port = port(32);
  }
  return h;
}

}  // namespace

ProxyHeader readProxyHeader(std::string_view in) {
  if (in.empty()) return {};
  if (startsLike(in, v2Signature)) return in.size() < v2Signature.size() ? ProxyHeader{} : readV2(in);
  if (startsLike(in, v1Prefix)) return in.size() < v1Prefix.size() ? ProxyHeader{} : readV1(in);
  // Input that is a prefix of neither form is Bad at its first byte.
  return bad();
}

}  // namespace server
