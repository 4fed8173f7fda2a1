import { afterEach, expect, it } from "vitest";
import { FakeHost } from "../native/testing/fakeHost";
import { askStartReads, startRead } from "./startReads";

let uninstall: (() => void) | undefined;
afterEach(() => uninstall?.());

it("hands out each answer asked at the start once, and asks the host again for every later read", async () => {
  const host = new FakeHost();
  let last: string | null = "/channels/Before";
  host.answer("get_last_vault", () => last);
  host.answer("get_recent_vaults", () => []);
  host.answer("get_server_url", () => null);
  host.refuse("plugin:app:version", "no version here");
  uninstall = host.install();

  askStartReads();
  expect(host.calls.map((c) => c.name)).toEqual([
    "get_last_vault",
    "get_recent_vaults",
    "get_server_url",
    "plugin:app:version",
  ]);
  last = "/channels/After";
  expect(await startRead("getLastVault")).toBe("/channels/Before");
  expect(await startRead("getLastVault")).toBe("/channels/After");
  // A refusal reaches the one who takes the answer, as the host's own words.
  await expect(startRead("appVersion")).rejects.toBe("no version here");
});
