// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import {
  createUpdateFlow,
  describeInstallError,
  RETRY_MS,
  type DownloadEvent,
  type UpdateHost,
  type UpdateState,
} from "./updates";

/** A host whose updater offers `offer` and whose installs run `install`; records what the flow did. */
function fakeHost(install: (onEvent: (e: DownloadEvent) => void) => Promise<void>) {
  const calls: string[] = [];
  const stored = new Map<string, string>();
  let timer: { fn: () => void; ms: number } | null = null;
  const host: UpdateHost = {
    check: vi.fn(async () => ({ version: "0.7.0", notes: "- Faster" })),
    downloadAndInstall: async (onEvent) => {
      calls.push("install");
      await install(onEvent);
    },
    restart: async () => void calls.push("restart"),
    flushOpenNote: async () => void calls.push("flush"),
    noteRestart: async () => void calls.push("note-restart"),
    clearRestart: async () => void calls.push("clear-restart"),
    waitForQuiet: async () => void calls.push("quiet"),
    storage: { setItem: (k, v) => void stored.set(k, v) },
    setTimer: (fn, ms) => (timer = { fn, ms }),
    clearTimer: () => (timer = null),
  };
  return { host, calls, stored, timer: () => timer };
}

describe("the update flow", () => {
  it("downloads with progress, waits for quiet, flushes the note and restarts", async () => {
    const { host, calls, stored } = fakeHost(async (onEvent) => {
      onEvent({ event: "Started", data: { contentLength: 200 } });
      onEvent({ event: "Progress", data: { chunkLength: 50 } });
      onEvent({ event: "Progress", data: { chunkLength: 150 } });
      onEvent({ event: "Finished" });
    });
    const flow = createUpdateFlow(host);
    const seen: UpdateState[] = [];
    flow.subscribe((s) => seen.push(s));
    await flow.startUpdateRun();
    expect(seen.map((s) => s.phase)).toEqual([
      "checking",
      "available",
      "downloading",
      "downloading",
      "downloading",
      "installing",
      "ready",
    ]);
    expect(seen[3]).toEqual({ phase: "downloading", version: "0.7.0", downloaded: 50, total: 200 });
    expect(calls).toEqual(["flush", "note-restart", "install", "quiet", "flush", "restart"]);
    expect(JSON.parse(stored.get("context.justUpdated")!)).toEqual({ version: "0.7.0", notes: "- Faster" });
  });

  it("retries once after 30 s, then fails for good with the last message", async () => {
    let tries = 0;
    const { host, calls, timer } = fakeHost(async (onEvent) => {
      onEvent({ event: "Started", data: {} });
      throw new Error(`the update's signature does not match the download (${++tries})`);
    });
    const flow = createUpdateFlow(host);
    await flow.startUpdateRun();
    expect(flow.state()).toEqual({
      phase: "error",
      message: "the update's signature does not match the download (1)",
      install: true,
    });
    expect(timer()?.ms).toBe(RETRY_MS);
    // A run is under way until the retry has run: the periodic check leaves it alone.
    await flow.periodicUpdateCheck();
    expect(host.check).toHaveBeenCalledTimes(1);
    timer()!.fn();
    await vi.waitFor(() => expect(flow.state().phase).toBe("failed"));
    expect(flow.state()).toEqual({
      phase: "failed",
      version: "0.7.0",
      message: "the update's signature does not match the download (2)",
    });
    expect(calls.filter((c) => c === "clear-restart")).toHaveLength(2);
    expect(calls).not.toContain("restart");
  });

  it("does not restart when the last save before the restart fails", async () => {
    const { host, calls } = fakeHost(async () => {});
    let flushes = 0;
    host.flushOpenNote = async () => {
      calls.push("flush");
      if (++flushes === 2) throw new Error("the open note could not be saved");
    };
    const flow = createUpdateFlow(host);
    expect(await flow.checkForUpdate()).toBe(true);
    expect(await flow.installUpdate()).toBe(false);
    expect(flow.state()).toEqual({ phase: "error", message: "the open note could not be saved", install: true });
    expect(calls).toEqual(["flush", "note-restart", "install", "quiet", "flush", "clear-restart"]);
  });

  it("a note that cannot be saved holds the restart back run after run, and never raises the gate", async () => {
    const { host, calls, timer } = fakeHost(async () => {});
    host.flushOpenNote = async () => {
      calls.push("flush");
      throw new Error("the open note could not be saved");
    };
    const flow = createUpdateFlow(host);
    for (let run = 0; run < 3; run++) {
      await flow.startUpdateRun();
      expect(flow.state()).toEqual({ phase: "error", message: "the open note could not be saved", install: true });
    }
    expect(host.check).toHaveBeenCalledTimes(3);
    expect(timer()).toBeNull();
    expect(calls).not.toContain("restart");
  });

  it("ends the run when the check finds nothing, and reports a failed check", async () => {
    const { host } = fakeHost(async () => {});
    vi.mocked(host.check).mockResolvedValueOnce(null).mockRejectedValueOnce("could not resolve the update host");
    const flow = createUpdateFlow(host);
    expect(await flow.checkForUpdate()).toBe(false);
    expect(flow.state()).toEqual({ phase: "uptodate" });
    expect(await flow.installUpdate()).toBe(false);
    await flow.startUpdateRun();
    expect(flow.state()).toEqual({ phase: "error", message: "could not resolve the update host" });
  });
});

describe("describeInstallError", () => {
  it.each([
    ["Invalid cross-device link (os error 18)", true],
    ["rename failed: OS ERROR 18", true],
    ["os error 180", false],
    ["the update's signature does not match the download", false],
  ])("%s", (message, wrongPlace) => {
    const described = describeInstallError(message);
    expect(described.wrongPlace).toBe(wrongPlace);
    if (!wrongPlace) expect(described.text).toBe(message);
  });
});
