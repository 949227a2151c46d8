#pragma once
// The configuration: one value per command-line flag, written once during start-up (flags, then
// PORT) and read without locks afterwards.

#include <chrono>
#include <cstdint>
#include <string>

#include "access/owner.h"
#include "http/allow_list.h"
#include "util/version.h"

namespace rvl {

// The limit of `-s auto`: a page that never settles is captured after this.
inline constexpr std::chrono::seconds kAutoDelayLimit{5};

struct Config {
  std::string addr = ":8080";                 // -l
  bool headless = true;                       // -h
  bool noDel = false;                         // -n
  std::string defType = "zif";                // -t
  std::string rvlMode = "ismap";              // -m
  std::string textMode = "html";              // -tm: text browsers' mode; empty: -m
  std::int64_t defImgSize = 200;              // -is
  std::int64_t defJpgQual = 75;               // -q
  std::string fgeom = "1152x600x216";         // -g
  std::string htmFnam = "rvl.html";           // -ui
  // -s: the fixed delay before a capture, or, with delayUntilQuiet (auto), the limit of the wait
  // for a page that is done.
  std::chrono::nanoseconds delay = kAutoDelayLimit;
  bool delayUntilQuiet = true;
  std::string userAgent = "uafeed";           // -ua
  std::string browserPath;                    // -b
  std::string searchEng = "https://www.bing.com/search?q=";  // -se
  bool readableAscii = true;                  // -ra: html mode writes non-ASCII text readably
  std::int64_t maxConns = 0;                  // -mc: 0 derives the cap from the descriptor limit
  std::chrono::nanoseconds storeAge = std::chrono::minutes(30);  // -ex: 0 keeps until used
  std::int64_t storeMiB = 256;                // -sm: 0 leaves the stores uncapped
  std::int64_t downloadMiB = 128;             // -dl: largest file handed to the user; 0 = none
  std::string allow = kDefaultAllow;          // -allow: networks served, or "any"
  std::string admin = kDefaultAdmin;          // -admin: the owner's networks, "any" or "none"
  std::string block = kDefaultBlock;          // -block: networks never loaded, or "none"
  std::int64_t maxUsers = 8;                  // -users: browser contexts at once; 0 shares one tab
  std::int64_t browserJobs = 3;               // -jobs: requests working in the browser at once
  std::string accounts;                       // -accounts: htpasswd file; empty: users are addresses
  std::string stateDir;                       // -state: folder of the kept sessions; empty: none
};

// The default geometry parsed from -g: picture width, height (0 = whole page) and GIF colours.
struct Geom {
  std::int64_t w = 0;
  std::int64_t h = 0;
  std::int64_t c = 0;
};

extern Config cfg;
extern Geom defGeom;

}  // namespace rvl
