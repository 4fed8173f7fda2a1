// @vitest-environment node
// The bridge's own Node process killed between a write of the file and the confirmed replica that
// follows it, against a real `tavlen --serve`: a new opening of the channel finds the pending
// replica, decides by the file's hash, and holds every edit whose append or write was answered.
// ROUNDS (default 30) sets the rounds. The kill falls at a fixed point, after one, two or three
// answered writes, so the rounds repeat three cases: thirty run each ten times, and each round
// costs a Node process of its own.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build } from "vite";
import * as commands from "../native/commands";
import { serveForPage, stopServed, type ServedHost } from "../native/testing/hostForTests";
import { DOC, crashChannel, crashRounds, reopenAndCheck } from "./testing/crashForTests";

const ROUNDS = crashRounds(30);
const channel = crashChannel();
const work = mkdtempSync(join(tmpdir(), "tavlen-crash-driver-"));
let server: ServedHost | undefined;

beforeAll(async () => {
  // The child's bridge, bundled whole for plain Node.
  await build({
    configFile: false,
    logLevel: "silent",
    build: {
      ssr: resolve(__dirname, "../../../tests/host/bridgeCrashDriver.ts"),
      outDir: work,
      emptyOutDir: true,
      rollupOptions: { output: { entryFileNames: "driver.mjs" } },
    },
    ssr: { noExternal: true },
  });
}, 120_000);

afterAll(async () => {
  await stopServed(server);
  channel.remove();
  rmSync(work, { recursive: true, force: true });
});

describe("the bridge's process killed between its replica phases", { timeout: 600_000 }, () => {
  it("keeps every answered edit when the bridge's process dies between the two replica phases", async () => {
    server = await serveForPage();
    const acked = new Set<string>();
    const host = server;
    for (let round = 0; round < ROUNDS; round += 1) {
      const writes = 1 + (round % 3);
      const child = spawn(
        process.execPath,
        [join(work, "driver.mjs"), host.base, host.token, channel.folder, String(1000 + round), String(writes)],
        { stdio: ["ignore", "pipe", "inherit"] },
      );
      let out = "";
      child.stdout.on("data", (chunk) => (out += chunk));
      const signal = await new Promise((done) => child.once("exit", (_code, sig) => done(sig)));
      expect(signal).toBe("SIGKILL");
      for (const line of out.split("\n")) {
        const [what, ...tokens] = line.split(" ");
        if (what === "appended" || what === "written") tokens.forEach((t) => acked.add(t));
      }
      // A new opening of the channel: the pending replica and the file's hash decide.
      const epoch = ((await commands.openVault(channel.folder)) as { epoch: number }).epoch;
      const state = await commands.loadYjsState(DOC, epoch);
      expect(state.diskReplicaPending, "the write's pending replica").not.toBeNull();
      const bridge = await reopenAndCheck(epoch, acked, channel.fileText);
      expect(bridge.diskReplicaRestored).toBe(true);
      bridge.destroy();
    }
    expect(acked.size).toBeGreaterThan(ROUNDS);
  });
});
