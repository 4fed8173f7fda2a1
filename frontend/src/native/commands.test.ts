import { afterEach, describe, expect, it } from "vitest";
import * as commands from "./commands";
import names from "./commandNames.json";
import { useTransport, type CommandBody, type Transport } from "./transport";

// A transport that records each call and answers with what the test gives.
function recording(answer: (name: string, body: CommandBody) => unknown = () => null) {
  const calls: { name: string; body: CommandBody }[] = [];
  const transport: Transport = {
    door: "serve",
    invoke: async (name, body) => {
      calls.push({ name, body });
      return answer(name, body);
    },
    listen: async () => () => {},
  };
  useTransport(transport);
  return calls;
}

afterEach(() => useTransport(undefined));

const BYTES = new Uint8Array([9, 8]);
// Placeholder arguments; the binary wrappers need byte arrays where the others take anything.
const ARGUMENTS: Record<string, unknown[]> = {
  appendYjsUpdate: ["d", BYTES],
  saveYjsSnapshot: ["d", BYTES, BYTES],
  saveYjsDiskReplica: ["d", BYTES],
  saveYjsDiskReplicaPending: ["d", "h", BYTES],
  saveYjsStateVectors: [[]],
  pictureWrite: ["p.png", null, BYTES],
};
const EMPTY_STATE = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 0, 0]);

describe("the command wrappers", () => {
  it("name exactly the commands of the shared list, one wrapper each", async () => {
    const calls = recording((name) =>
      name === "load_yjs_state" ? EMPTY_STATE : name === "list_yjs_state_vectors" ? new Uint8Array(4) : null,
    );
    const seen = new Set<string>();
    for (const [exported, wrapper] of Object.entries(commands)) {
      if (typeof wrapper !== "function") continue;
      const before = calls.length;
      const args = ARGUMENTS[exported] ?? ["a", [], "b", [], "c"];
      await (wrapper as (...a: unknown[]) => Promise<unknown>)(...args).catch(() => {});
      expect(calls.length - before, exported).toBe(1);
      seen.add(calls[calls.length - 1].name);
    }
    expect([...seen].sort()).toEqual([...names.commands].sort());
    expect(names.commands.length).toBe(160);
  });
});
