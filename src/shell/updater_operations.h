// The shell's updater operations as the page calls them ("plugin:updater:check" and
// "plugin:updater:download-and-install"), the same in both doors. Each runs on a thread of its
// own and answers through `reply` from there, exactly once; the download's progress goes to the
// page as the event "updater:download" with {event: "Started", data: {contentLength}},
// {event: "Progress", data: {chunkLength}} or {event: "Finished"}.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavlen::shell {

struct UpdaterAnswer {
  bool ok = false;
  std::string text;  // the answer's JSON text, or the one-line failure
};

// True when `operation` ("updater:check", …) is one of them; then it is started and will reply.
bool start_updater_operation(std::string_view operation, std::function<void(UpdaterAnswer)> reply);

}  // namespace tavlen::shell
