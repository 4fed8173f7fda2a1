// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "./appStore";
import {
  EMAIL_CONFIRMED,
  EMAIL_CONFIRMED_SIGN_IN,
  NOT_SIGNED_IN,
  PASSWORD_UPDATED,
  PASSWORD_UPDATED_SIGN_IN,
  needsConnection,
} from "./accountLinks";
import { currentNotices, dismissNotice } from "../bridge/notices";
import type { AppState } from "./appStateTypes";
import { channelHost } from "./testing/testHost";

let uninstall: () => void = () => {};
beforeEach(() => void (uninstall = channelHost().install()));
afterEach(() => {
  uninstall();
  for (const n of currentNotices()) dismissNotice(n.id);
});

describe("account links", () => {
  it.each([
    ["verified", "signed-out", null, [EMAIL_CONFIRMED_SIGN_IN, "neutral"], null],
    ["verified", "signed-in", null, [EMAIL_CONFIRMED, "success"], null],
    ["reset", "signed-in", null, [PASSWORD_UPDATED, "success"], null],
    ["reset", "signed-out", null, [PASSWORD_UPDATED_SIGN_IN, "neutral"], "sign-in"],
    ["reset", "offline", "signed-in", [PASSWORD_UPDATED, "success"], null],
    ["reset", "offline", "signed-out", [PASSWORD_UPDATED_SIGN_IN, "neutral"], "sign-in"],
    ["reset", "offline", "offline", [needsConnection("https://sync.example/base"), "error"], null],
  ] as const)("%s while %s (a check answering %s)", async (kind, status, check, notice, prompt) => {
    const store = createAppStore();
    const checkConnection = vi.fn(async () => check as AppState["authStatus"]);
    store.setState({ authStatus: status, serverUrl: "https://sync.example/base/", checkConnection });
    await store.getState().handleAccountLink(kind);
    const last = currentNotices().at(-1)!;
    expect([last.text, last.tone]).toEqual(notice);
    expect(store.getState().authPrompt).toBe(prompt);
    expect(checkConnection).toHaveBeenCalledTimes(status === "offline" ? 1 : 0);
  });

  it("sending the confirmation again needs an address", async () => {
    await expect(createAppStore().getState().resendVerificationEmail()).rejects.toThrow(NOT_SIGNED_IN);
  });
});
