#pragma once
// Browser actions: what a request asks the browser to do, chosen from its record and run later
// on the tab. Choosing logs one line (two for an unknown button) and sends nothing.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/tab.h"
#include "ui/request.h"

namespace rvl::browser {

using Action = std::function<Status(Tab&)>;

// Modifier bits of key and mouse events.
inline constexpr int kModCtrl = 2;
inline constexpr int kModShift = 8;

// The most characters a `k` value may have: typing takes about 10 ms a character, and the tab
// serves nobody else meanwhile. A longer text types nothing and fails the action.
inline constexpr std::size_t kMaxTypedChars = 1000;

// The request's action: a click at (mouseX, mouseY) / zoom when both are above 0, else a function
// button (Fn; "Go", the UI page's default submit that browsers send on Enter, and unknown values
// are logged and act as none), else typing the keys (k), else loading the address. Clicks and
// keys that start a navigation of the page wait for the new document (see waitForNavigation).
Action action(const RvlReq& req);

// What the request's action is, as action() chooses it, without logging: a click, loading a page
// (an address, "Bk", "Re"), "St", or keys (typed text and key buttons).
enum class ActionKind { click, load, stop, keys };
ActionKind actionKind(const RvlReq& req);

// Starts the tab's browser if needed, then runs the action.
Status runAction(Tab& tab, const Action& act);

Action clickAction(double x, double y);

// A click at the record's position on its picture (mouseX, mouseY in picture pixels, so divided
// by the zoom), waiting for any navigation it starts.
Action pictureClickAction(const RvlReq& req);
// Types the user's text: every character arrives as that character, never as a named key.
Action typeAction(std::string text, int modifiers = 0);
// Presses one key of the key table, named keys included (the UI buttons).
Action pressAction(char32_t key, int modifiers = 0);
Action loadAction(std::string url);
Action backAction();
Action reloadAction();
Action stopAction();

// `input` (a click or keys) followed by the wait for any navigation it starts.
Action followingNavigation(Action input);

// The Input.dispatchKeyEvent parameters that typing `text` sends, in order. A line feed types
// Enter; characters without a key (named keys never count) are sent as "Unidentified".
std::vector<nlohmann::json> keyEvents(std::string_view text, int modifiers);

// The Input.dispatchKeyEvent parameters that pressing the key table's key `key` sends.
std::vector<nlohmann::json> pressEvents(char32_t key, int modifiers);

}  // namespace rvl::browser
