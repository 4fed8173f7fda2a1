// The serve door with a command table made for the host tests: `emit_event` {name, payload} emits
// one event (payload: any JSON value) so that tests can watch it reach every SSE client.
#include "core/args.h"
#include "core/dispatcher.h"
#include "core/events.h"
#include "json/writer.h"
#include "shell/serve.h"

namespace {

using namespace tavlen;

void emit_event(core::Call call, core::Managed&) {
  auto name = core::arg<std::string>(call, "name");
  if (!name) return call.responder.error(std::move(name.error()));
  auto payload = core::arg<json::Value>(call, "payload");
  if (!payload) return call.responder.error(std::move(payload.error()));
  core::emit(*name, json::write_compact(*payload));
  call.responder.json("null");
}

constexpr core::CommandRow kRows[] = {{"emit_event", core::Run::spawned, &emit_event}};

}  // namespace

int main() {
  static const core::CommandTable table = *core::CommandTable::make(kRows);
  return shell::run_serve(table, 0, {"serve_test_door"});
}
