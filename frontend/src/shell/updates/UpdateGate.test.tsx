import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { testRoot } from "../testing/testRoot";
import { UpdateGate } from "./UpdateGate";
import { createUpdateFlow, type DownloadEvent, type UpdateHost } from "./updates";

const view = testRoot();

describe("the update gate", () => {
  it("comes up after two failed installs, stays, and follows Try again's download", async () => {
    let install = (_: (e: DownloadEvent) => void): Promise<void> =>
      Promise.reject(new Error("the download ended early"));
    let retry: (() => void) | null = null;
    const host: UpdateHost = {
      check: async () => ({ version: "0.7.0" }),
      downloadAndInstall: (onEvent) => install(onEvent),
      restart: async () => {},
      flushOpenNote: async () => {},
      noteRestart: async () => {},
      clearRestart: async () => {},
      waitForQuiet: async () => {},
      storage: { setItem: () => {} },
      setTimer: (fn) => (retry = fn),
      clearTimer: () => {},
    };
    const flow = createUpdateFlow(host);
    view.render(<UpdateGate flow={flow} />);
    await act(() => flow.startUpdateRun());
    expect(document.querySelector(".update-gate")).toBeNull();
    await act(async () => {
      retry!();
      await vi.waitFor(() => expect(flow.state().phase).toBe("failed"));
    });
    const gate = document.querySelector(".update-gate")!;
    expect(gate.getAttribute("aria-label")).toBe("Update required");
    expect(gate.textContent).toContain("v0.7.0");
    expect(gate.textContent).toContain(
      "Tavlen couldn’t install the update to v0.7.0: the download ended early. It tried twice on its own.",
    );

    install = (onEvent) => {
      onEvent({ event: "Started", data: { contentLength: 200 } });
      onEvent({ event: "Progress", data: { chunkLength: 100 } });
      return new Promise(() => {});
    };
    const tryAgain = [...gate.querySelectorAll("button")].find((b) => b.textContent === "Try again")!;
    await act(async () => tryAgain.click());
    await vi.waitFor(() => expect(gate.querySelector("[role=status]")?.textContent).toBe("Downloading v0.7.0: 50%"));
    expect(gate.querySelector("[role=progressbar]")?.getAttribute("aria-valuenow")).toBe("50");
  });
});
