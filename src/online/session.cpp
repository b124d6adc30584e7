/*
 * Keeps the player's online session: the token and account in memory, and optionally in a file at
 * keepPath so that a later start logs in without a password. openSession takes the reply of a
 * fresh login; resumeSession reads a kept file and checkKeptSession asks the server to confirm it,
 * the session counting as unchecked until then. forget clears the memory and may ask the server to
 * revoke the token, while logOut and sessionExpired also delete the file. Once a session is
 * accepted, the waiting runs are sent from the outbox.
 */
#include "online/session.h"

#include "core/game.h"
#include "core/protocol.h"
#include "online/outbox.h"
#include "ui/widgets.h"

namespace {

bool writeKept(Game& g, const std::string& path, const std::string& bytes) {
  media::TapPause untapped(g.media);
  return media::replaceFile(g.media, path, bytes, true);
}

bool readKept(Game& g, const std::string& path, std::string& bytes) {
  media::TapPause untapped(g.media);
  std::vector<uint8_t> raw;
  // Anything that fileType does not report as 1, or a read that fails, counts as no kept login.
  if (g.media.fileType(path) != 1 || !g.media.readAllBytes(path, raw)) return false;
  bytes.assign(raw.begin(), raw.end());
  return true;
}

void deleteKept(Game& g, const std::string& path) {
  // An empty path means there is no kept file, so nothing is deleted.
  if (path.empty()) return;
  media::TapPause untapped(g.media);
  g.media.deleteFile(path);
}

// Forgets the session in memory; one that no file keeps can never be used
// again, so the server is asked to revoke it.
void forget(Game& g, bool revoke) {
  TSession& s = *g.session;
  // A pending check is cancelled, so its onFinish never runs for the token being forgotten.
  if (s.checking && s.checking->waiting()) g.serverClient->cancel(s.checking);
  s.checking = nullptr;
  // The server is asked to revoke only when there is a token; the reply is only logged, and the
  // token is forgotten here whatever it says.
  if (s.loggedIn() && revoke) {
    ServerRequestPtr r = g.serverClient->request(protocol::logoutCommand(s.token));
    r->onFinish = [&g](const ServerRequest& done) {
      g.logLine(done.succeeded() ? "logged out on the server"
                                 : "the server could not be told of the log-out: the session expires by itself");
    };
  }
  s.token.clear();
  s.account.clear();
  s.kept = false;
  s.unchecked = false;
}

}  // namespace

LoginOutcome describeLogin(const ServerRequest& r, const std::string& name) {
  // A request that failed has no answer, so the client's own reason is shown; after that, the
  // known answer words get their own text and the name is inserted where it fits.
  if (r.state == ServerRequest::Failed) return {"Error:", r.error};
  if (r.succeeded()) return {"Logged in!", "You are logged in as\n" + name + "."};
  const std::string& a = r.answer;
  if (a == protocol::wrongPassword) return {"Login failed:", "Wrong password for " + name + "."};
  if (a == protocol::unknownName) return {"Login failed:", "There is no account " + name + ".\nCreate it first."};
  if (a == protocol::tooManyAttempts)
    return {"Login failed:", "Too many attempts: wait a few\nminutes and try again."};
  if (a == protocol::busy) return {"Login failed:", "The server is busy:\ntry again in a moment."};
  return {"Login failed:", "The server answered '" + a + "'."};
}

bool openSession(Game& g, const std::vector<std::string>& items, bool keep) {
  // At least a valid token and a valid name are needed, in that order; otherwise the result is
  // false and the current session is left untouched.
  if (items.size() < 2 || !protocol::isValidToken(items[0]) || !protocol::isValidName(items[1])) return false;
  TSession& s = *g.session;
  // The old session is revoked on the server only when no file keeps it.
  forget(g, !s.kept);
  s.token = items[0];
  s.account = items[1];
  g.logLine("logged in as " + s.account);
  // The outbox goes out as soon as the new token is in memory, before the kept file is written.
  sendOutbox(g);
  // The file is written only when keeping was asked for and a path is set; s.kept records whether
  // the write worked.
  if (keep && !s.keepPath.empty()) {
    s.kept = writeKept(g, s.keepPath, formatSessionFile(s.account, s.token));
    if (!s.kept) {
      g.logLine("could not keep the login in " + s.keepPath);
      g.notificationWindow->show("Autologin off:", "The login could not be kept:\nits file could not be written.",
                                 300, 250);
    }
  } else {
    // Autologin off: a login kept from before is the old session's.
    deleteKept(g, s.keepPath);
  }
  return true;
}

void resumeSession(Game& g, const std::string& keepPath) {
  TSession& s = *g.session;
  // The same profile, already logged in or still being checked, needs nothing; any other case
  // forgets the current session first.
  if (s.keepPath == keepPath && (s.loggedIn() || (s.checking && s.checking->waiting()))) return;
  forget(g, !s.kept);
  s.keepPath = keepPath;
  std::string bytes, account, token;
  // With no file the player stays logged out, but keepPath now names this profile.
  if (!readKept(g, keepPath, bytes)) return;
  if (!parseSessionFile(bytes, account, token)) {
    g.logLine("the kept login in " + keepPath + " is damaged: deleted");
    deleteKept(g, keepPath);
    return;
  }
  // The account is the player's from now on; the server confirms it.
  g.logLine("logging in with the kept login of " + account);
  s.token = token;
  s.account = account;
  s.kept = true;
  s.unchecked = true;
  checkKeptSession(g);
}

void checkKeptSession(Game& g) {
  TSession& s = *g.session;
  if (!s.unchecked || (s.checking && s.checking->waiting())) return;
  s.checking = g.serverClient->request(protocol::sessionCommand(s.token));
  // keepPath and token are captured by value, so a reply that comes after a profile switch or a
  // new login is ignored.
  s.checking->onFinish = [&g, keepPath = s.keepPath, token = s.token](const ServerRequest& r) {
    TSession& s = *g.session;
    if (s.keepPath != keepPath || s.token != token || !s.unchecked) return;  // another profile, or a login, came meanwhile
    // The account name the server sends replaces the one read from the file.
    if (r.succeeded() && !r.items.empty() && protocol::isValidName(r.items[0])) {
      s.account = r.items[0];
      s.unchecked = false;
      g.logLine("logged in as " + s.account + " with the kept login");
      sendOutbox(g);
    } else if (r.state == ServerRequest::Done && r.answer == protocol::badToken) {
      deleteKept(g, keepPath);
      forget(g, false);
      g.logLine("the kept login was refused (expired or revoked): deleted");
      // Its runs stay in the outbox: they go out at the account's next login.
      g.notificationWindow->show("Logged out:",
                                 outboxCount(g) > 0 ? "Your kept login has expired\nor was revoked: log in again\nto send the waiting runs."
                                                    : "Your kept login has expired\nor was revoked: please log\nin again.",
                                 300, 250);
    } else {
      // The server is away or busy: the token stays, and is tried again
      // when a cleared run needs it or at the next start.
      g.logLine("could not check the kept login: " + (r.state == ServerRequest::Failed ? r.error : r.answer));
    }
  };
}

// The kept file is deleted and nothing is revoked, since the server no longer knows the token.
void sessionExpired(Game& g) {
  TSession& s = *g.session;
  if (!s.loggedIn()) return;
  g.logLine("the session of " + s.account + " has expired: logged out");
  deleteKept(g, s.keepPath);
  forget(g, false);
}

void logOut(Game& g) {
  TSession& s = *g.session;
  if (!s.loggedIn()) return;
  g.logLine("logging out " + s.account);
  deleteKept(g, s.keepPath);
  // Unlike an expiry, an explicit log-out asks the server to revoke the token.
  forget(g, true);
}

std::string sessionStatus(const Game& g) {
  const TSession& s = *g.session;
  // A token that has not been confirmed yet still counts as logged in, shown as waiting.
  if (s.loggedIn()) return s.unchecked ? "Waiting for server" : "Logged in: " + s.account;
  return "Status: Offline";
}

std::string formatSessionFile(const std::string& account, const std::string& token) {
  return "Account:" + account + "\nToken:" + token + "\n";
}

// Lines are split on '\n' with a trailing '\r' removed; lines that are neither field are ignored,
// and the last Account or Token line wins. "Account:ann\r\nToken:t\n" gives "ann" and "t", and the
// result is true only if both are valid.
bool parseSessionFile(const std::string& bytes, std::string& account, std::string& token) {
  account.clear();
  token.clear();
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Account:", 0) == 0) account = line.substr(8);
    else if (line.rfind("Token:", 0) == 0) token = line.substr(6);
    at = end + 1;
  }
  return protocol::isValidName(account) && protocol::isValidToken(token);
}
