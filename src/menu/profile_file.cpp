/*
 * Makes a profile's file text from its name and reads the name back from it, and derives the
 * file-name base. formatProfileFile writes a "Name:" line that readProfileName finds again.
 * cleanProfileName removes "," and ":" first, so a stored name cannot be cut short at a comma.
 */
#include "menu/profile_file.h"

bool readProfileName(const media::StreamPtr& s, std::string& name) {
  while (!media::eof(s)) {
    std::string line = media::readLine(s);
    int pos = media::instr(line, "Name:");
    if (pos == 0) continue;
    std::string rest = media::mid(line, pos + 5);
    int comma = media::instr(rest, ",");
    // "Name:Ann," gives pos 1, rest "Ann," and comma 4, so the name is the first 3 characters,
    // "Ann".
    name = comma ? media::left(rest, comma - 1) : rest;
    return true;
  }
  return false;
}

bool parseProfileName(std::string_view bytes, std::string& name) {
  return readProfileName(media::bytesStream(std::string(bytes)), name);
}

std::string formatProfileFile(const std::string& name) { return "Name:" + name + ",\r\n"; }

std::string cleanProfileName(const std::string& name) {
  std::string out;
  for (char c : name)
    if (c != ',' && c != ':') out += c;
  return out;
}

bool isBlankProfileName(const std::string& name) {
  return cleanProfileName(name).find_first_not_of(' ') == std::string::npos;
}

std::string profileBaseName(const std::string& cleanName) {
  std::string out;
  for (char c : cleanName) {
    if (c == '.' || c == '/' || c == '\\') continue;
    if (c == ' ') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}
