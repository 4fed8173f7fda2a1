// @vitest-environment node
import { afterEach, expect, it } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { askStartReads, startFolderRead, startRead } from "./startReads";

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

it("asks the last channel's folder checks as soon as its path comes, and hands them out once for that folder", async () => {
  const host = new FakeHost();
  host.answer("get_last_vault", () => ({ path: "/channels/Last" }));
  host.answer("get_recent_vaults", () => []);
  host.answer("get_server_url", () => null);
  host.answer("plugin:app:version", () => "1.0.0");
  let stamps = 0;
  host.answer("peek_vault_stamp", () => ({ organizationId: `o${++stamps}` }));
  host.answer("channel_kept_here", () => true);
  uninstall = host.install();

  askStartReads();
  const last = await startRead("getLastVault");
  // Both went before the taker of the last channel's answer could ask them.
  expect(host.calls.map((c) => c.name).slice(4)).toEqual(["peek_vault_stamp", "channel_kept_here"]);
  expect(host.calls.slice(4).map((c) => c.body)).toEqual([{ path: "/channels/Last" }, { path: "/channels/Last" }]);
  expect(last).toEqual({ path: "/channels/Last" });
  expect(await startFolderRead("peekVaultStamp", "/channels/Last")).toEqual({ organizationId: "o1" });
  expect(await startFolderRead("channelKeptHere", "/channels/Last")).toBe(true);
  // Taken once: a later read, and a read of another folder, ask the host.
  expect(await startFolderRead("peekVaultStamp", "/channels/Last")).toEqual({ organizationId: "o2" });
  expect(await startFolderRead("channelKeptHere", "/channels/Other")).toBe(true);
  expect(host.calls.slice(6).map((c) => [c.name, c.body])).toEqual([
    ["peek_vault_stamp", { path: "/channels/Last" }],
    ["channel_kept_here", { path: "/channels/Other" }],
  ]);
});
