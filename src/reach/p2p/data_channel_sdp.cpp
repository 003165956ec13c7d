/*
 * Checks an SDP text line by line and names the first fault that would keep a data channel from
 * being set up. Syntax faults end the walk at once. Meanwhile each fingerprint and ICE attribute
 * is noted in the scope it stands in: the session, a data section or some other media section.
 * Only after the last line are these notes judged, because a data section may rely on what the
 * session part has already said.
 */
#include "reach/p2p/data_channel_sdp.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace tovrane {

namespace {

// Empty parts are kept, so n separators give n + 1 parts: "a::b" gives "a", "" and "b", and an
// empty text gives one empty part. The parts are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Takes plain digits only, so a sign, a space or an empty text fails. A number too large for 64
// bits makes from_chars report an error and is refused even when `largest` is the 64-bit maximum.
bool isNumberUpTo(std::string_view text, std::uint64_t largest) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value <= largest;
}

bool isPort(std::string_view text) { return isNumberUpTo(text, 65535); }

// ICE's character set: letters, digits, "+" and "/".
bool isIceText(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '/';
  });
}

std::string lowered(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// "sha-256 AB:CD:...": a known hash and exactly its number of bytes, as hex pairs.
bool isFingerprint(std::string_view value) {
  const auto words = split(value, ' ');
  // A doubled space yields an empty third word and is refused here.
  if (words.size() != 2) return false;
  const std::string hash = lowered(words[0]);
  std::size_t length = 0;
  if (hash == "sha-1") length = 20;
  if (hash == "sha-224") length = 28;
  if (hash == "sha-256") length = 32;
  if (hash == "sha-384") length = 48;
  if (hash == "sha-512") length = 64;
  // For sha-256 this means 32 pairs, a text of 32 * 2 + 31 = 95 characters.
  const auto bytes = split(words[1], ':');
  return length != 0 && bytes.size() == length &&
         std::all_of(bytes.begin(), bytes.end(), [](std::string_view byte) {
           return byte.size() == 2 && std::isxdigit(static_cast<unsigned char>(byte[0])) &&
                  std::isxdigit(static_cast<unsigned char>(byte[1]));
         });
}

// "foundation component transport priority address port typ type [name value]...".
bool isCandidate(std::string_view value) {
  const auto words = split(value, ' ');
  if (words.size() < 8) return false;
  const bool core = isIceText(words[0]) && words[0].size() <= 32 && isNumberUpTo(words[1], 256) &&
                    words[1] != "0" && !words[2].empty() &&
                    isNumberUpTo(words[3], std::numeric_limits<std::uint32_t>::max()) &&
                    !words[4].empty() && isPort(words[5]) && words[6] == "typ" && !words[7].empty();
  if (!core) return false;
  // Extensions are read as name and value pairs from word 8 on. Unknown names pass, and the bound
  // keeps words[i + 1] in range.
  for (std::size_t i = 8; i + 1 < words.size(); i += 2) {
    if (words[i] == "rport" && !isPort(words[i + 1])) return false;
    if (words[i] == "raddr" && words[i + 1].empty()) return false;
  }
  return true;
}

// What one scope (the session, or one media section) says about the transport.
struct Scope {
  bool fingerprint = false;
  bool ufrag = false;
  bool password = false;
};

}  // namespace

std::optional<std::string> dataChannelSdpFault(std::string_view sdp) {
  if (sdp.find('\0') != std::string_view::npos) return "NUL byte";
  Scope session;
  std::vector<Scope> dataSections;
  // Points at the scope that the next attribute belongs to; until the first "m=" line that is the
  // session.
  Scope* scope = &session;
  Scope otherMedia;
  bool first = true;
  for (std::string_view line : split(sdp, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z') {
      return "malformed line";
    }
    const std::string_view value = line.substr(2);
    // The exchange clears `first` at the first non-empty line, whatever it holds, so the version
    // is demanded there and nowhere else.
    if (std::exchange(first, false) && line != "v=0") return "not SDP";
    if (line[0] == 'm') {
      const auto words = split(value, ' ');
      if (words.size() < 4) return "malformed media line";
      // A port may carry a count after a slash: of "9/2" only "9" is checked.
      if (!isPort(words[1].substr(0, words[1].find('/')))) return "bad port";
      const bool dataChannel =
          words[0] == "application" && words[2].find("SCTP") != std::string_view::npos;
      if (dataChannel) {
        dataSections.emplace_back();
        // Growing the vector can move its elements, so the pointer is taken anew after each
        // insertion.
        scope = &dataSections.back();
      } else {
        // Attributes of audio or video are still checked for syntax, but noted here they cannot
        // count for the data channel.
        otherMedia = {};
        scope = &otherMedia;
      }
      continue;
    }
    if (line[0] != 'a') continue;
    const auto colon = value.find(':');
    const std::string_view name = value.substr(0, colon);
    const std::string_view argument =
        colon == std::string_view::npos ? std::string_view{} : value.substr(colon + 1);
    if (name == "fingerprint") {
      if (!isFingerprint(argument)) return "bad fingerprint";
      scope->fingerprint = true;
    } else if (name == "ice-ufrag" || name == "ice-pwd") {
      if (!isIceText(argument)) return "bad ICE credentials";
      (name == "ice-ufrag" ? scope->ufrag : scope->password) = true;
    } else if (name == "candidate") {
      if (!isCandidate(argument)) return "bad candidate";
    } else if (name == "sctp-port") {
      if (!isPort(argument) || argument == "0") return "bad sctp-port";
    } else if (name == "max-message-size") {
      if (!isNumberUpTo(argument, std::numeric_limits<std::uint64_t>::max())) {
        return "bad max-message-size";
      }
    }
  }
  // Still true only when the text had no non-empty line.
  if (first) return "not SDP";
  if (dataSections.empty()) return "no data channel section";
  // Only the first data section is judged, and each item may come from it or from the session.
  const Scope& data = dataSections.front();
  if (!data.fingerprint && !session.fingerprint) return "no fingerprint";
  if (!(data.ufrag || session.ufrag) || !(data.password || session.password)) {
    return "no ICE credentials";
  }
  return std::nullopt;
}

}  // namespace tovrane
