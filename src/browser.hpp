// Opens a web address in the user's browser: SKIV_BROWSER, else BROWSER (each the whole value
// as one program name, no shell), else xdg-open.
//
//   if (!browser::open(url)) std::fputs(("Open " + url + " in your browser.\n").c_str(), stderr);
#pragma once

#include <string>

namespace skiv::browser {

// True when the browser started and exited with status 0. Prints nothing; never fails
// otherwise.
bool open(const std::string& url);

}  // namespace skiv::browser
