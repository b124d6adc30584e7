/*
 * Hashes and checks passwords away from the event loop. Each request becomes a worker-pool job
 * that returns its result as a string, empty on any failure, and posts that result back to the
 * loop. The password rides in a shared Secret, which is wiped when it is destroyed. A job's cancel
 * path also answers, with an empty string.
 */
#include "hash_pool.h"

#include <sodium.h>

#include <asio/post.hpp>

#include <memory>
#include <new>
#include <thread>

#include "log.h"

namespace server {

std::string hashPassword(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  // On failure this returns an empty string, the same value `work` uses for every other failure.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return out;
}

std::string newSessionToken() {
  unsigned char bytes[32];
  // 32 random bytes become a 64-character hex token, and the raw bytes are wiped once they are
  // encoded.
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return hex;
}

std::string tokenDigest(std::string_view token) {
  // This is an unkeyed generic hash in hex, so the same token always gives the same digest.
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                     nullptr, 0);
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

HashPool::HashPool(asio::io_context& loop, int workers, std::size_t queueCapacity,
                   std::chrono::milliseconds extraDelay, Log& log, bool testFaults)
    : loop_(loop), log_(log), testFaults_(testFaults), extraDelay_(extraDelay), pool_(workers, queueCapacity) {}

Secret::~Secret() { sodium_memzero(text.data(), text.size()); }

bool HashPool::submit(std::string password, Done done) {
  return enqueue(std::move(password), {}, std::move(done));
}

bool HashPool::check(std::string password, std::string hash, Checked done) {
  // Only "match" and "mismatch" map to verdicts; anything else, including the empty failure or
  // cancel result, is Failed.
  return enqueue(std::move(password), std::move(hash), [done = std::move(done)](std::string result) {
    done(result == "match" ? Verdict::Match : result == "mismatch" ? Verdict::Mismatch : Verdict::Failed);
  });
}

bool HashPool::enqueue(std::string password, std::string hash, std::function<void(std::string)> result) {
  auto secret = std::make_shared<Secret>(std::move(password));
  // The callback is shared so that both `run` and `cancel` can reach it, whichever path the pool
  // takes.
  auto tell = std::make_shared<std::function<void(std::string)>>(std::move(result));
  WorkerPool::Job job;
  job.run = [this, secret, hash = std::move(hash), tell]() -> std::function<void()> {
    std::string out = work(secret->text, hash);
    if (extraDelay_.count() > 0) std::this_thread::sleep_for(extraDelay_);
    // `run` hands back a step that posts the result to the loop, so the callback itself runs
    // through the loop, not on the worker.
    return [this, tell, out = std::move(out)]() mutable {
      asio::post(loop_, [tell, out = std::move(out)]() mutable { (*tell)(std::move(out)); });
    };
  };
  job.cancel = [this, tell] { asio::post(loop_, [tell] { (*tell)({}); }); };
  return pool_.submit(std::move(job));
}

std::string HashPool::work(const std::string& password, const std::string& hash) {
  // A hash or check that fails in any way (even for want of memory) fails
  // its own request, answered Fail; the worker goes on.
  try {
    if (testFaults_ && password == "fault-hash") throw std::bad_alloc();
    if (hash.empty()) return hashPassword(password);
    // A stored hash that is not one (a damaged row) fails rather than
    // matching nothing: the player hears Fail, not "wrong password".
    if (hash.size() >= crypto_pwhash_STRBYTES || hash.rfind(crypto_pwhash_STRPREFIX, 0) != 0) return {};
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0 ? "match" : "mismatch";
  } catch (const std::exception& e) {
    log_.line("internal-error", "thread=hash error=" + Log::quoted(e.what()));
    return {};
  }
}

}  // namespace server
