// The player's session on the game server: logged in, the server hands out
// a random token that stands for the account until it is revoked or
// expires (30 days); the game keeps that token, never the password, while it
// runs. With "Autologin" the token is also kept beside the profile, in a file
// only its user can read, and the next start logs in with it.
#pragma once

#include <string>

#include "online/server_client.h"

class Game;

class TSession {
 public:
  std::string token;      // empty: not logged in
  std::string account;    // the account's name as the server stores it
  // The file that keeps the token of the current profile, when Autologin is
  // on ("profiles\ann.session"); empty before a profile is chosen.
  std::string keepPath;
  bool kept = false;      // the token is in that file
  // The token was read from that file and the server has not accepted it
  // yet (it may be away): the account counts as the player's meanwhile,
  // but a cleared run waits in the outbox until the token is accepted.
  bool unchecked = false;
  // A check of a kept token under way (start-up), or a log-out.
  ServerRequestPtr checking;
  // The outbox: runs waiting (-1 until counted) and the one being sent.
  int outboxRuns = -1;
  ServerRequestPtr outboxSending;

  bool loggedIn() const { return !token.empty(); }
};

// What a refused or failed login is, for the player: a title and lines.
struct LoginOutcome {
  std::string title, text;
};
LoginOutcome describeLogin(const ServerRequest& r, const std::string& name);

// The server answered a login with `items` (token, account): the session is
// open. `keep`: Autologin is on, and the token goes into the profile's file.
// False when the answer holds no token this game can use.
bool openSession(Game& g, const std::vector<std::string>& items, bool keep);

// A profile was chosen: the session of the one before is forgotten (revoked
// on the server unless it is kept for that profile), and a token kept for
// this one is checked with the server; while it is, the session is
// "logging in". A token the server refuses is deleted, with a message.
void resumeSession(Game& g, const std::string& keepPath);

// Asks the server to accept an unchecked kept token, unless it is being
// asked already. Accepted, the session is checked and the outbox goes out;
// refused, the session is forgotten and its file deleted, with a message;
// with the server away, the token stays unchecked for the next try.
void checkKeptSession(Game& g);

// The server no longer knows the session's token (expired or revoked): it is
// forgotten, and its file deleted.
void sessionExpired(Game& g);

// "Log out": the server revokes the token, and the game forgets it and
// deletes its file.
void logOut(Game& g);

// The small profile box's line: "Logged in: Ann", "Waiting for server"
// (a kept login not accepted yet), "Status: Offline".
std::string sessionStatus(const Game& g);

// The file of a kept token: "Account:NAME" and "Token:HEX" lines. Reading
// gives false when the file is missing or holds no valid token.
std::string formatSessionFile(const std::string& account, const std::string& token);
bool parseSessionFile(const std::string& bytes, std::string& account, std::string& token);
